// The interceptor in a real engine: a page on a test host loads images from a local server reached by name; the
// images the filter blocks must never arrive at the server, the others must.
#include "storage/settings.h"
#include "tests/support/page_server.h"
#include "web/browser_profile.h"
#include "web/filter_core.h"
#include "web/ublock_rule_set.h"
#include "web/url_interceptor.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QtTest>

namespace {

// The server answers "/" with html and every other path with a 1x1 GIF.
void servePage(PageServer& server, const QString& html) {
    // The server records each request as "host path" in seen, the form every check below uses.
    server.pages.insert(QStringLiteral("/"), html.toUtf8());
    server.otherBody = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
    server.otherType = QByteArrayLiteral("image/gif");
}

// Records the thread of every interceptRequest call before passing the request on unchanged, so
// pageImages can check where the engine calls it.
class RecordingInterceptor : public UrlInterceptor {
public:
    using UrlInterceptor::UrlInterceptor;
    // Grows by one entry per intercepted request; read only after the page has loaded.
    QList<QThread*> threads;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        threads << QThread::currentThread();
        UrlInterceptor::interceptRequest(info);
    }
};

} // namespace

class TestUrlInterceptor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void builtinListFromResource();
    void hostSetFromText();
    void verdict_data();
    void verdict();
    void pageImages_data();
    void pageImages();
    void navigationToListedHostIsBlocked();
    void settingsReachTheEngine();
};

void TestUrlInterceptor::builtinListFromResource() {
    // The interceptor is given the address of the on/off flag, not its value.
    const bool enabled = true;
    UrlInterceptor interceptor(&enabled);
    const HostSet& hosts = interceptor.builtinHosts();
    // More than 2000 hosts must load from the built-in resource.
    QVERIFY2(hosts.size() > 2000, "the built-in list should hold the hand-picked and the published hosts");
    QVERIFY(hosts.contains("doubleclick.net"));
    QVERIFY(hosts.contains("google-analytics.com"));
    // Lines are trimmed (the resource has CRLF ends) and comments and the blank separator line are skipped.
    bool clean = true;
    hosts.forEach([&clean](std::string_view host, const HostTable::Entry&) {
        // Every entry must be free of blanks, CR and '#', and none may end in ".test", since other
        // tests here expect .test hosts to pass the built-in list.
        clean = clean && host.find_first_of(" \r#") == std::string_view::npos && !host.ends_with(".test");
    });
    QVERIFY(clean);
}

void TestUrlInterceptor::hostSetFromText() {
    const QString text = QStringLiteral("  Ads.Example.COM \n\n# note\n   #indented note\r\nx.example\n");
    // hostSetFromText trims each line, lowercases it, and skips blank lines and lines whose first
    // non-blank character is "#".
    const QSet<QString> hosts = UrlInterceptor::hostSetFromText(text);
    QCOMPARE(hosts, (QSet<QString>{QStringLiteral("ads.example.com"), QStringLiteral("x.example")}));

    // The list setter reads the text straight into the table and must read the same hosts, other scripts and
    // other blanks included.
    const QString mixed = text + QStringLiteral("\tB\u00dcCHER.example\u00a0\n\u00a0# spaced note\n\u3000\n");
    bool enabled = true;
    UrlInterceptor interceptor(&enabled);
    interceptor.setUserBlockList(mixed);
    QSet<QString> read;
    interceptor.userBlockHosts().forEach([&read](std::string_view host, const HostTable::Entry&) {
        read.insert(QString::fromUtf8(host.data(), qsizetype(host.size())));
    });
    QCOMPARE(read, UrlInterceptor::hostSetFromText(mixed));
    // The uppercase Ü is lowercased and the name is stored in its Unicode form.
    QVERIFY(read.contains(QStringLiteral("b\u00fccher.example")));
}

void TestUrlInterceptor::verdict_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("context");
    QTest::addColumn<bool>("block");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("rule");
    // Reason code shared by every row that a rule line decides; listed is the host entry that
    // matched, line the rule's line in the file and rule its text, with 0 and empty when no line
    // is quoted.
    const int rule = int(FilterReason::Rule);
    // clang-format off
    QTest::newRow("local name") << "http://localhost:8080/" << "" << true << int(FilterReason::LocalName) << "" << 0 << "";
    QTest::newRow("loopback address") << "http://127.0.0.1/" << "" << true << int(FilterReason::LocalAddress) << "" << 0 << "";
    // ad.doubleclick.net is not listed itself, so the verdict names its listed parent
    // doubleclick.net.
    QTest::newRow("built-in list names the listed parent") << "https://ad.doubleclick.net/x" << "" << true << int(FilterReason::BuiltinList) << "doubleclick.net" << 0 << "";
    // The user allow list wins over the built-in list, and the verdict names the allowed host.
    QTest::newRow("allow list beats the built-in list") << "https://allowed.doubleclick.net/" << "" << false << int(FilterReason::AllowList) << "allowed.doubleclick.net" << 0 << "";
    QTest::newRow("user block list") << "http://www.tracker.test/" << "" << true << int(FilterReason::UserList) << "tracker.test" << 0 << "";
    QTest::newRow("plain rule quoted with its line") << "http://a.ruled.test/" << "" << true << rule << "ruled.test" << 3 << "ruled.test types=main_frame";
    QTest::newRow("conditional rule, other site") << "http://cond.test/" << "site.test" << true << rule << "cond.test" << 4 << "cond.test types=main_frame third-party";
    QTest::newRow("conditional rule, same site") << "http://cond.test/" << "www.cond.test" << false << int(FilterReason::NoMatch) << "" << 0 << "";
    QTest::newRow("exception names its host, quotes nothing") << "http://ok.ruled.test/" << "" << false << rule << "ok.ruled.test" << 0 << "";
    QTest::newRow("IDN host matched in its ASCII form") << QStringLiteral("http://b\u00fccher.test/") << "" << true << rule << "xn--bcher-kva.test" << 6 << "xn--bcher-kva.test types=main_frame";
    QTest::newRow("nothing listed") << "http://site.test/" << "" << false << int(FilterReason::NoMatch) << "" << 0 << "";
    // clang-format on
}

