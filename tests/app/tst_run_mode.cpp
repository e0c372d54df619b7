// The command-line scan and the engine flag line, first as functions, then through the built executable, whose
// exit codes and output are what users and scripts see.

#include "app/console_modes.h"
#include "app/run_mode.h"
#include "i18n/ui_text.h"
#include "storage/settings.h"
#include "tests/support/file_tree.h"

#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <vector>

namespace {

// Builds the argc/argv pair that main receives: the program name first, each argument in the local
// 8-bit encoding, then a trailing null pointer; argc counts the strings but not the null.
RunOptions scan(const QStringList& arguments) {
    // argv is filled only after storage is complete, and storage outlives the scan call, so every
    // pointer handed to scanCommandLine still points into a live byte array.
    std::vector<QByteArray> storage{QByteArray("ruvo-browser")};
    for (const QString& a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    // A terminating null pointer, as argv[argc] is in a real main.
    argv.push_back(nullptr);
    return scanCommandLine(int(storage.size()), argv.data());
}

// An unset RUVO_BUILD_DIR yields "/ruvo-browser", so that variable must name the build folder.
QString browserPath() {
    return QString::fromLocal8Bit(qgetenv("RUVO_BUILD_DIR")) + QStringLiteral("/ruvo-browser");
}

// The long options the manual page's synopsis names.
QStringList synopsisOptions() {
    // An unreadable page gives an empty list, and the comparison in helpFollowsTheManualPage then
    // fails unless the help also names no option.
    QFile page(QString::fromLocal8Bit(qgetenv("RUVO_SOURCE_DIR")) + QStringLiteral("/packaging/ruvo-browser.1"));
    if (!page.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(page.readAll());
    // Keeps only the text between ".SH SYNOPSIS" and the next ".SH " heading: section(…, 1) drops
    // everything before the synopsis, and section(…, 0, 0) cuts at the following heading.
    text = text.section(QStringLiteral(".SH SYNOPSIS"), 1).section(QStringLiteral(".SH "), 0, 0);
    // The page writes hyphens as roff's "\-", so "\-\-anon" must become "--anon" before the option
    // pattern can match it.
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QStringList options;
    // One or two dashes, then lowercase letters and hyphens, not directly after a word character
    // or hyphen: "ruvo-browser" yields nothing, while "--tor-circuit" matches whole. The same
    // pattern reads the help text below, so both sides are parsed alike.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--?[a-z][a-z-]*)"));
    for (auto it = option.globalMatch(text); it.hasNext();)
        options.append(it.next().captured(1));
    // Removing duplicates and sorting makes the comparison ignore order and repeats between
    // synopsis lines.
    options.removeDuplicates();
    options.sort();
    return options;
}

} // namespace

using Console = RunOptions::Console;
// Registers the enum so QTest::addColumn<Console> and QTEST can store and compare it.
Q_DECLARE_METATYPE(RunOptions::Console)

class TestRunMode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scanTable_data();
    void scanTable();
    void engineFlags_data();
    void engineFlags();
    void executableExits_data();
    void executableExits();
    void helpFollowsTheManualPage_data();
    void helpFollowsTheManualPage();
    void consoleModesNeedNoDisplayAndLeaveNothing_data();
    void consoleModesNeedNoDisplayAndLeaveNothing();
    void refusedOnionizeOpensNoWindow();
};

void TestRunMode::scanTable_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("anon");
    QTest::addColumn<bool>("tor");
    QTest::addColumn<Console>("console");
    QTest::addColumn<QString>("host");
    // The addresses as main takes them: from the arguments the toolkit leaves (it removes its own options).
    QTest::addColumn<QStringList>("addresses");
    // In every row below, "outside" is false exactly when anon or tor is set.
    QTest::addColumn<bool>("outside");

