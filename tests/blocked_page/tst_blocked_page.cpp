// The blocked page on a real engine: a main-frame navigation that the request filter blocks shows the browser's own
// page in the window's language and theme, saying what was blocked and why; nothing reaches the blocked host; web
// pages can neither open that page nor use its settings command; the facts it shows are never read as markup.
// Web pages come from a small HTTP server on loopback, reached by name through the engine's host resolver rules.

#include "app/run_mode.h"
#include "blocked_page/blocked_page.h"
#include "i18n/ui_text.h"
#include "storage/settings.h"
#include "tests/support/engine_test.h"
#include "tests/support/page_server.h"
#include "web/browser_profile.h"
#include "web/ublock_rule_set.h"
#include "web/url_interceptor.h"
#include "window/main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Bound in milliseconds for every QTRY wait below, since each one waits on a real engine load.
constexpr int kTimeout = 20000;

// Used before reading kShown, so the blocked page's script has filled in its elements before they
// are read.
bool documentComplete(QWebEnginePage* page) {
    return evaluate(page, QStringLiteral("document.readyState === 'complete'")).toBool();
}

// What the blocked page shows, as the user reads it.
const QString kShown = QStringLiteral(
    "(function(){var t=function(id){return document.getElementById(id).textContent;};"
    "var shown=function(id){return getComputedStyle(document.getElementById(id)).display !== 'none';};"
    "return {host:t('host'), chip:t('chip'), why:t('why'), entry:(document.querySelector('#why code')||{}).textContent,"
    "rule:shown('rule') ? t('ruleLine') + ' ' + t('ruleText') : '', settings:shown('settings'), back:shown('back'),"
    "background:getComputedStyle(document.body).backgroundColor};})()");

// Loads the stored settings over the defaults and saves them back with one user block list entry
// and the given theme. Any MainWindow built afterwards treats user-blocked.test as blocked by the
// user and uses that theme. init calls it with "ruvo", and showsWhatAndWhy calls it again with
// each row's theme before building its window.
void saveSettings(const QString& theme) {
    Settings settings = Settings::defaults();
    SettingsStore store;
    store.load(settings);
    settings.filterExtra = QStringLiteral("user-blocked.test\n");
    settings.theme = theme;
    store.save(settings);
}

// The cast returns null when the tab at that index is not a web view, such as the settings tab.
QWebEngineView* viewAt(MainWindow& window, int index) {
    return qobject_cast<QWebEngineView*>(window.tabs()->widget(index));
}

} // namespace

// Each slot builds its own window or page; the server, the rule file and the loaded rules are
// shared across all of them.
class TestBlockedPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void judgedFromWhereItStarts_data();
    void judgedFromWhereItStarts();
    void onlyTheReplacingLoadMayShowIt();
    void showsWhatAndWhy_data();
    void showsWhatAndWhy();
    void redirectToBlockedHost();
    void backAndSettings();
    void webPagesCannotOpenIt();
    void factsAreShownAsTextOnly();
    void everyReasonInEveryLanguage();

private:
    // Serves pages, redirects and the record of seen requests for every test; init empties only
    // the record.
    PageServer m_server;
    // Holds the rule file that m_rules is loaded from, for the run of the whole test case.
    QTemporaryDir m_dir;
    // Loaded once in initTestCase and handed to the window's interceptor in showsWhatAndWhy.
    UblockRuleSet m_rules;
};