void TestUrlInterceptor::verdict() {
    QFETCH(QString, url);
    QFETCH(QString, context);
    QFETCH(bool, block);
    QFETCH(int, reason);
    QFETCH(QString, listed);
    QFETCH(int, line);
    QFETCH(QString, rule);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("filter-ubol.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# rules\r\n\r\nruled.test types=main_frame\r\ncond.test types=main_frame third-party\r\n"
               "@@ok.ruled.test types=main_frame\r\nxn--bcher-kva.test types=main_frame\r\n");
    file.close();
    UblockRuleSet rules;
    QVERIFY(rules.loadFile(file.fileName()));

    const bool enabled = true;
    UrlInterceptor interceptor(&enabled);
    // The user lists are sets of host names; the rules are passed by pointer, and the local set
    // outlives the verdict call.
    interceptor.setUserBlockHosts({QStringLiteral("tracker.test")});
    interceptor.setUserAllowHosts({QStringLiteral("allowed.doubleclick.net")});
    interceptor.setUblockRules(&rules);
    // Every row asks for a main-frame request, the type each rule line names.
    const FilterVerdict v = interceptor.verdict(QUrl(url), context, ResourceType::MainFrame);
    QCOMPARE(v.block, block);
    QCOMPARE(int(v.reason), reason);
    // The verdict echoes the request host exactly as QUrl reports it.
    QCOMPARE(v.host, QUrl(url).host());
    QCOMPARE(v.listedHost, listed);
    QCOMPARE(v.ruleLine, line);
    QCOMPARE(v.ruleText, rule);
}

void TestUrlInterceptor::pageImages_data() {
    QTest::addColumn<bool>("filterOn");
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<QStringList>("neverRequested");
    // Entries are "host path" as the server records them; names with a trailing dot must be
    // filtered like their plain forms.
    const QStringList filtered = {
        QStringLiteral("ad.doubleclick.net /listed.gif"), QStringLiteral("ad.doubleclick.net. /dotted.gif"),
        QStringLiteral("user-blocked.test /user.gif"), QStringLiteral("ruled.test /rule.gif")};
    const QStringList always = {QStringLiteral("site.test /"), QStringLiteral("cdn.site.test /other.gif")};
    const QStringList local = {QStringLiteral("localhost /local.gif"), QStringLiteral("localhost. /local-dotted.gif"),
                               QStringLiteral("0.0.0.0 /unspecified.gif"),
                               QStringLiteral("[::ffff:7f00:1] /mapped.gif")};
    // With the filter on, only the page itself and cdn.site.test reach the server.
    QTest::newRow("filter on") << true << always << (filtered + local);
    // With the filter off, lists and rules stop applying, but local hosts remain blocked.
    QTest::newRow("filter off: only local hosts stay blocked") << false << (always + filtered) << local;
}

