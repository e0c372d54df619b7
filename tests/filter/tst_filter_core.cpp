// The engine-free filter decision: its order, the local-address rule, the list walks and the host extraction.
#include "web/filter_core.h"

#include <QFile>
#include <QUrl>
#include <QtTest>

namespace {

// Borrows the byte array's storage without copying. The QByteArray must outlive every use of the
// view, which is why the tests keep h, c, t and ruleText alive in locals.
std::string_view view(const QByteArray& b) {
    return std::string_view(b.constData(), size_t(b.size()));
}

// Splits on spaces and drops empty pieces, so an empty string leaves the set empty. The insert
// result is deliberately ignored.
void fill(HostSet& set, const QString& hosts) {
    for (const QString& h : hosts.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QByteArray b = h.toUtf8();
        (void)set.insert(view(b));
    }
}

} // namespace

class TestFilterCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function, so any warning the code under test prints fails that row.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void decision_data();
    void decision();
    void localAddress_data();
    void localAddress();
    void manyLabelsStillReachTheListedName();
    void hostTable_data();
    void hostTable();
    void urlHost_data();
    void urlHost();
    void urlHostAgreesWithQUrlOnRecordedRequests();
};

void TestFilterCore::decision_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("filterOn");
    QTest::addColumn<QString>("allow");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("block");
    QTest::addColumn<int>("reason");

    // The test checks the reason as well as the verdict, so a row that blocks for the wrong reason
    // still fails.
    const int none = int(FilterReason::NoMatch);
    const int local = int(FilterReason::LocalName);
    const int address = int(FilterReason::LocalAddress);
    const int builtin = int(FilterReason::BuiltinList);
    const int user = int(FilterReason::UserList);
    const int allowed = int(FilterReason::AllowList);
    const int rule = int(FilterReason::Rule);
    const int off = int(FilterReason::FilterOff);
    // Every row has built-in "tracker.example" and user-listed "ads.example.com", "192.168.1.1".
    // clang-format off
    QTest::newRow("no host (data: URL)") << "" << "" << "image" << true << "" << "" << false << int(FilterReason::EmptyHost);
    // Local names are blocked whether or not the filter is on, so filterOn false in these rows
    // shows that this check runs before the on/off switch.
    QTest::newRow("localhost, filter off") << "localhost" << "" << "image" << false << "" << "" << true << local;
    QTest::newRow("name under localhost, filter off") << "api.localhost" << "" << "xmlhttprequest" << false << "" << "" << true << local;
    QTest::newRow("localhost with a final dot") << "localhost." << "" << "image" << false << "" << "" << true << local;
    QTest::newRow("built-in host with a final dot") << "cdn.tracker.example." << "" << "image" << true << "" << "" << true << builtin;
    QTest::newRow("rule host and context with final dots") << "ruled.example." << "news.example." << "image" << true << "" << "ruled.example sites=news.example" << true << rule;
    QTest::newRow("localhost as a label elsewhere is a name") << "localhost.example.org" << "" << "image" << true << "" << "" << false << none;
    // A loopback address stays blocked even when it is on the allow list, so the local-address
    // rule comes before the allow list.
    QTest::newRow("loopback, filter off, even when allowed") << "127.0.0.1" << "" << "main_frame" << false << "127.0.0.1" << "" << true << address;
    QTest::newRow("private address is not local") << "10.1.2.3" << "" << "image" << true << "" << "" << false << none;
    QTest::newRow("private address goes on like a name") << "192.168.1.1" << "" << "image" << true << "" << "" << true << user;
    // With the filter off, the built-in list and the rules are both skipped, and the reason is
    // FilterOff, not NoMatch.
    QTest::newRow("filter off lets listed hosts through") << "tracker.example" << "" << "script" << false << "" << "example.com" << false << off;
    QTest::newRow("built-in host, navigation") << "tracker.example" << "" << "main_frame" << true << "" << "" << true << builtin;
    QTest::newRow("built-in host covers subdomains") << "a.b.tracker.example" << "" << "font" << true << "" << "" << true << builtin;
    QTest::newRow("label boundary: nottracker.example") << "nottracker.example" << "" << "image" << true << "" << "" << false << none;
    QTest::newRow("user block list, navigation") << "ads.example.com" << "" << "main_frame" << true << "" << "" << true << user;
    // The allow list matches parent domains, and it beats the user list, the built-in list and the
    // rules alike.
    QTest::newRow("allowed parent beats user list") << "ads.example.com" << "" << "image" << true << "example.com" << "" << false << allowed;
    QTest::newRow("allowed parent beats built-in list") << "cdn.tracker.example" << "" << "image" << true << "tracker.example" << "" << false << allowed;
    QTest::newRow("allowed host beats rules") << "cdn.ruled.example" << "" << "image" << true << "cdn.ruled.example" << "ruled.example priority=99" << false << allowed;
    // An allowed subdomain does not cover its parent, which is still blocked by the built-in list.
    QTest::newRow("allowed child does not cover its parent") << "tracker.example" << "" << "image" << true << "a.tracker.example" << "" << true << builtin;
    QTest::newRow("plain rule blocks a script") << "ruled.example" << "" << "script" << true << "" << "ruled.example" << true << rule;
    QTest::newRow("plain rule blocks a subdomain image") << "cdn.ruled.example" << "" << "image" << true << "" << "ruled.example" << true << rule;
    // Plain rules leave main_frame navigation alone; only a rule that names the main_frame type
    // blocks it, as in the next row.
    QTest::newRow("plain rule spares navigation") << "cdn.ruled.example" << "" << "main_frame" << true << "" << "ruled.example" << false << none;
    QTest::newRow("main_frame rule blocks navigation") << "ruled.example" << "" << "main_frame" << true << "" << "ruled.example types=main_frame" << true << rule;
    QTest::newRow("rules are ignored while the filter is off") << "ruled.example" << "" << "script" << false << "" << "ruled.example" << false << off;
    // A plain block and a plain allow rule tie at the default priority of 10, and the allow rule
    // wins the tie. The reason is still Rule because a rule decided the request.
    QTest::newRow("allow rule wins a tie at 10") << "good.ruled.example" << "" << "image" << true << "" << "ruled.example\n@@good.ruled.example" << false << rule;
    // Raising the block rule to priority 20 beats the allow rule at 10.
    QTest::newRow("priority 20 beats the allow rule") << "good.ruled.example" << "" << "image" << true << "" << "ruled.example priority=20\n@@good.ruled.example" << true << rule;
    QTest::newRow("sites: the site itself") << "ruled.example" << "news.example" << "image" << true << "" << "ruled.example sites=news.example" << true << rule;
    QTest::newRow("sites: a subdomain of the site") << "ruled.example" << "live.news.example" << "image" << true << "" << "ruled.example sites=news.example" << true << rule;
    QTest::newRow("sites: not othernews.example") << "ruled.example" << "othernews.example" << "image" << true << "" << "ruled.example sites=news.example" << false << none;
    // A sites= rule never matches a request without a context, while a not-sites= rule still
    // applies without one.
    QTest::newRow("sites: never without a context") << "ruled.example" << "" << "image" << true << "" << "ruled.example sites=news.example" << false << none;
    QTest::newRow("not-sites: excluded site") << "ruled.example" << "a.news.example" << "image" << true << "" << "ruled.example not-sites=news.example" << false << none;
    QTest::newRow("not-sites: applies without a context") << "ruled.example" << "" << "image" << true << "" << "ruled.example not-sites=news.example" << true << rule;
    QTest::newRow("third-party: other site") << "ruled.example" << "news.example" << "script" << true << "" << "ruled.example third-party" << true << rule;
    QTest::newRow("third-party: same base domain") << "cdn.ruled.example" << "www.ruled.example" << "script" << true << "" << "ruled.example third-party" << false << none;
    // A request without a context counts as first-party.
    QTest::newRow("third-party: no context is first-party") << "ruled.example" << "" << "script" << true << "" << "ruled.example third-party" << false << none;
    QTest::newRow("first-party: same base domain") << "cdn.ruled.example" << "www.ruled.example" << "script" << true << "" << "ruled.example first-party" << true << rule;
    QTest::newRow("first-party: other site") << "ruled.example" << "news.example" << "script" << true << "" << "ruled.example first-party" << false << none;
    // Setting both party flags behaves the same as third-party alone.
    QTest::newRow("both party flags act as third-party") << "ruled.example" << "news.example" << "script" << true << "" << "ruled.example third-party first-party" << true << rule;
    // The base domain is taken one label below the public suffix, so shop.co.uk and other.co.uk
    // are different sites.
    QTest::newRow("base domain of co.uk names") << "img.shop.co.uk" << "www.other.co.uk" << "image" << true << "" << "shop.co.uk third-party" << true << rule;
    // favicon requests match rules typed as image.
    QTest::newRow("favicon is an image") << "ruled.example" << "" << "favicon" << true << "" << "ruled.example types=image" << true << rule;
    QTest::newRow("type outside the rule") << "ruled.example" << "" << "image" << true << "" << "ruled.example types=script" << false << none;
    // clang-format on
}