void TestBlockedPage::initTestCase() {
    QVERIFY(m_server.listen());
    QVERIFY(m_dir.isValid());
    QFile file(m_dir.filePath(QStringLiteral("filter-ubol.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# rules for the blocked page\nruled.test types=main_frame\n");
    file.close();
    QVERIFY(m_rules.loadFile(file.fileName()));
}

void TestBlockedPage::init() {
    // Any warning matching this text fails the current test, so a page script that does not finish
    // counts as a failure rather than as noise.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("script did not finish")));
    // Every test starts in English with the dark theme; tests that need other settings set them
    // again before building a window.
    setUiLanguage(QStringLiteral("en"));
    saveSettings(QStringLiteral("ruvo"));
    // Cleared so sawHost and seen only report requests made by the current test.
    m_server.seen.clear();
}

// The filter judges a navigation as the engine will see it: made from the page for links, forms and scripts, from
// the address itself for typed addresses, and a redirect from where its navigation began.
void TestBlockedPage::judgedFromWhereItStarts_data() {
    // The tab's page before the navigation; an empty value in a redirect row means nothing was
    // loaded before the typed address.
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("redirectFrom"); // empty: no redirect
    QTest::addColumn<bool>("blocked");
    using Page = QWebEnginePage;
    // clang-format off
    QTest::newRow("link from another site") << "http://site.test/" << int(Page::NavigationTypeLinkClicked) << "" << true;
    // A script navigation is judged like a link: site.test to third.test is third-party, so the
    // rule applies.
    QTest::newRow("script from another site") << "http://site.test/" << int(Page::NavigationTypeOther) << "" << true;
    QTest::newRow("link from the same site") << "http://www.third.test/" << int(Page::NavigationTypeLinkClicked) << "" << false;
    // A typed address is judged from itself rather than from the page it replaces, so it is never
    // third-party to that page.
    QTest::newRow("typed over another site") << "http://site.test/" << int(Page::NavigationTypeTyped) << "" << false;
    // An internal page is not a site a rule can be third-party to, so the link is allowed.
    QTest::newRow("link on an internal page") << "qrc:/newtab.html" << int(Page::NavigationTypeLinkClicked) << "" << false;
    // The redirect is judged from where the navigation began: site.test/jump to third.test is
    // third-party and gets blocked.
    QTest::newRow("typed, redirected from another site") << "" << int(Page::NavigationTypeTyped) << "http://site.test/jump" << true;
    // a.third.test belongs to third.test's site, so the redirect stays first-party and is allowed.
    QTest::newRow("typed, redirected within the site") << "" << int(Page::NavigationTypeTyped) << "http://a.third.test/jump" << false;
    // clang-format on
}

// Builds a filter with a single third-party rule for third.test and asks BlockedPage directly,
// without an engine.
void TestBlockedPage::judgedFromWhereItStarts() {
    QFETCH(QString, current);
    QFETCH(int, type);
    QFETCH(QString, redirectFrom);
    QFETCH(bool, blocked);
    UblockRuleSet rules;
    rules.addText("third.test types=main_frame third-party\n");
    // The filter holds a pointer to this flag, so the flag must outlive the filter; both live on
    // this stack frame.
    const bool enabled = true;
    UrlInterceptor filter(&enabled);
    filter.setUblockRules(&rules);
    const QUrl target(QStringLiteral("http://third.test/"));
    BlockedPage blockedPage;
    const auto navigationType = QWebEnginePage::NavigationType(type);
    // A redirect is tested as two steps, as the engine would report them: the navigation to
    // redirectFrom first, then the redirect to the target.
    if (!redirectFrom.isEmpty()) {
        // The starting navigation is not to third.test, so it must not be blocked; otherwise the
        // redirect would never be reached.
        QVERIFY(blockedPage.replacementFor(&filter, QUrl(redirectFrom), navigationType, QUrl(current)).isEmpty());
        const QUrl page =
            blockedPage.replacementFor(&filter, target, QWebEnginePage::NavigationTypeRedirect, QUrl(redirectFrom));
        QCOMPARE(!page.isEmpty(), blocked);
        return;
    }
    QCOMPARE(!blockedPage.replacementFor(&filter, target, navigationType, QUrl(current)).isEmpty(), blocked);
}

// The blocked page address may be shown by the tab's own replacing load, and not by a load of the
// same address from any other source.
void TestBlockedPage::onlyTheReplacingLoadMayShowIt() {
    const bool enabled = true;
    UrlInterceptor filter(&enabled);
    filter.setUserBlockHosts({QStringLiteral("user-blocked.test")});
    BlockedPage blockedPage;
    const QUrl page = blockedPage.replacementFor(&filter, QUrl(QStringLiteral("http://user-blocked.test/")),
                                                 QWebEnginePage::NavigationTypeTyped, QUrl());
    // replacementFor returns the blocked page address with the facts of this block; isBlockedPage
    // recognises it.
    QVERIFY(BlockedPage::isBlockedPage(page));
    QVERIFY(!blockedPage.mayShow(page, QWebEnginePage::NavigationTypeLinkClicked)); // a page racing the load
    QVERIFY(blockedPage.mayShow(page, QWebEnginePage::NavigationTypeTyped));        // the tab's own load
    // The permission is used up by the first typed load, so a second load of the same address is
    // refused.
    QVERIFY(!blockedPage.mayShow(page, QWebEnginePage::NavigationTypeTyped));       // once only
    // Reload and back/forward of an address already shown are accepted.
    QVERIFY(blockedPage.mayShow(page, QWebEnginePage::NavigationTypeReload));
    QVERIFY(blockedPage.mayShow(page, QWebEnginePage::NavigationTypeBackForward));

    // The bare page address, which carries no facts, is refused even for a typed load.
    QVERIFY(!blockedPage.mayShow(BlockedPage::address(), QWebEnginePage::NavigationTypeTyped));
}

void TestBlockedPage::showsWhatAndWhy_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("chip");
    // For the local address rows no code element exists, so kShown returns undefined, which reads
    // back as the empty string these rows expect.
    QTest::addColumn<QString>("entry"); // the list entry or rule host named in the reason
    QTest::addColumn<QString>("rule");
    // The settings link is expected only where a list can be edited; it is hidden for the local
    // address rows.
    QTest::addColumn<bool>("settings");
    // The body's computed colour checks that the saved theme reached the page: ruvo and light give
    // rgb(14, 14, 14) and rgb(255, 255, 255) here.
    QTest::addColumn<QString>("background");
    // clang-format off
    QTest::newRow("user block list, English, dark") << "user-blocked.test" << "en" << "ruvo" << "Page blocked" << "Your block list" << "user-blocked.test" << "" << true << "rgb(14, 14, 14)";
    // A subdomain of a listed host is blocked, and the page names the list entry user-blocked.test
    // rather than the subdomain.
    QTest::newRow("under a user-listed host, German, light") << "www.user-blocked.test" << "de" << "light" << "Seite blockiert" << "Ihre Blockliste" << "user-blocked.test" << "" << true << "rgb(255, 255, 255)";
    QTest::newRow("local address, French, grey") << "127.0.0.1" << "fr" << "system" << QStringLiteral("Page bloquée") << "Adresse locale" << QString() << "" << false << "rgb(36, 36, 36)";
    QTest::newRow("local name, Chinese") << "localhost" << "zh" << "ruvo" << QStringLiteral("页面已拦截") << QStringLiteral("本地地址") << QString() << "" << false << "rgb(14, 14, 14)";
    // The built-in list matches doubleclick.net for the subdomain, and the page names that entry.
    QTest::newRow("built-in list, Italian") << "ads.doubleclick.net" << "it" << "ruvo" << "Pagina bloccata" << "Elenco integrato" << "doubleclick.net" << "" << true << "rgb(14, 14, 14)";
    QTest::newRow("rule list line, English") << "ruled.test" << "en" << "ruvo" << "Page blocked" << "Block list rule" << "ruled.test" << "Line 2: ruled.test types=main_frame" << true << "rgb(14, 14, 14)";
    // clang-format on
}

void TestBlockedPage::showsWhatAndWhy() {
    QFETCH(QString, host);
    QFETCH(QString, language);
    QFETCH(QString, theme);
    QFETCH(QString, title);
    QFETCH(QString, chip);
    QFETCH(QString, entry);
    QFETCH(QString, rule);
    QFETCH(bool, settings);
    QFETCH(QString, background);

    // Settings and language are set before the window exists, so the window picks them up when it
    // is built.
    saveSettings(theme);
    setUiLanguage(language);
    MainWindow window(false, false);
    // The rule file is added after the window is built; the user list and the built-in list come
    // from the window's own settings.
    window.profile()->interceptor()->setUblockRules(&m_rules);
    QWebEngineView* view = viewAt(window, 0);
    view->load(QUrl(m_server.url(host, QStringLiteral("/page"))));

    // Waits in order: first the tab reaches the blocked page, then its title is translated, and
    // only then is the document fully loaded for kShown.
    QTRY_VERIFY_WITH_TIMEOUT(BlockedPage::isBlockedPage(view->url()), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), title, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(documentComplete(view->page()), kTimeout);
    const QVariantMap shown = evaluate(view->page(), kShown).toMap();
    QCOMPARE(shown.value(QStringLiteral("host")).toString(), host);
    QCOMPARE(shown.value(QStringLiteral("chip")).toString(), chip);
    QCOMPARE(shown.value(QStringLiteral("entry")).toString(), entry);
    QVERIFY(!shown.value(QStringLiteral("why")).toString().isEmpty());
    QCOMPARE(shown.value(QStringLiteral("rule")).toString(), rule);
    QCOMPARE(shown.value(QStringLiteral("settings")).toBool(), settings);
    QCOMPARE(shown.value(QStringLiteral("back")).toBool(), false); // nothing to go back to in a fresh tab
    QCOMPARE(shown.value(QStringLiteral("background")).toString(), background);
    // The tab text shows the same translated title as the page.
    QCOMPARE(window.tabs()->tabText(0), title);
    // The address bar keeps the blocked address, to be edited or tried again.
    const auto edits = window.findChildren<QLineEdit*>();
    QVERIFY(std::any_of(edits.cbegin(), edits.cend(), [&](const QLineEdit* edit) {
        return edit->text() == m_server.url(host, QStringLiteral("/page"));
    }));
    // The host resolver rule maps every .test name to this server, so the server never seeing the
    // host proves no request left the engine. On failure the message lists what was seen.
    QVERIFY2(!m_server.sawHost(host), qPrintable(m_server.seen.join(QLatin1String(", "))));
}

// A server that sends the tab on to a blocked host gets the blocked page, named by the host it redirected to.
void TestBlockedPage::redirectToBlockedHost() {
    // The server answers /jump on site.test with a redirect to user-blocked.test.
    m_server.redirects.insert(QStringLiteral("/jump"), m_server.url(QStringLiteral("user-blocked.test"), "/").toUtf8());
    MainWindow window(false, false);
    QWebEngineView* view = viewAt(window, 0);
    view->load(QUrl(m_server.url(QStringLiteral("site.test"), QStringLiteral("/jump"))));
    QTRY_VERIFY_WITH_TIMEOUT(BlockedPage::isBlockedPage(view->url()), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(documentComplete(view->page()), kTimeout);
    QCOMPARE(evaluate(view->page(), kShown).toMap().value(QStringLiteral("host")).toString(),
             QStringLiteral("user-blocked.test"));
    // The first hop must reach the server; only the redirected hop is blocked.
    QVERIFY(m_server.sawHost(QStringLiteral("site.test")));
    QVERIFY(!m_server.sawHost(QStringLiteral("user-blocked.test")));
}

// Follows a link from a real page to a blocked host, then uses both of the blocked page's buttons.
void TestBlockedPage::backAndSettings() {
    m_server.pages.insert(QStringLiteral("/start"),
                          "<title>start</title><a id=a href='" +
                              m_server.url(QStringLiteral("user-blocked.test"), "/").toUtf8() + "'>ad</a>");
    MainWindow window(false, false);
    // The settings link goes only on the user's own click.
    window.show();
    // clickAsUser needs the window on screen, since the settings link reacts only to the user's
    // own click.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWebEngineView* view = viewAt(window, 0);
    const QUrl start(m_server.url(QStringLiteral("site.test"), QStringLiteral("/start")));
    view->load(start);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("start"), kTimeout);
    // A scripted click on a link navigates from site.test to the user-blocked host, which is
    // blocked.
    evaluate(view->page(), QStringLiteral("document.getElementById('a').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(BlockedPage::isBlockedPage(view->url()), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(documentComplete(view->page()), kTimeout);
    // The tab now has a page to go back to, so the back button shows; in a fresh tab it is hidden.
    QVERIFY(evaluate(view->page(), kShown).toMap().value(QStringLiteral("back")).toBool());

    // The settings link is an internal command of this page: it opens the settings tab.
    QVERIFY(clickAsUser(view, QStringLiteral("#settings")));
    // The settings tab becomes current, while the blocked page stays in the original view.
    QTRY_COMPARE_WITH_TIMEOUT(window.tabs()->currentWidget()->objectName(), QStringLiteral("settingsPage"), kTimeout);
    QVERIFY(BlockedPage::isBlockedPage(view->url()));

    window.tabs()->setCurrentWidget(view);
    // The back button works from a script click, unlike the settings link, and returns to the
    // start page.
    evaluate(view->page(), QStringLiteral("document.getElementById('back').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), start, kTimeout);
}

// A web page that links to the blocked page (with facts of its own) or to its settings command gets nowhere: each
// such navigation is stopped before anything loads.
void TestBlockedPage::webPagesCannotOpenIt() {
    // A crafted blocked page address with facts chosen by the web page, including markup in the
    // entry.
    const QString spoof = QStringLiteral("qrc:/blocked.html?host=bank.example&why=user&entry=%3Cb%3Ebank%3C%2Fb%3E");
    m_server.pages.insert(QStringLiteral("/links"),
                          "<title>links</title><a id=b href='" + spoof.toUtf8() +
                              "'>b</a><a id=s href='ruvo://settings'>s</a><a id=n href='/after'>n</a>");
    MainWindow window(false, false);
    QWebEngineView* view = viewAt(window, 0);
    const QUrl links(m_server.url(QStringLiteral("site.test"), QStringLiteral("/links")));
    view->load(links);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("links"), kTimeout);

    // Every loading change of the tab is recorded so that a navigation stopped before it loads can
    // be seen.
    QList<QWebEngineLoadingInfo> loads;
    connect(view->page(), &QWebEnginePage::loadingChanged, this,
            [&loads](const QWebEngineLoadingInfo& info) { loads << info; });
    // True once any recorded load of exactly this address ended as stopped.
    const auto stopped = [&loads](const QUrl& url) {
        return std::any_of(loads.cbegin(), loads.cend(), [&url](const QWebEngineLoadingInfo& info) {
            return info.url() == url && info.status() == QWebEngineLoadingInfo::LoadStoppedStatus;
        });
    };
    // Tries both a link click and a direct address assignment; each must be stopped, and the tab
    // must stay on the links page.
    for (const QString& script :
         {QStringLiteral("document.getElementById('b').click()"), QStringLiteral("location.href = '%1'").arg(spoof)}) {
        loads.clear();
        evaluate(view->page(), script);
        QTRY_VERIFY2_WITH_TIMEOUT(stopped(QUrl(spoof)), qPrintable(script), kTimeout);
        QCOMPARE(view->url(), links);
    }
    // The settings command of a web page is dropped like its other internal commands.
    evaluate(view->page(), QStringLiteral("document.getElementById('s').click();"
                                          "setTimeout(function(){ document.getElementById('n').click(); }, 0);"));
    QTRY_VERIFY_WITH_TIMEOUT(m_server.seen.contains(QStringLiteral("site.test /after")), kTimeout);
    // Runs pending events a few times so that a settings tab, if one were opened, would already
    // exist before the count.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Only the original tab is left, so the web page's settings command opened nothing.
    QCOMPARE(window.tabs()->count(), 1);
}

// The facts come in the page's address; whatever they hold, the page shows them as text.
void TestBlockedPage::factsAreShownAsTextOnly() {
    // Both values would change the title if they were read as markup.
    const QString markup = QStringLiteral("<img src=x onerror=\"document.title='injected'\">");
    const QString script = QStringLiteral("<script>document.title='injected'</script>");
    QUrl url(QStringLiteral("qrc:/blocked.html"));
    // Each value is percent-encoded, so the & and = inside it do not split the query, and "+" in
    // the entry is not read as a space.
    url.setQuery(QStringLiteral("host=%1&why=rule&entry=%2&line=7&rule=%3")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(markup)),
                          QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("<b>a+b</b>"))),
                          QString::fromLatin1(QUrl::toPercentEncoding(script))));
    // A bare page on its own profile loads the blocked page directly, with no window or filter in
    // the way, so only the page's own handling of the facts is tested.
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.load(url);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, kTimeout);
    QVERIFY(loaded.first().first().toBool());
    const QVariantMap shown = evaluate(&page, kShown).toMap();
    QCOMPARE(shown.value(QStringLiteral("host")).toString(), markup);
    QCOMPARE(shown.value(QStringLiteral("entry")).toString(), QStringLiteral("<b>a+b</b>"));
    QCOMPARE(shown.value(QStringLiteral("rule")).toString(), QStringLiteral("Line 7: ") + script);
    // No img or b element exists, so none of the facts became markup.
    QCOMPARE(evaluate(&page, QStringLiteral("document.querySelectorAll('img, b').length")).toInt(), 0);
    // Title in English, set by init, and unchanged by the injected values.
    QCOMPARE(page.title(), QStringLiteral("Page blocked"));

    // The address the shell builds survives the engine: the page reads back exactly what was put in.
    FilterVerdict verdict;
    // A punycode host, and rule text with "|", "=" and spaces, check that the address built by
    // pageFor carries these values unchanged.
    verdict.host = QStringLiteral("xn--bcher-kva.test");
    verdict.reason = FilterReason::Rule;
    verdict.listedHost = QStringLiteral("bcher-kva.test");
    verdict.ruleLine = 12;
    verdict.ruleText = QStringLiteral("bcher-kva.test sites=a.example|b.example priority=30 types=main_frame");
    // A port, an escaped space, an escaped "+" in the query and a fragment all have to survive the
    // trip through the blocked page address.
    const QUrl blocked(QStringLiteral("http://xn--bcher-kva.test:8080/a%20b?q=1&r=%2B#top"));
    page.load(BlockedPage::pageFor(blocked, verdict));
    // The same spy counted the first load, so the second load finishing brings it to 2.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, kTimeout);
    const QVariantMap built = evaluate(&page, kShown).toMap();
    QCOMPARE(built.value(QStringLiteral("host")).toString(), verdict.host);
    QCOMPARE(built.value(QStringLiteral("entry")).toString(), verdict.listedHost);
    QCOMPARE(built.value(QStringLiteral("rule")).toString(), QStringLiteral("Line 12: ") + verdict.ruleText);
    // blockedAddress reads the original address back out of the loaded page's URL.
    QCOMPARE(BlockedPage::blockedAddress(page.url()), blocked);
}

