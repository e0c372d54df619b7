// The ruvo-filter command line: its options reach the decision and each answer names what decided.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestRuvoFilter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Any warning printed while a test function runs matches the catch-all pattern and fails that
    // function, so a stray Qt warning from process or file handling cannot pass unnoticed.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void initTestCase();
    void decide_data();
    void decide();
    void bench();
    void badOption();

private:
    // Starts the tool, feeds input on standard input and closes it so the tool sees the end of its
    // input, then returns standard output decoded as UTF-8 and stores the exit code; if the
    // process does not start within 10 seconds it returns a marker text and leaves *exitCode as
    // the caller set it.
    QString run(const QStringList& args, const QByteArray& input, int* exitCode);
    // Holds the fixture list files for every test function; initTestCase fills it once.
    QTemporaryDir m_dir;
    QString m_tool;
};

void TestRuvoFilter::initTestCase() {
    // The tool path comes from RUVO_BUILD_DIR; if the variable is unset the path becomes
    // "/ruvo-filter", and the check below fails with that path as its message.
    m_tool = qEnvironmentVariable("RUVO_BUILD_DIR") + QStringLiteral("/ruvo-filter");
    QVERIFY2(QFile::exists(m_tool), qPrintable(m_tool));
    QVERIFY(m_dir.isValid());
    // QVERIFY inside the lambda returns from the lambda only; a failed open is still recorded as a
    // failure.
    const auto write = [this](const char* name, const QByteArray& text) {
        QFile f(m_dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("rules.txt", "# fixture\nruled.example types=script\nruled.example sites=news.example\n");
    // A mixed-case host with blanks around it; the expected answer names "blocked.example", so the
    // tool must trim and lowercase list entries.
    write("extra.txt", "# mine\n  Blocked.Example \n");
    write("allow.txt", "doubleclick.net\n");
}

QString TestRuvoFilter::run(const QStringList& args, const QByteArray& input, int* exitCode) {
    QProcess p;
    p.start(m_tool, args);
    if (!p.waitForStarted(10000))
        return QStringLiteral("(did not start)");
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

void TestRuvoFilter::decide_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("request");
    // An answer has the form "decision\treason\t" and is checked only as a prefix of the output,
    // so whatever the tool prints after the second tab is not compared.
    QTest::addColumn<QString>("answer");
    // clang-format off
    QTest::newRow("local address with the filter off") << QStringList{"--filter-off", "--no-ubol"} << "http://127.0.0.1:8080/\t\tscript" << "block\tlocal address\t";
    QTest::newRow("built-in host names the entry") << QStringList{"--no-ubol"} << "https://ad.doubleclick.net/x\thttps://news.example/\timage" << "block\tbuilt-in list doubleclick.net\t";
    QTest::newRow("user block list file") << QStringList{"--no-ubol", "--extra", "extra.txt"} << "https://cdn.blocked.example/\t\tdocument" << "block\tuser block list blocked.example\t";
    QTest::newRow("user allow list file") << QStringList{"--no-ubol", "--allow", "allow.txt"} << "https://ad.doubleclick.net/x\t\timage" << "allow\tuser allow list doubleclick.net\t";
    QTest::newRow("conditional rule names its line") << QStringList{"--rules", "rules.txt"} << "https://ruled.example/a.png https://live.news.example/ image" << "block\trule (block) line 3: ruled.example sites=news.example\t";
    QTest::newRow("plain rule names its line") << QStringList{"--rules", "rules.txt"} << "https://ruled.example/a.js\t\tscript" << "block\trule (block) line 2: ruled.example types=script\t";
    // The rules file is given, but --no-ubol keeps every rule out of the decision, so the request
    // ends in "no match" and is allowed.
    QTest::newRow("no ubol ignores the rules") << QStringList{"--rules", "rules.txt", "--no-ubol"} << "https://ruled.example/a.js\t\tscript" << "allow\tno match\t";
    // clang-format on
}

void TestRuvoFilter::decide() {
    QFETCH(QStringList, args);
    QFETCH(QString, request);
    QFETCH(QString, answer);
    // Bare file names ending in .txt become full paths in the temporary directory; every other
    // argument passes through unchanged.
    for (QString& a : args)
        if (a.endsWith(QLatin1String(".txt")))
            a = m_dir.filePath(a);
    int exitCode = -1;
    // The tool reads one request per line, and the trailing newline ends the only line.
    const QString out = run(args, request.toUtf8() + '\n', &exitCode);
    QCOMPARE(exitCode, 0);
    QVERIFY2(out.startsWith(answer), qPrintable(out));
}

void TestRuvoFilter::bench() {
    int exitCode = -1;
    const QString out =
        run({QStringLiteral("--bench"), QStringLiteral("--rules"), m_dir.filePath(QStringLiteral("rules.txt"))},
            "https://ruled.example/a.js\t\tscript\nhttps://other.example/\t\tdocument\n", &exitCode);
    QCOMPARE(exitCode, 0);
    QVERIFY2(out.contains(QLatin1String("decisions per second:")) && out.contains(QLatin1String("p99:")),
             qPrintable(out));
}

void TestRuvoFilter::badOption() {
    int exitCode = -1;
    run({QStringLiteral("--no-such-option")}, QByteArray(), &exitCode);
    // An unknown option exits with 2 and a rules file that does not exist exits with 1, so the two
    // failures can be told apart by their codes.
    QCOMPARE(exitCode, 2);
    run({QStringLiteral("--rules"), m_dir.filePath(QStringLiteral("absent.txt"))}, QByteArray(), &exitCode);
    QCOMPARE(exitCode, 1);
}

QTEST_GUILESS_MAIN(TestRuvoFilter)
#include "tst_ruvo_filter.moc"