void TestFilterCore::decision() {
    QFETCH(QString, host);
    QFETCH(QString, context);
    QFETCH(QString, type);
    QFETCH(bool, filterOn);
    QFETCH(QString, allow);
    QFETCH(QString, rules);
    QFETCH(bool, block);
    QFETCH(int, reason);

    HostSet builtinSet;
    HostSet userBlock;
    HostSet userAllow;
    fill(builtinSet, QStringLiteral("tracker.example"));
    fill(userBlock, QStringLiteral("ads.example.com 192.168.1.1"));
    fill(userAllow, allow);
    UblockRuleSet ruleSet;
    const QByteArray ruleText = rules.toUtf8();
    ruleSet.addText(view(ruleText));
    // Every row's rule text must parse completely. A dropped line would leave the row matching
    // without its rule and passing for the wrong reason.
    QCOMPARE(ruleSet.droppedLineCount(), size_t(0));

    const QByteArray h = host.toUtf8();
    const QByteArray c = context.toUtf8();
    const QByteArray t = type.toUtf8();
    FilterRequest request;
    request.host = view(h);
    request.context = view(c);
    // A negative bit means the type name is unknown, so this check catches typos in the type
    // column.
    request.typeBit = requestTypeBit(view(t));
    QVERIFY(request.typeBit >= 0);
    FilterLists lists;
    lists.enabled = filterOn;
    lists.builtin = &builtinSet;
    lists.userBlock = &userBlock;
    lists.userAllow = &userAllow;
    lists.rules = &ruleSet;

    const FilterDecision d = decideRequest(request, lists);
    QCOMPARE(d.block, block);
    QCOMPARE(int(d.reason), reason);
}