// Each reason has its texts in each language: no placeholder or missing text shows.
void TestBlockedPage::everyReasonInEveryLanguage() {
    // A bare page on its own profile, as in factsAreShownAsTextOnly, is reloaded once for each
    // reason.
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    QStringList seenTexts;
    // Counts loads so that each wait matches the spy's running total.
    int loads = 0;
    for (const char* why : {"local", "builtin", "user", "rule", "other"}) {
        page.load(
            QUrl(QStringLiteral("qrc:/blocked.html?host=h.example&why=%1&line=3&rule=r").arg(QLatin1String(why))));
        ++loads;
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), loads, kTimeout);
        for (const char* lang : {"en", "de", "fr", "it", "zh"}) {
            // Switches the loaded page's language in place instead of reloading it for each
            // language.
            evaluate(&page, QStringLiteral("window.ruvoApplyLang('%1','linux')").arg(QLatin1String(lang)));
            const QString text = evaluate(&page, QStringLiteral("document.querySelector('main').innerText")).toString();
            // Any leftover "undefined" or "%1" means a text is missing or a placeholder was not
            // filled in.
            QVERIFY2(
                !text.contains(QLatin1String("undefined")) && !text.contains(QLatin1String("%1")),
                qPrintable(QLatin1String(why) + QLatin1Char(' ') + QLatin1String(lang) + QLatin1String(": ") + text));
            const QVariantMap shown = evaluate(&page, kShown).toMap();
            QVERIFY(!shown.value(QStringLiteral("chip")).toString().isEmpty());
            QVERIFY(!shown.value(QStringLiteral("why")).toString().isEmpty());
            seenTexts << shown.value(QStringLiteral("why")).toString();
        }
    }
    seenTexts.removeDuplicates();
    // Five reasons in five languages give 25 texts, all of them distinct, so no reason shares a
    // text with another or is left untranslated.
    QCOMPARE(seenTexts.size(), 25);
}

// Everything the engine and settings depend on is set up before QApplication is created.
int main(int argc, char* argv[]) {
    // Test names resolve to the local server; the double quotes keep the rule one engine argument.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--host-resolver-rules=\"MAP *.test 127.0.0.1\"");
    // These names decide where QSettings, and so SettingsStore, keep the saved settings.
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Called before the application object exists, as Qt WebEngine requires for custom URL
    // schemes.
    registerRuvoScheme();
    // Qt WebEngine requires this attribute to be set before QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestBlockedPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_blocked_page.moc"