    // clang-format off
    QTest::newRow("no arguments") << QStringList{} << false << false << Console::None << QString() << QStringList{} << true;
    QTest::newRow("anon") << QStringList{"--anon"} << true << false << Console::None << QString() << QStringList{} << false;
    // Repeated flags change nothing; "x" is not an option, so it is an address.
    QTest::newRow("anon and tor in any order, repeated") << QStringList{"--tor", "x", "--anon", "--tor"} << true << true << Console::None << QString() << QStringList{"x"} << false;
    QTest::newRow("capitalised anon is ignored") << QStringList{"--Anon"} << false << false << Console::None << QString() << QStringList{} << true;
    QTest::newRow("anon with a value is ignored") << QStringList{"--anon=1"} << false << false << Console::None << QString() << QStringList{} << true;
    QTest::newRow("single dash anon is ignored") << QStringList{"-anon"} << false << false << Console::None << QString() << QStringList{} << true;
    QTest::newRow("version after anon") << QStringList{"--anon", "--version"} << true << false << Console::Version << QString() << QStringList{} << false;
    // Once --version is seen, later arguments are not scanned, so anon stays false.
    QTest::newRow("version ends the scan") << QStringList{"--version", "--anon"} << false << false << Console::Version << QString() << QStringList{} << true;
    QTest::newRow("anon then verify") << QStringList{"--anon", "--verify-tor"} << true << false << Console::VerifyTor << QString() << QStringList{} << false;
    QTest::newRow("verify ends the scan before version") << QStringList{"--verify-tor", "--version"} << false << false << Console::VerifyTor << QString() << QStringList{} << true;
    // The host also counts as an address, since commandLineAddresses scans independently of the
    // console mode.
    QTest::newRow("circuit with host") << QStringList{"--tor-circuit", "example.org"} << false << false << Console::TorCircuit << "example.org" << QStringList{"example.org"} << true;
    QTest::newRow("circuit as last argument has no host") << QStringList{"--tor-circuit"} << false << false << Console::TorCircuit << QString() << QStringList{} << true;
    // The argument after --tor-circuit is its host even when it looks like an option; it is still
    // no address because it starts with a dash.
    QTest::newRow("circuit takes an option as its host") << QStringList{"--tor-circuit", "--version"} << false << false << Console::TorCircuit << "--version" << QStringList{} << true;
    QTest::newRow("circuit with empty host") << QStringList{"--tor-circuit", ""} << false << false << Console::TorCircuit << QString() << QStringList{} << true;
    QTest::newRow("circuit host decoded from the locale") << QStringList{"--tor-circuit", "bücher.example"} << false << false << Console::TorCircuit << "bücher.example" << QStringList{"bücher.example"} << true;
    QTest::newRow("help ends the scan") << QStringList{"--anon", "--help", "--version"} << true << false << Console::Help << QString() << QStringList{} << false;
    QTest::newRow("short help") << QStringList{"-h", "--tor-circuit"} << false << false << Console::Help << QString() << QStringList{} << true;
    QTest::newRow("other spellings of help are ignored") << QStringList{"-help", "--HELP", "--help=1", "-H"} << false << false << Console::None << QString() << QStringList{} << true;
    QTest::newRow("circuit takes help as its host") << QStringList{"--tor-circuit", "-h"} << false << false << Console::TorCircuit << "-h" << QStringList{} << true;
    QTest::newRow("make default ends the scan") << QStringList{"--make-default", "--version"} << false << false << Console::MakeDefault << QString() << QStringList{} << true;
    // Addresses keep their order and may hold blanks; options between them are dropped.
    QTest::newRow("addresses around options") << QStringList{"https://example.org/", "--anon", "cats and dogs", "page.html"} << true << false << Console::None << QString() << QStringList{"https://example.org/", "cats and dogs", "page.html"} << false;
    // Any dash-prefixed argument is left out of the addresses, whether or not the browser knows
    // it.
    QTest::newRow("options of the engine are no addresses") << QStringList{"--disable-gpu", "example.org", "-x"} << false << false << Console::None << QString() << QStringList{"example.org"} << true;
    // Tor without anon still refuses outside addresses, while the address still appears in the
    // list.
    QTest::newRow("onionize takes no outside addresses") << QStringList{"--tor", "example.org"} << false << true << Console::None << QString() << QStringList{"example.org"} << false;
    // clang-format on
}