void TestFilterCore::localAddress_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("local");
    // clang-format off
    QTest::newRow("IPv4 loopback") << "127.0.0.1" << true;
    QTest::newRow("IPv4 loopback, other address") << "127.45.6.7" << true;
    // Short, hex and octal IPv4 forms are all parsed as numbers, so the loopback cannot be hidden
    // behind a different spelling.
    QTest::newRow("IPv4 loopback, short form") << "127.1" << true;
    QTest::newRow("IPv4 loopback, hex form") << "0x7f000001" << true;
    QTest::newRow("IPv4 loopback, octal part") << "0177.0.0.1" << true;
    // IPv4 local addresses here cover 127/8, 169.254/16, 224 to 239 multicast and 0.0.0.0.
    QTest::newRow("IPv4 link-local") << "169.254.169.254" << true;
    QTest::newRow("IPv4 multicast") << "224.0.0.251" << true;
    QTest::newRow("IPv4 multicast, top") << "239.255.255.250" << true;
    QTest::newRow("IPv4 unspecified") << "0.0.0.0" << true;
    QTest::newRow("IPv6 loopback") << "::1" << true;
    QTest::newRow("IPv6 loopback, long form") << "0:0:0:0:0:0:0:1" << true;
    QTest::newRow("IPv6 unspecified") << "::" << true;
    QTest::newRow("IPv6 link-local") << "fe80::1" << true;
    // A zone suffix after "%" does not stop a link-local address from being recognized.
    QTest::newRow("IPv6 link-local with zone") << "fe80::1%eth0" << true;
    QTest::newRow("IPv6 multicast") << "ff02::fb" << true;
    // IPv4-mapped IPv6 addresses are judged by their embedded IPv4 address, in dotted or hex form.
    QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.1" << true;
    QTest::newRow("IPv4-mapped loopback, hex") << "::ffff:7f00:1" << true;
    QTest::newRow("IPv4-mapped link-local") << "::ffff:169.254.1.1" << true;
    QTest::newRow("private 192.168") << "192.168.1.1" << false;
    QTest::newRow("private 10/8") << "10.0.0.1" << false;
    QTest::newRow("private 172.16/12") << "172.16.0.1" << false;
    QTest::newRow("public IPv4") << "93.184.216.34" << false;
    // 169.253 lies just below the 169.254/16 link-local block and is not local.
    QTest::newRow("IPv4 link-local neighbour range") << "169.253.1.1" << false;
    QTest::newRow("unique local IPv6") << "fd00::1" << false;
    QTest::newRow("public IPv6") << "2001:db8::1" << false;
    QTest::newRow("IPv4-mapped private") << "::ffff:192.168.1.1" << false;
    // Malformed numbers and names with numeric labels are not addresses, so they fall through to
    // the name rules.
    QTest::newRow("name with numeric labels") << "127.0.0.1.example.com" << false;
    QTest::newRow("name ending in hex letters") << "cafe.de" << false;
    QTest::newRow("too many IPv4 parts") << "127.0.0.0.1" << false;
    QTest::newRow("IPv4 part out of range") << "127.0.0.256" << false;
    QTest::newRow("broken IPv6") << "fe80:::1" << false;
    QTest::newRow("IPv6 with two gaps") << "ff02::1::2" << false;
    // clang-format on
}