void TestUrlInterceptor::pageImages() {
    QFETCH(bool, filterOn);
    QFETCH(QStringList, requested);
    QFETCH(QStringList, neverRequested);

    PageServer server;
    QVERIFY(server.listen());
    const QString port = QString::number(server.port());
    const auto img = [&port](const char* host, const char* file) {
        return QStringLiteral("<img src=\"http://%1:%2/%3\">").arg(QLatin1String(host), port, QLatin1String(file));
    };
    servePage(server, QStringLiteral("<html><body>") + img("ad.doubleclick.net", "listed.gif") +
                          img("ad.doubleclick.net.", "dotted.gif") + img("localhost.", "local-dotted.gif") +
                          img("0.0.0.0", "unspecified.gif") + img("[::ffff:127.0.0.1]", "mapped.gif") +
                          img("user-blocked.test", "user.gif") + img("ruled.test", "rule.gif") +
                          img("localhost", "local.gif") + img("cdn.site.test", "other.gif") +
                          QStringLiteral("</body></html>"));

    bool enabled = filterOn;
    QWebEngineProfile profile; // off the record
    auto* interceptor = new RecordingInterceptor(&enabled, &profile);
    profile.setUrlRequestInterceptor(interceptor);
    interceptor->setUserBlockHosts(UrlInterceptor::hostSetFromText(QStringLiteral("user-blocked.test")));
    UblockRuleSet rules;
    // A single image-only rule, so ruled.test is blocked for its image.
    rules.addText("ruled.test types=image");
    interceptor->setUblockRules(&rules);

    QWebEnginePage page(&profile);
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.load(QUrl(QStringLiteral("http://site.test:%1/").arg(port)));
    // The page load must finish within 20 seconds and report success; blocked images do not make
    // the page load fail.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
    QVERIFY(loaded.first().first().toBool());
    // Every image has either loaded or failed once the page's load event has fired; wait for the allowed ones.
    for (const QString& r : requested)
        QTRY_VERIFY2_WITH_TIMEOUT(server.seen.contains(r), qPrintable(r + " not requested: " + server.seen.join(", ")),
                                  10000);
    for (const QString& r : neverRequested)
        QVERIFY2(!server.seen.contains(r), qPrintable(r + " reached the server"));
    // At least one request passed through the interceptor, and each call ran on the thread running
    // the test.
    QVERIFY(!interceptor->threads.isEmpty());
    for (QThread* thread : interceptor->threads)
        QCOMPARE(thread, QThread::currentThread());
}

void TestUrlInterceptor::navigationToListedHostIsBlocked() {
    PageServer server;
    QVERIFY(server.listen());
    servePage(server, QStringLiteral("<html><body>ad</body></html>"));
    bool enabled = true;
    QWebEngineProfile profile;
    profile.setUrlRequestInterceptor(new UrlInterceptor(&enabled, &profile));
    QWebEnginePage page(&profile);
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    // The page itself is on doubleclick.net, a built-in host, so the main-frame request is
    // blocked, the load reports failure and the server sees nothing.
    page.load(QUrl(QStringLiteral("http://doubleclick.net:%1/").arg(server.port())));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
    QVERIFY(!loaded.first().first().toBool());
    QVERIFY2(server.seen.isEmpty(), qPrintable(server.seen.join(", ")));
}

// The whole road: a settings record through the browser profile's applySettings into the engine's requests.
void TestUrlInterceptor::settingsReachTheEngine() {
    PageServer server;
    QVERIFY(server.listen());
    const QString port = QString::number(server.port());
    QString body;
    for (const char* host :
         {"allowed.doubleclick.net", "ad.doubleclick.net", "user-blocked.test", "localhost", "cdn.site.test"})
        body += QStringLiteral("<img src=\"http://%1:%2/img.gif\">").arg(QLatin1String(host), port);
    servePage(server, QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>"));

    BrowserProfile profile(true);
    Settings settings = Settings::defaults();
    // Mixed case and surrounding blanks; the checks below show the entry is trimmed and lowercased
    // on its way to the interceptor.
    settings.filterExtra = QStringLiteral(" User-Blocked.test \n");
    settings.filterAllow = QStringLiteral("allowed.doubleclick.net");
    profile.applySettings(settings);

    QWebEnginePage page(profile.webProfile());
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.load(QUrl(QStringLiteral("http://site.test:%1/").arg(port)));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
    // The allowed images are waited for first; once they have arrived, the blocked ones are
    // checked to be absent.
    QTRY_VERIFY_WITH_TIMEOUT(server.seen.contains(QStringLiteral("cdn.site.test /img.gif")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(server.seen.contains(QStringLiteral("allowed.doubleclick.net /img.gif")), 10000);
    QVERIFY2(!server.seen.contains(QStringLiteral("ad.doubleclick.net /img.gif")), qPrintable(server.seen.join(", ")));
    QVERIFY2(!server.seen.contains(QStringLiteral("user-blocked.test /img.gif")), qPrintable(server.seen.join(", ")));

    // Switching the filter off takes effect at once; local hosts stay blocked.
    settings.ruvoFilter = false;
    // The same profile gets new settings with ruvoFilter off, and seen is cleared so only requests
    // from the reload count.
    profile.applySettings(settings);
    server.seen.clear();
    // Bypassing the cache makes the reload request every image again instead of reusing the first
    // load's copies.
    page.triggerAction(QWebEnginePage::ReloadAndBypassCache);
    // loaded counts both loads, so the reload is done when its size reaches 2.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(server.seen.contains(QStringLiteral("ad.doubleclick.net /img.gif")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(server.seen.contains(QStringLiteral("user-blocked.test /img.gif")), 10000);
    QVERIFY2(!server.seen.contains(QStringLiteral("localhost /img.gif")), qPrintable(server.seen.join(", ")));
}

int main(int argc, char** argv) {
    // Every host name resolves to this machine, so a request that slipped through the filter would reach the test
    // server and be seen. Must be set before the engine starts.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--host-resolver-rules=\"MAP * 127.0.0.1\"");
    // Qt WebEngine needs this attribute set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // argc and argv are passed on so test functions can still be chosen from the command line.
    TestUrlInterceptor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_url_interceptor.moc"
