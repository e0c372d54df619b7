// The rule-line grammar, the rule match details the decision tests do not reach, and loading the shipped file.
#include "web/ublock_rule_set.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Wraps the array's bytes without copying; the view stays valid only while b lives unchanged,
// which is why callers keep the array in a named local.
std::string_view view(const QByteArray& b) {
    return std::string_view(b.constData(), size_t(b.size()));
}
} // namespace

class TestUblockRuleSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void grammar_data();
    void grammar();
    void plainRulesFoldIntoOneMask();
    void baseDomain_data();
    void baseDomain();
    void loadFile();
    void shippedRulesLoadWhole();
};

void TestUblockRuleSet::grammar_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("plain");
    QTest::addColumn<QString>("type"); // request type probed on ruled.example
    // blocks: whether ruled.example, requested with an empty page site, is blocked for that type.
    QTest::addColumn<bool>("blocks");
    // clang-format off
    QTest::newRow("host only") << "ruled.example" << true << true << "image" << true;
    // A host-only rule leaves main_frame out of the types it blocks, whereas a not-types rule two
    // rows below does block main_frame.
    QTest::newRow("host only spares main_frame") << "ruled.example" << true << true << "main_frame" << false;
    QTest::newRow("types list, unknown names ignored") << "ruled.example types=image,bogus" << true << true << "image" << true;
    QTest::newRow("types list excludes the rest") << "ruled.example types=image,bogus" << true << true << "script" << false;
    QTest::newRow("not-types includes main_frame") << "ruled.example not-types=image" << true << true << "main_frame" << true;
    QTest::newRow("not-types excludes the named") << "ruled.example not-types=image" << true << true << "image" << false;
    // priority=10 equals the priority a plain match reports (see plainRulesFoldIntoOneMask), so
    // the line still counts as plain; any other value, or text that is no number, makes it a
    // conditional rule.
    QTest::newRow("priority 10 stays plain") << "ruled.example priority=10" << true << true << "image" << true;
    QTest::newRow("other priority is conditional") << "ruled.example priority=5" << true << false << "image" << true;
    QTest::newRow("priority that is no number is 0") << "ruled.example priority=high" << true << false << "image" << true;
    // An allow rule is valid and conditional on its own, yet it never blocks anything.
    QTest::newRow("allow rule") << "@@ruled.example" << true << false << "image" << false;
    QTest::newRow("allow marker without host") << "@@" << false << false << "image" << false;
    QTest::newRow("unknown option voids the line") << "ruled.example types=image redirect=noop" << false << false << "image" << false;
    // Options are split on single blanks, so two blanks in a row make the whole line invalid.
    QTest::newRow("two blanks void the line") << "ruled.example  types=image" << false << false << "image" << false;
    QTest::newRow("option keys are case-sensitive") << "ruled.example Types=image" << false << false << "image" << false;
    // third-party is a bare option with no "="; the probe passes an empty page site, and the rule
    // does not block it.
    QTest::newRow("bare flag options") << "ruled.example third-party" << true << false << "image" << false;
    // clang-format on
}

void TestUblockRuleSet::grammar() {
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QFETCH(bool, plain);
    QFETCH(QString, type);
    QFETCH(bool, blocks);
    UblockRuleSet set;
    const QByteArray bytes = line.toUtf8();
    QCOMPARE(set.addLine(view(bytes)), valid);
    // A valid line adds to exactly one of the two line counts, plain or conditional, while
    // hostCount grows for either; an invalid line adds to none.
    QCOMPARE(set.simpleLineCount(), size_t(valid && plain));
    QCOMPARE(set.ruleCount(), size_t(valid && !plain));
    QCOMPARE(set.hostCount(), size_t(valid));
    const QByteArray t = type.toUtf8();
    // bitOfName turns the type name into its bit; every row probes with an empty page site.
    QCOMPARE(set.matches("ruled.example", "", ResourceType::bitOfName(view(t))), blocks);
}

void TestUblockRuleSet::plainRulesFoldIntoOneMask() {
    UblockRuleSet set;
    // A comment, a blank line, a CR before the newline and blanks around a line are all tolerated,
    // and all three rule lines name the same host.
    set.addText(
        "# comment\n\nruled.example types=image\r\n  ruled.example types=script  \nruled.example types=image\n");
    QCOMPARE(set.hostCount(), size_t(1));
    // All three plain lines are counted, the repeated one included, but they fold into one host
    // entry whose type mask is image plus script, so Font stays unblocked.
    QCOMPARE(set.simpleLineCount(), size_t(3));
    QCOMPARE(set.ruleCount(), size_t(0));
    QVERIFY(set.matches("ruled.example", "", ResourceType::Image));
    QVERIFY(set.matches("ruled.example", "", ResourceType::Script));
    QVERIFY(!set.matches("ruled.example", "", ResourceType::Font));

    RuleMatch why;
    // The subdomain a.ruled.example matches through its listed parent; why reports priority 10, no
    // rule pointer because the line was plain, and the listed host.
    QVERIFY(set.matches("a.ruled.example", "", ResourceType::Image, &why));
    QCOMPARE(why.blockPriority, 10);
    QVERIFY(why.blockRule == nullptr);
    // blockHost is a view, copied into a byte array for the comparison.
    QCOMPARE(QByteArray(why.blockHost.data(), qsizetype(why.blockHost.size())), QByteArray("ruled.example"));
}