void TestFilterCore::localAddress() {
    QFETCH(QString, host);
    QFETCH(bool, local);
    const QByteArray h = host.toUtf8();
    QCOMPARE(isLocalAddress(view(h)), local);
}

// A host padded with more labels than the walk keeps inline must still reach the listed name at its end.
void TestFilterCore::manyLabelsStillReachTheListedName() {
    HostSet builtinSet;
    fill(builtinSet, QStringLiteral("tracker.example"));
    QByteArray host;
    // The 300 "a." labels put 600 bytes and 300 extra labels in front of the listed name.
    for (int i = 0; i < 300; ++i)
        host += "a.";
    host += "tracker.example";
    FilterRequest request;
    request.host = view(host);
    FilterLists lists;
    lists.builtin = &builtinSet;
    const FilterDecision d = decideRequest(request, lists);
    QVERIFY(d.block);
    // listedHost reports the list entry that matched, here the two-label suffix and not the full
    // host.
    QCOMPARE(QByteArray(d.listedHost.data(), qsizetype(d.listedHost.size())), QByteArray("tracker.example"));
}

// Keys from 2 to 62 bytes long (kept in the slot or in the long-key arena, ending inside or on an eight-byte word), in
// a table at its fullest before it grows and in one that grew many times.
void TestFilterCore::hostTable_data() {
    QTest::addColumn<int>("keys");
    QTest::newRow("one key") << 1;
    QTest::newRow("twelve keys fill sixteen slots") << 12;
    QTest::newRow("five thousand keys") << 5000;
}

void TestFilterCore::hostTable() {
    QFETCH(int, keys);
    HostTable table;
    std::vector<std::string> names;
    for (int i = 0; i < keys; ++i)
        names.push_back(std::to_string(i) + "." + std::string(size_t(i % 58), char('a' + i % 26)));
    for (const std::string& name : names) {
        bool created = false;
        HostTable::Entry* entry = table.insert(name, &created);
        QVERIFY(entry && created);
        // Stores each key's length as its value, so a lookup that lands on the wrong entry shows
        // up as a wrong value.
        entry->value = uint32_t(name.size());
        // A second insert of the same key returns the same entry with created false, and adds no
        // duplicate.
        QVERIFY(table.insert(name, &created) == entry && !created);
    }
    QCOMPARE(table.size(), size_t(keys));
    for (const std::string& name : names) {
        const HostTable::Entry* entry = table.find(name);
        QVERIFY2(entry, name.c_str());
        QCOMPARE(entry->value, uint32_t(name.size()));
        QVERIFY(table.keyOf(*entry) == name);
        // The suffix walk hashes a name as the table does, wherever the name starts within a longer host.
        const std::string host = "a.bb.ccc." + name;
        // Suffix 0 is the whole host; dropping "a.", "bb." and "ccc." in turn makes suffix 3 the
        // name itself.
        const HostSuffixes suffixes(host);
        QVERIFY(suffixes.at(3) == name);
        // A lookup with the suffix's precomputed hash must find the same entry as a lookup that
        // hashes the key itself.
        QVERIFY(table.find(suffixes.at(3), suffixes.hash(3)) == entry);
        // Keys match exactly, not by prefix or suffix.
        QVERIFY(!table.contains("x" + name));
        QVERIFY(!table.contains(name + "x"));
    }
    size_t visited = 0;
    // The visit count must equal the key count, so each entry is visited exactly once.
    table.forEach([&visited](std::string_view, const HostTable::Entry&) { ++visited; });
    QCOMPARE(visited, size_t(keys));
}