// The RunOptions fields come from the argv scan; the address list comes from commandLineAddresses,
// given the program name and arguments as the toolkit would leave them.
void TestRunMode::scanTable() {
    QFETCH(QStringList, arguments);
    const RunOptions options = scan(arguments);
    QTEST(options.anon, "anon");
    QTEST(options.tor, "tor");
    QTEST(options.console, "console");
    QTEST(options.circuitHost, "host");
    QTEST(commandLineAddresses(QStringList{"ruvo-browser"} + arguments), "addresses");
    QTEST(options.acceptsOutsideAddresses(), "outside");
}

// Each expected line is the base flags, then in order the low-RAM flags, the Tor flags, the GPU
// flag under Wine, the theme's blink setting, and finally the previous value of the engine flag
// variable.
void TestRunMode::engineFlags_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("lowRam");
    QTest::addColumn<bool>("tor");
    QTest::addColumn<bool>("wine");
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QByteArray>("expected");

    // Always first: autoplay without a gesture and no GPU shader cache on disk.
    const QByteArray base = "--autoplay-policy=no-user-gesture-required --disable-gpu-shader-disk-cache";
    const QByteArray lowRam = " --process-per-site --renderer-process-limit=3 --enable-low-end-device-mode"
                              " --disable-features=BackForwardCache";
    // The Tor proxy on the local port, plus WebRTC limited to proxied traffic so UDP cannot bypass
    // it.
    const QByteArray torFlags = " --proxy-server=socks5://127.0.0.1:9250"
                                " --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    // clang-format off
    QTest::newRow("light theme, previous value kept last")
        << "light" << false << false << false << QByteArray("--host-resolver-rules=\"MAP *.test 127.0.0.1\"")
        << base + " --blink-settings=preferredColorScheme=1 --host-resolver-rules=\"MAP *.test 127.0.0.1\"";
    // The system theme adds no blink setting at all.
    QTest::newRow("onionize, low RAM, system theme")
        << "system" << true << true << false << QByteArray() << base + lowRam + torFlags;
    // The "ruvo" design asks the engine for a dark scheme (0); "light" asks for 1.
    QTest::newRow("dark design by default") << "ruvo" << false << false << false << QByteArray()
        << base + " --blink-settings=preferredColorScheme=0";
    // Wine puts --disable-gpu directly after the base flags.
    QTest::newRow("wine disables the GPU first") << "system" << false << false << true << QByteArray()
        << base + " --disable-gpu";
    // clang-format on
}

// Settings is default-constructed with only the theme and low-RAM mode set; the result is compared
// byte for byte, so flag order and single blanks matter.
void TestRunMode::engineFlags() {
    QFETCH(QString, theme);
    QFETCH(bool, lowRam);
    QFETCH(bool, tor);
    QFETCH(bool, wine);
    QFETCH(QByteArray, previous);
    Settings settings;
    settings.theme = theme;
    settings.lowRamMode = lowRam;
    QTEST(buildEngineFlags(settings, tor, wine, previous), "expected");
}

void TestRunMode::executableExits_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("printsVersion");

    // The exit codes of the two Tor modes are theirs to report; here it matters that they run instead of a window
    // or the version line.
    QTest::newRow("version") << QStringList{"--version"} << true;
    QTest::newRow("anon then version") << QStringList{"--anon", "--version"} << true;
    QTest::newRow("version then anon") << QStringList{"--version", "--anon"} << true;
    // --verify-tor is reached first, so the later --version is never acted on.
    QTest::newRow("verify wins over a later version") << QStringList{"--anon", "--verify-tor", "--version"} << false;
    // --version is consumed as the circuit's host, so no version line is printed.
    QTest::newRow("circuit takes version as host") << QStringList{"--tor-circuit", "--version"} << false;
}

// The process inherits the test's environment unchanged; for version rows the whole standard
// output must be the one line and the exit code 0, while the Tor modes' exit codes are left
// unchecked.
void TestRunMode::executableExits() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, printsVersion);
    QProcess browser;
    browser.start(browserPath(), arguments);
    QVERIFY2(browser.waitForFinished(60000), "a console mode must exit on its own");
    const QByteArray out = browser.readAllStandardOutput();
    QCOMPARE(out.contains("Ruvo Browser 1.2.0\n"), printsVersion);
    QCOMPARE(browser.exitStatus(), QProcess::NormalExit);
    if (printsVersion) {
        QCOMPARE(out, QByteArray("Ruvo Browser 1.2.0\n"));
        QCOMPARE(browser.exitCode(), 0);
    }
}