void TestUblockRuleSet::baseDomain_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    // clang-format off
    QTest::newRow("subdomain of .com") << "app.example.com" << "example.com";
    // A two-letter last label under a short second label keeps three labels; in the last row the
    // second label "example" is long, so two labels are kept.
    QTest::newRow("two-letter country code under a short label") << "news.example.co.uk" << "example.co.uk";
    QTest::newRow("two labels") << "example.com" << "example.com";
    QTest::newRow("one label") << "localhost" << "localhost";
    // Names with too few labels come back unchanged, ".com" and "co.uk" included.
    QTest::newRow("leading dot only") << ".com" << ".com";
    QTest::newRow("co.uk alone") << "co.uk" << "co.uk";
    QTest::newRow("three labels under a short country label") << "a.co.uk" << "a.co.uk";
    QTest::newRow("long second label before a country code") << "www.example.de" << "example.de";
    // clang-format on
}

void TestUblockRuleSet::baseDomain() {
    QFETCH(QString, name);
    QFETCH(QString, base);
    const QByteArray n = name.toUtf8();
    // The leading :: selects the free function baseDomain rather than the test slot of the same
    // name.
    const std::string_view b = ::baseDomain(view(n));
    QCOMPARE(QString::fromUtf8(b.data(), qsizetype(b.size())), base);
}

void TestUblockRuleSet::loadFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rules.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "# header\r\nruled.example\r\nbad.example unknown=1\r\n@@good.ruled.example sites=a.example|b.example\r\n");
    file.close();

    UblockRuleSet set;
    // loading succeeds even though one line is dropped; droppedLineCount reports that line.
    QVERIFY(set.loadFile(path));
    QCOMPARE(set.simpleLineCount(), size_t(1));
    QCOMPARE(set.ruleCount(), size_t(1));
    QCOMPARE(set.droppedLineCount(), size_t(1));
    QVERIFY(!set.matches("bad.example", "", ResourceType::Image));
    // good.ruled.example is also covered by the plain ruled.example rule; on the site x.b.example,
    // which lies under b.example, the allow rule wins, while on c.example it does not apply and
    // the plain rule blocks.
    QVERIFY(!set.matches("good.ruled.example", "x.b.example", ResourceType::Image));
    QVERIFY(set.matches("good.ruled.example", "c.example", ResourceType::Image));

    UblockRuleSet missing;
    // A missing file makes loadFile return false and leaves the set empty, so nothing matches.
    QVERIFY(!missing.loadFile(dir.filePath(QStringLiteral("absent.txt"))));
    QVERIFY(!missing.matches("ruled.example", "", ResourceType::Image));
}

// Every line the build-time converter writes must parse, and the count must be what the lists yield.
void TestUblockRuleSet::shippedRulesLoadWhole() {
    // The generated list is found through RUVO_BUILD_DIR; without it the test is skipped, not
    // failed.
    const QString path = qEnvironmentVariable("RUVO_BUILD_DIR") + QStringLiteral("/lists/filter-ubol.txt");
    if (!QFile::exists(path))
        QSKIP("lists/filter-ubol.txt was not generated (filter lists not installed)");
    UblockRuleSet set;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(set.loadFile(path));
    // Load time and memory are printed for information; qInfo is not a warning, so failOnWarning
    // does not trip on it.
    qInfo("loaded %zu plain lines and %zu conditional rules in %lld ms, %.1f MB", set.simpleLineCount(),
          set.ruleCount(), timer.elapsed(), double(set.memoryBytes()) / 1e6);
    QCOMPARE(set.droppedLineCount(), size_t(0));
    // Besides loading with no dropped line, the shipped file must yield more than 80000 plain
    // lines and rules together.
    QVERIFY(set.simpleLineCount() + set.ruleCount() > 80000);
    // A well-known analytics script loaded by another site.
    QVERIFY(set.matches("www.google-analytics.com", "news.example", ResourceType::Script));
}

QTEST_GUILESS_MAIN(TestUblockRuleSet)
#include "tst_ublock_rule_set.moc"