void TestFilterCore::urlHost_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    // clang-format off
    QTest::newRow("plain") << "https://www.example.com/a/b?c#d" << "www.example.com";
    QTest::newRow("upper case and port") << "HTTP://WWW.Example.COM:8080/" << "www.example.com";
    // With two "@" signs in the authority, everything up to the last "@" before the host is user
    // info.
    QTest::newRow("user info") << "https://user:pa@ss@host.example/x" << "host.example";
    QTest::newRow("no path") << "https://host.example" << "host.example";
    QTest::newRow("query right after host") << "https://host.example?x=http://other.example/" << "host.example";
    // IPv6 brackets are removed and the port is dropped.
    QTest::newRow("IPv6") << "http://[::1]:9000/" << "::1";
    QTest::newRow("percent-encoded") << "http://%6C%6Fcalhost/" << "localhost";
    QTest::newRow("backslash ends the host") << "https://host.example\\path" << "host.example";
    // The escape comes after the first 16 bytes, so it must still be decoded to "." and the result
    // lowercased.
    QTest::newRow("escape after the first 16 bytes") << "http://SUB.Example-Domain.example%2Ecom/x" << "sub.example-domain.example.com";
    QTest::newRow("user info longer than 16 bytes") << "https://someone.with.a.long.name@Host.example:8443/" << "host.example";
    // An "@" after the first "/" belongs to the path and does not start the host.
    QTest::newRow("at sign after the path is no user info") << "https://host.example.com/path@evil.example" << "host.example.com";
    QTest::newRow("host of exactly 16 bytes") << "https://ABCDEFGHIJKLMNOP/x" << "abcdefghijklmnop";
    // URLs without an authority give an empty host.
    QTest::newRow("data URL") << "data:text/html,hi" << "";
    QTest::newRow("about:blank") << "about:blank" << "";
    QTest::newRow("empty") << "" << "";
    // clang-format on
}

void TestFilterCore::urlHost() {
    QFETCH(QString, url);
    QFETCH(QString, host);
    // The "::" selects the free function, because the unqualified name would find this test
    // class's urlHost slot.
    QCOMPARE(QString::fromStdString(::urlHost(url.toStdString())), host);
}

// The fast extractor stands in for QUrl in the tool and the benchmark: it must agree on real traffic.
void TestFilterCore::urlHostAgreesWithQUrlOnRecordedRequests() {
    QString path = qEnvironmentVariable("RUVO_REQUESTS_TSV");
    if (path.isEmpty())
        path = qEnvironmentVariable("RUVO_SOURCE_DIR") + QStringLiteral("/../shared/data/requests.tsv");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("no recorded requests (set RUVO_REQUESTS_TSV)");
    int checked = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // The URL is the first tab-separated field of each line.
        const QByteArray url = line.left(line.indexOf('\t'));
        const QUrl parsed(QString::fromUtf8(url));
        const QString expected = parsed.host(QUrl::FullyDecoded).toLower();
        // Rows that QUrl rejects, or whose host still holds "%" after decoding, have no comparable
        // expected value and are skipped.
        if (!parsed.isValid() || expected.contains(QLatin1Char('%')))
            continue;
        QCOMPARE(QString::fromStdString(::urlHost(view(url))), expected);
        ++checked;
    }
    // Requiring more than 1000 compared URLs keeps a nearly empty or unparseable file from passing
    // the test.
    QVERIFY(checked > 1000);
}

QTEST_GUILESS_MAIN(TestFilterCore)
#include "tst_filter_core.moc"