void TestRunMode::helpFollowsTheManualPage_data() {
    QTest::addColumn<QString>("language");
    for (const char* code : {"en", "de", "fr", "it", "zh"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

// The UI language is global state, so it is reset to English right after helpText, before any
// check that could end the test early and leave it set for later rows.
void TestRunMode::helpFollowsTheManualPage() {
    QFETCH(QString, language);
    setUiLanguage(language);
    const QString help = helpText();
    setUiLanguage(QStringLiteral("en"));
    const QStringList lines = help.split(QLatin1Char('\n'));

    // The usage lines name exactly the options of the manual page's synopsis, with the language's placeholders.
    QCOMPARE(lines.first(), uiTextIn(language, "cli.usage"));
    // The usage block runs from the line after the heading up to the first empty line.
    const qsizetype usageEnd = lines.indexOf(QString());
    QStringList usage = lines.mid(1, usageEnd - 1);
    // The first usage line ends with the translated address placeholder, for example
    // "[address...]" in English.
    QVERIFY(usage.first().endsWith(QStringLiteral("[%1...]").arg(uiTextIn(language, "cli.address"))));
    QStringList named;
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--?[a-z][a-z-]*)"));
    for (const QString& line : usage) {
        // Every usage line is indented by two blanks and names the program.
        QVERIFY2(line.startsWith(QLatin1String("  ruvo-browser ")), qPrintable(line));
        for (auto it = option.globalMatch(line); it.hasNext();)
            named.append(it.next().captured(1));
    }
    named.removeDuplicates();
    named.sort();
    QCOMPARE(named, synopsisOptions());

    // Every option has its line, and every description starts in the same column.
    const QStringList described = lines.mid(usageEnd + 1, lines.indexOf(QString(), usageEnd + 1) - usageEnd - 1);
    // The option block lies between the first and second empty lines and must hold exactly eight
    // lines.
    QCOMPARE(described.size(), 8);
    // The circuit description has the translated host word filled into its placeholder via
    // QString::arg.
    const QString circuit = uiTextIn(language, "cli.circuit").arg(uiTextIn(language, "cli.host"));
    QVERIFY2(described.filter(QStringLiteral("--tor-circuit ")).value(0).endsWith(circuit), qPrintable(help));
    // The help option comes last, in its short and long spellings.
    QVERIFY(described.last().startsWith(QLatin1String("  -h, --help  ")));
    // Names hold single blanks at most; two or more part a name from its description. Chinese characters take two
    // columns on a terminal.
    static const QRegularExpression parts(QStringLiteral("^  (\\S+(?: \\S+)*)( {2,})\\S"));
    // Collects each line's description column, counted after the two-blank indent: for "  -h,
    // --help  X" the name is 10 characters plus a gap of 2, giving 12.
    QSet<qsizetype> columns;
    for (const QString& line : described) {
        const QRegularExpressionMatch match = parts.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const QString name = match.captured(1);
        // Characters at or above U+1100 each add one column, so a name of three Chinese characters
        // counts as six.
        const auto wide = std::count_if(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x1100; });
        columns.insert(name.size() + wide + match.captured(2).size());
    }
    // A single distinct column means every description is aligned.
    QCOMPARE(columns.size(), 1);
    // The help ends with the translated pointer to more information and a final newline.
    QVERIFY(help.endsWith(uiTextIn(language, "cli.more") + QLatin1Char('\n')));
}

void TestRunMode::consoleModesNeedNoDisplayAndLeaveNothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("language"); // written to a settings file first; empty: no settings file
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("output"); // the start of standard output; "@" stands for the runtime folder

    QTest::newRow("version") << QStringList{"--version"} << QByteArray() << 0 << QByteArray("Ruvo Browser 1.2.0\n");
    QTest::newRow("help") << QStringList{"--help"} << QByteArray() << 0 << QByteArray("Usage:\n  ruvo-browser ");
    QTest::newRow("short help in the settings' language")
        << QStringList{"-h"} << QByteArray("de") << 0 << QByteArray("Aufruf:\n  ruvo-browser ");
    // The settings ask for French, yet the expected start of the output is English.
    QTest::newRow("verify tor") << QStringList{"--verify-tor"} << QByteArray("fr") << 0
                                << QByteArray("Tor integrity check passed (");
    // Exit code 1; "@" is replaced below by the runtime folder, where the control port file would
    // be.
    QTest::newRow("tor circuit without a Tor")
        << QStringList{"--tor-circuit", "example.org"} << QByteArray() << 1
        << QByteArray("circuit unknown: no control port file at @/ruvo-browser/tor-data/control.port\n");
}

void TestRunMode::consoleModesNeedNoDisplayAndLeaveNothing() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, language);
    QFETCH(int, code);
    QFETCH(QByteArray, output);

    // A fresh account without any display: the XDG folders are the defaults below the home.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString run = root.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(run) && QDir().mkpath(root.filePath(QStringLiteral("tmp"))));
    // The runtime folder is owner-only (0700).
    QVERIFY(QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    if (!language.isEmpty()) {
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.config/Ruvo")));
        QFile ini(home + QStringLiteral("/.config/Ruvo/RuvoBrowser.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nlanguage=" + language + "\n");
    }
    // The snapshot is taken after the settings file is written, so the run may read that file but
    // must leave the tree exactly as it was.
    const QStringList before = fileTree(root.path());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display variables, any attempt to open one fails; without the XDG overrides, the
    // defaults below HOME apply; and inherited Tor-folder or startup-log settings cannot change
    // the run.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "RUVO_TOR_DIR", "RUVO_STARTUP_LOG"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
    QProcess browser;
    browser.setProcessEnvironment(env);
    browser.start(browserPath(), arguments);
    QVERIFY2(browser.waitForFinished(60000), "a console mode must exit on its own");
    const QByteArray out = browser.readAllStandardOutput();
    const QByteArray err = browser.readAllStandardError();
    QCOMPARE(browser.exitStatus(), QProcess::NormalExit);
    QVERIFY2(browser.exitCode() == code, out + err);
    // replace changes the fetched bytes in place, putting the encoded runtime path where "@"
    // stands.
    QVERIFY2(out.startsWith(output.replace('@', QFile::encodeName(run))), out + err);
    // Console modes must write nothing to standard error, whatever the exit code.
    QVERIFY2(err.isEmpty(), err.constData());
    QCOMPARE(fileTree(root.path()), before);
}

void TestRunMode::refusedOnionizeOpensNoWindow() {
    // A bundle folder that does not exist makes the start sequence refuse: the reason goes to stderr and a
    // message box waits for the user. The startup log shows that no profile, hence no window, was made.
    QTemporaryDir temp;
    // The rest of the environment, display included, is inherited so the message box can appear.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUVO_TOR_DIR"), temp.filePath(QStringLiteral("no-such-bundle")));
    env.insert(QStringLiteral("RUVO_STARTUP_LOG"), QStringLiteral("1"));
    // The startup log is read from this temporary folder below, so TMPDIR determines where it is
    // written.
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    QProcess browser;
    browser.setProcessEnvironment(env);
    browser.start(browserPath(), {QStringLiteral("--anon"), QStringLiteral("--tor")});
    QByteArray err;
    // readAllStandardError drains the buffer, so each retry appends to err until the refusal line
    // has arrived.
    QTRY_VERIFY_WITH_TIMEOUT((err += browser.readAllStandardError()).contains("Ruvo: Onionize refused: "), 60000);
    // The process is still waiting on the message box, so it has to be killed.
    QVERIFY(browser.state() == QProcess::Running);
    browser.kill();
    browser.waitForFinished(10000);
    QFile log(temp.filePath(QStringLiteral("ruvo-startup.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    // The log's first line is the Tor verification step.
    QVERIFY2(lines.startsWith("tor: verify\n"), lines.constData());
    // No line mentions a profile, which shows none was made.
    QVERIFY2(!lines.contains("profile"), lines.constData());
}

// The test main runs without a GUI application object.
QTEST_GUILESS_MAIN(TestRunMode)
#include "tst_run_mode.moc"
