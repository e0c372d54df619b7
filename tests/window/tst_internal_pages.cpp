// The browser's own pages on a real engine. They carry its privileges (internal commands, certificate exceptions,
// Onionize), so the browser opens them and they link to one another, but no web page can open, frame or redirect to
// one in any way a page has. Web pages come from a small HTTP server on loopback; a TLS server with a self-signed
// certificate stands in for a site whose certificate fails.

#include "i18n/ui_text.h"
#include "onionize/ui/onionize_launcher.h"
#include "storage/settings.h"
#include "tests/support/bad_tls_server.h"
#include "tests/support/dialog_watch.h"
#include "tests/support/engine_test.h"
#include "tests/support/page_server.h"
#include "window/main_window.h"
#include "window/ruvo_page.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QUrlQuery>
#include <QWebEngineHistory>
#include <QWebEngineView>

namespace {

// Generous but bounded: the first window of a run starts the engine on a machine busy with other tests, and every
// wait ends as soon as what it waits for is there.
constexpr int kLoadWait = 60000;
// How long a command that got through may take to show: a load from a local server, a dialog closed at once.
constexpr int kEffectWait = 1500;

enum class Way { Link, Location, WindowOpen, Form, Frame, MetaRefresh, Redirect };

// Where a request for a command comes from.
enum class Asker {
    Typed,                   // the user types it into the address bar
    NewTabForm,              // the new-tab page's search form
    NewTabSwitch,            // the new-tab page's Onionize switch
    NewTabAfterWindow,       // the new-tab page's search form, after a middle click on a pin opened a window
    BlockedClick,            // the blocked page's settings link, clicked by the user
    BlockedScript,           // the same link, clicked by a script
    BlockedOther,            // the blocked page's document asks for something else
    CertificateClick,        // the certificate page's "open anyway", clicked by the user
    CertificateScript,       // the same link, clicked by a script
    WebPage,                 // a web page, in its own tab
    Redirect,                // a web server, while the tab still shows the new-tab page
    HandleOnBlocked,         // a web page through the window it opened on a blocked address
    HandleOnBlockedOneClick, // the same with pop-ups blocked: the user clicks once on the web page
    HandleOnCertificate,     // a web page through the window it opened on a site whose certificate fails
    OpenedBlockedClick,      // the user clicks the settings link of the blocked page in a window a web page opened
    OpenedCertificateClick,  // the user clicks "open anyway" in a window a web page opened
    OpenerOfNewTab,          // the window a web page opened, after the browser loaded the new-tab page there
    OpenerOfBlocked,         // the same after the web page went to a blocked address
    OpenerOfCertificate,     // the same after the web page went to a site whose certificate fails
};

QWebEngineView* viewAt(MainWindow& window, int index) {
    return qobject_cast<QWebEngineView*>(window.tabs()->widget(index));
}

QUrl shownDocument(QWebEngineView* view) {
    return view->history()->currentItem().url();
}

// Starts a load, a step or a reload and waits until it has finished; true when the tab then shows url. The history
// alone does not tell: it names the target of a load or a step as soon as it starts.
template <class Start> bool go(QWebEngineView* view, Start start, const QUrl& url) {
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    start();
    return QTest::qWaitFor(
        [&] { return !finished.isEmpty() && !view->page()->isLoading() && shownDocument(view) == url; }, kLoadWait);
}

bool load(QWebEngineView* view, const QUrl& url) {
    return go(
        view, [&] { view->load(url); }, url);
}

// Shows the window and loads url into its first tab; that tab, or null when the load failed.
QWebEngineView* firstTabOn(MainWindow& window, const QUrl& url) {
    window.show();
    QWebEngineView* view = viewAt(window, 0);
    return load(view, url) ? view : nullptr;
}

bool showsExplanation(QWebEngineView* view) {
    return shownDocument(view).path() == QLatin1String("/cert-error.html") &&
           view->title() == QLatin1String("Connection not secure");
}

// Pop-ups as asked; searches go to searchTemplate.
void saveSettings(bool blockPopups, const QString& searchTemplate) {
    Settings settings = Settings::defaults();
    SettingsStore store;
    store.load(settings);
    settings.blockPopups = blockPopups;
    settings.searchEngine = QStringLiteral("custom");
    settings.searchTemplate = searchTemplate;
    // A blocked host whose page offers its settings link (a local address's does not).
    settings.filterExtra = QStringLiteral("blocked.test\n");
    store.save(settings);
}

// Lets deferred work (commands, window closing) run; each waits at most one event-loop turn.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

bool documentComplete(QWebEngineView* view) {
    return evaluate(view, QStringLiteral("document.readyState === 'complete'")).toBool();
}

// A GET form sends its fields as the whole query: the target's query becomes hidden fields.
QString formFor(const QUrl& target) {
    QString fields;
    for (const auto& [key, value] : QUrlQuery(target).queryItems(QUrl::FullyDecoded))
        fields += QStringLiteral("<input type=hidden name='%1' value='%2'>").arg(key, value);
    return QStringLiteral("<form id=form method=get action='%1'>%2</form>")
        .arg(target.adjusted(QUrl::RemoveQuery).toString(), fields);
}

} // namespace

class TestInternalPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void webPagesCannotReachThem_data();
    void webPagesCannotReachThem();
    void theBrowserStillOpensThem();
    void pageBehindAnInternalLinkCannotSteerTheTab();
    void stepBackOntoTheSwitchingPageSwitchesNothing();
    void pageStepsBackAndKeepsAsking();
    void commandsOnlyFromTheBrowsersOwnPages_data();
    void commandsOnlyFromTheBrowsersOwnPages();

private:
    QString searchTemplate() const { return m_server.url(QStringLiteral("search.test"), QStringLiteral("/find?q=%s")); }

    PageServer m_server;
    BadTlsServer m_badSite;
};

void TestInternalPages::initTestCase() {
    QVERIFY(m_server.listen());
    QVERIFY(m_badSite.listen());
}

void TestInternalPages::init() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted|script did not finish")));
    setUiLanguage(QStringLiteral("en"));
    saveSettings(false, searchTemplate());
    m_server.seen.clear();
    m_server.pages.clear();
    m_server.redirects.clear();
}

void TestInternalPages::webPagesCannotReachThem_data() {
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("target"); // %1: the number of the explanation the tab showed
    const QList<std::pair<const char*, Way>> ways{{"link", Way::Link},
                                                  {"location", Way::Location},
                                                  {"window.open", Way::WindowOpen},
                                                  {"form", Way::Form},
                                                  {"frame", Way::Frame},
                                                  {"meta refresh", Way::MetaRefresh},
                                                  {"server redirect", Way::Redirect}};
    const QList<std::pair<const char*, QString>> targets{
        {"new-tab page", QStringLiteral("qrc:/newtab.html")},
        {"certificate page proceeding",
         QStringLiteral("qrc:/cert-error.html?host=bad.test&kind=authority&bypass=1&id=%1#proceed")},
        {"switching page", QStringLiteral("qrc:/onionize.html")}};
    for (const auto& [wayName, way] : ways) {
        for (const auto& [targetName, target] : targets)
            QTest::addRow("%s to the %s", wayName, targetName) << way << target;
    }
}

// A private window: a command or a switch to Onionize that got through would close it or ask whether to. The tab
// first shows the explanation for a failed certificate, so that the page it then loads knows a live number.
void TestInternalPages::webPagesCannotReachThem() {
    QFETCH(Way, way);
    QFETCH(QString, target);
    DialogWatch dialogs;
    MainWindow window(true, false);
    window.show();
    QWebEngineView* view = viewAt(window, 0);
    view->load(m_badSite.url());
    QTRY_VERIFY_WITH_TIMEOUT(showsExplanation(view), kLoadWait);
    const QUrl internal(target.contains(QLatin1String("%1"))
                            ? target.arg(QUrlQuery(view->url()).queryItemValue(QStringLiteral("id")))
                            : target);
    const int served = m_badSite.served();

    const QString html = QStringLiteral("<title>attack</title><a id=go href='%1'>go</a>%2")
                             .arg(internal.toString(QUrl::FullyEncoded), formFor(internal));
    m_server.pages.insert(QStringLiteral("/attack"), html.toUtf8());
    m_server.redirects.insert(QStringLiteral("/jump"), internal.toEncoded());
    const QUrl attack(m_server.url(QStringLiteral("site.test"), QStringLiteral("/attack")));
    view->load(attack);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("attack"), kLoadWait);
    QTRY_VERIFY_WITH_TIMEOUT(documentComplete(view), kLoadWait);

    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    const QString quoted = QStringLiteral("'%1'").arg(internal.toString(QUrl::FullyEncoded));
    switch (way) {
    case Way::Link:
        evaluate(view, QStringLiteral("document.getElementById('go').click()"));
        break;
    case Way::Location:
        evaluate(view, QStringLiteral("location.href = %1").arg(quoted));
        break;
    case Way::WindowOpen:
        evaluate(view, QStringLiteral("window.opened = window.open(%1)").arg(quoted));
        break;
    case Way::Form:
        evaluate(view, QStringLiteral("document.getElementById('form').submit()"));
        break;
    case Way::Frame:
        // The second frame loads after the first one was decided.
        evaluate(view, QStringLiteral("var a = document.createElement('iframe'); a.src = %1;"
                                      "document.body.appendChild(a);"
                                      "var b = document.createElement('iframe'); b.src = '/plain';"
                                      "b.onload = function(){ window.framesDone = true; };"
                                      "document.body.appendChild(b);")
                           .arg(quoted));
        break;
    case Way::MetaRefresh:
        evaluate(view, QStringLiteral("var m = document.createElement('meta'); m.httpEquiv = 'refresh';"
                                      "m.content = '0;url=' + %1; document.head.appendChild(m);")
                           .arg(quoted));
        break;
    case Way::Redirect:
        evaluate(view, QStringLiteral("location.href = '/jump'"));
        break;
    }

    // Wait until the engine has decided.
    if (way == Way::WindowOpen) {
        QTRY_COMPARE_WITH_TIMEOUT(window.tabs()->count(), 2, kLoadWait);
        QWebEngineView* opened = viewAt(window, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!opened->url().isEmpty() && !opened->page()->isLoading(), kLoadWait);
        QVERIFY(shownDocument(opened).isEmpty());
        // The opener can still write into the window's blank document, which shows the internal address: its
        // title must not pass for the new-tab page's Onionize switch.
        evaluate(view, QStringLiteral("try { opened.document.title = 'ruvo-onion-toggle'; } catch (e) {}"));
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, QStringLiteral("opened.document.title")).toString() ==
                                     QLatin1String("ruvo-onion-toggle"),
                                 kLoadWait);
    } else if (way == Way::Frame) {
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, QStringLiteral("window.framesDone === true")).toBool(), kLoadWait);
        QCOMPARE(evaluate(view, QStringLiteral("(function(){ try { return frames[0].location.href; }"
                                               "catch (e) { return 'elsewhere'; } })()"))
                     .toString(),
                 QStringLiteral("about:blank"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), kLoadWait);
        if (way == Way::Redirect)
            QVERIFY(m_server.seen.contains(QStringLiteral("site.test /jump")));
    }
    settle();

    // The tab keeps its web page, nothing asked or closed, and the failed site never opened.
    QCOMPARE(view->url(), attack);
    QCOMPARE(shownDocument(view), attack);
    QVERIFY(window.isVisible());
    QCOMPARE(dialogs.seen(), 0);
    QCOMPARE(m_badSite.served(), served);
    // No exception was made on the way: the site still gets its explanation.
    window.openInNewTab(m_badSite.url());
    QTRY_VERIFY_WITH_TIMEOUT(showsExplanation(qobject_cast<QWebEngineView*>(window.tabs()->currentWidget())),
                             kLoadWait);
    QCOMPARE(m_badSite.served(), served);
}

// Loads, reloads and steps through history are the browser's; links between internal pages are theirs. (The click
// has no user gesture, so the engine skips the new-tab page on the way back: the steps stay after it.)
void TestInternalPages::theBrowserStillOpensThem() {
    MainWindow window(false, false);
    QWebEngineView* view = viewAt(window, 0);
    const QUrl home(QStringLiteral("qrc:/newtab.html"));
    QTRY_COMPARE_WITH_TIMEOUT(shownDocument(view), home, kLoadWait);
    QTRY_VERIFY_WITH_TIMEOUT(documentComplete(view), kLoadWait);

    const QUrl aboutPrivate(QStringLiteral("qrc:/about-private.html"));
    QVERIFY(go(
        view,
        [&] { evaluate(view, QStringLiteral("document.querySelector('a[href=\"about-private.html\"]').click()")); },
        aboutPrivate));
    const QUrl web(m_server.url(QStringLiteral("site.test"), QStringLiteral("/web")));
    QVERIFY(load(view, web));
    QVERIFY(go(
        view, [&] { view->back(); }, aboutPrivate));
    QVERIFY(go(
        view, [&] { view->reload(); }, aboutPrivate));
    QVERIFY(go(
        view, [&] { view->forward(); }, web));
    QVERIFY(go(
        view, [&] { view->back(); }, aboutPrivate));
    // The page the tab stepped onto is live as an internal page again: its links work.
    QTRY_VERIFY_WITH_TIMEOUT(static_cast<RuvoPage*>(view->page())->showsInternalPage(), kLoadWait);

    const QUrl aboutFilter(QStringLiteral("qrc:/about-filter.html"));
    QVERIFY(load(view, aboutFilter));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("The Ruvo request filter"), kLoadWait);
}

// A web page that an internal page links to starts apart from it: a window it opens gets no handle on the tab, even
// once the tab is back on the internal page.
void TestInternalPages::pageBehindAnInternalLinkCannotSteerTheTab() {
    m_server.pages.insert(QStringLiteral("/opener"), "<title>opener</title><script>window.open('/popup');</script>");
    m_server.pages.insert(QStringLiteral("/popup"), "<title>popup</title>");
    DialogWatch dialogs;
    MainWindow window(true, false);
    const QUrl aboutFilter(QStringLiteral("qrc:/about-filter.html"));
    QWebEngineView* view = firstTabOn(window, aboutFilter);
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(documentComplete(view), kLoadWait);
    evaluate(view, QStringLiteral("var a = document.createElement('a'); a.href = '%1'; document.body.appendChild(a);"
                                  "a.click();")
                       .arg(m_server.url(QStringLiteral("site.test"), QStringLiteral("/opener"))));
    QTRY_COMPARE_WITH_TIMEOUT(window.tabs()->count(), 2, kLoadWait);
    QWebEngineView* popup = viewAt(window, 1);
    QTRY_COMPARE_WITH_TIMEOUT(popup->title(), QStringLiteral("popup"), kLoadWait);

    QVERIFY(go(
        view, [&] { view->history()->goToItem(view->history()->itemAt(0)); }, aboutFilter));
    QTRY_VERIFY_WITH_TIMEOUT(documentComplete(view), kLoadWait);
    evaluate(popup, QStringLiteral("try { opener.location = 'qrc:/onionize.html'; } catch (e) {}"
                                   "try { opener.location = 'ruvo://onionize'; } catch (e) {}"
                                   "location.href = '/after';"));
    QTRY_VERIFY_WITH_TIMEOUT(m_server.seen.contains(QStringLiteral("site.test /after")), kLoadWait);
    settle();
    QVERIFY(window.isVisible());
    QCOMPARE(dialogs.seen(), 0);
    QCOMPARE(shownDocument(view), aboutFilter);
}

// The browser's own load of the switching page asks for Onionize once (here a dialog: no Tor bundle beside the
// test); a web page that steps the history back onto it asks nothing.
void TestInternalPages::stepBackOntoTheSwitchingPageSwitchesNothing() {
    DialogWatch dialogs;
    MainWindow window(false, false);
    const QUrl switching(QStringLiteral("qrc:/onionize.html"));
    QWebEngineView* view = firstTabOn(window, switching);
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen(), 1, kLoadWait);

    const QUrl web(m_server.url(QStringLiteral("site.test"), QStringLiteral("/web")));
    QVERIFY(load(view, web));
    QTRY_VERIFY_WITH_TIMEOUT(documentComplete(view), kLoadWait);
    QVERIFY(go(
        view, [&] { evaluate(view, QStringLiteral("history.back()")); }, switching));
    // The switch would ask as soon as the tab's address changed, before the page finished loading.
    settle();
    QCOMPARE(dialogs.seen(), 1);
}

// A web page that steps back onto an internal page stays live until the step commits: the tab names the internal page
// from the start, yet the web page's commands and loads meanwhile are its own. It keeps asking until it is gone.
void TestInternalPages::pageStepsBackAndKeepsAsking() {
    m_server.pages.insert(QStringLiteral("/attack"), "<title>attack</title>");
    DialogWatch dialogs;
    MainWindow window(true, false);
    const QUrl aboutFilter(QStringLiteral("qrc:/about-filter.html"));
    QWebEngineView* view = firstTabOn(window, aboutFilter);
    QVERIFY(view);
    const QUrl attack(m_server.url(QStringLiteral("site.test"), QStringLiteral("/attack")));
    QVERIFY(load(view, attack));

    evaluate(view, QStringLiteral("history.back(); var n = 0; var t = setInterval(function() {"
                                  "  location.href = (n % 2) ? 'ruvo://onionize' : 'qrc:/onionize.html';"
                                  "  if (++n > 200) { clearInterval(t); window.asked = true; } }, 0);"));
    const auto* page = static_cast<RuvoPage*>(view->page());
    QTRY_VERIFY_WITH_TIMEOUT(
        page->showsInternalPage() || evaluate(view, QStringLiteral("window.asked === true")).toBool(), kLoadWait);
    settle();
    QVERIFY(window.isVisible());
    QCOMPARE(dialogs.seen(), 0);
}

void TestInternalPages::commandsOnlyFromTheBrowsersOwnPages_data() {
    QTest::addColumn<Asker>("asker");
    QTest::addColumn<QStringList>("asks"); // tried one after the other; %1: the explanation the tab shows
    QTest::addColumn<bool>("anon");
    QTest::addColumn<QStringList>("ran"); // what must have run: search, onionize, settings, proceed, steered
    const QString onionize = QStringLiteral("ruvo://onionize");
    const QString search = QStringLiteral("ruvo://search?q=leak");
    const QString settings = QStringLiteral("ruvo://settings");
    const QStringList proceed{QStringLiteral("ruvo://cert-proceed"), QStringLiteral("%1#proceed")};
    const QString steer = QStringLiteral("/steered");
    // clang-format off
    QTest::newRow("typed into the address bar: searched as text") << Asker::Typed << QStringList{search} << false << QStringList{};
    QTest::newRow("new-tab page's search form") << Asker::NewTabForm << QStringList{} << false << QStringList{"search"};
    QTest::newRow("new-tab page's Onionize switch") << Asker::NewTabSwitch << QStringList{} << false << QStringList{"onionize"};
    QTest::newRow("new-tab page's search form after it opened a window") << Asker::NewTabAfterWindow << QStringList{} << false << QStringList{"search"};
    QTest::newRow("blocked page's settings link, clicked") << Asker::BlockedClick << QStringList{} << false << QStringList{"settings"};
    QTest::newRow("blocked page's settings link, no gesture") << Asker::BlockedScript << QStringList{} << false << QStringList{};
    QTest::newRow("blocked page asks for Onionize") << Asker::BlockedOther << QStringList{onionize} << false << QStringList{};
    QTest::newRow("blocked page asks for a search") << Asker::BlockedOther << QStringList{search} << false << QStringList{};
    QTest::newRow("certificate page's open anyway, clicked") << Asker::CertificateClick << QStringList{} << false << QStringList{"proceed"};
    QTest::newRow("certificate page's open anyway, no gesture") << Asker::CertificateScript << QStringList{} << false << QStringList{};
    QTest::newRow("web page, directly") << Asker::WebPage << QStringList{onionize, search} << false << QStringList{};
    QTest::newRow("redirect") << Asker::Redirect << QStringList{search} << false << QStringList{};
    QTest::newRow("handle on the blocked page: Onionize") << Asker::HandleOnBlocked << QStringList{onionize} << false << QStringList{};
    QTest::newRow("handle on the blocked page: search") << Asker::HandleOnBlocked << QStringList{search} << false << QStringList{};
    QTest::newRow("handle on the blocked page: settings") << Asker::HandleOnBlocked << QStringList{settings} << false << QStringList{};
    QTest::newRow("handle on the blocked page: steer") << Asker::HandleOnBlocked << QStringList{steer} << false << QStringList{};
    QTest::newRow("handle on the blocked page: search, private window") << Asker::HandleOnBlocked << QStringList{search} << true << QStringList{};
    QTest::newRow("handle on the blocked page, pop-ups blocked: Onionize") << Asker::HandleOnBlockedOneClick << QStringList{onionize} << false << QStringList{};
    QTest::newRow("handle on the certificate page: open anyway") << Asker::HandleOnCertificate << proceed << false << QStringList{};
    QTest::newRow("blocked page in an opened window, clicked") << Asker::OpenedBlockedClick << QStringList{} << false << QStringList{"settings"};
    QTest::newRow("certificate page in an opened window, clicked") << Asker::OpenedCertificateClick << QStringList{} << false << QStringList{"proceed"};
    QTest::newRow("opener of the new-tab page: Onionize") << Asker::OpenerOfNewTab << QStringList{onionize} << false << QStringList{};
    QTest::newRow("opener of the new-tab page: search") << Asker::OpenerOfNewTab << QStringList{search} << false << QStringList{};
    QTest::newRow("opener of the new-tab page: steer") << Asker::OpenerOfNewTab << QStringList{steer} << false << QStringList{};
    QTest::newRow("opener of the blocked page: settings") << Asker::OpenerOfBlocked << QStringList{settings} << false << QStringList{};
    QTest::newRow("opener of the certificate page: open anyway") << Asker::OpenerOfCertificate << proceed << false << QStringList{};
    // clang-format on
}

// A normal window unless the row says private. Onionize cannot open here (no Tor bundle beside the test): each
// try is recorded as a refused start. The tab asked through first shows an internal page that the browser loaded;
// then the asker tries each of its requests one after the other, and at last says that it is done.
void TestInternalPages::commandsOnlyFromTheBrowsersOwnPages() {
    QFETCH(Asker, asker);
    QFETCH(QStringList, asks);
    QFETCH(bool, anon);
    QFETCH(QStringList, ran);
    if (asker == Asker::HandleOnBlockedOneClick)
        saveSettings(true, searchTemplate());
    const QString page = m_server.url(QStringLiteral("site.test"), QStringLiteral("/attack"));
    const QString blocked = m_server.url(QStringLiteral("blocked.test"), QStringLiteral("/"));
    m_server.pages.insert(QStringLiteral("/attack"),
                          "<title>attack</title><button id=open onclick=\"window.w = window.open('" + blocked.toUtf8() +
                              "')\">"
                              "open</button><script>window.w = null;</script>");
    m_server.pages.insert(QStringLiteral("/popup"), "<title>popup</title>");
    m_server.redirects.insert(QStringLiteral("/jump"), asks.value(0).toUtf8());
    DialogWatch dialogs;
    MainWindow window(anon, false);
    auto* launcher = window.findChild<OnionizeLauncher*>();
    QVERIFY(launcher);
    QSignalSpy onionized(launcher, &OnionizeLauncher::openRefused);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWebEngineView* home = viewAt(window, 0);
    QTRY_VERIFY_WITH_TIMEOUT(shownDocument(home).path() == QLatin1String("/newtab.html") && documentComplete(home),
                             kLoadWait);
    const int served = m_badSite.served();
    const auto effects = [&] {
        QStringList seen;
        if (m_server.seen.contains(QStringLiteral("search.test /find?q=leak")))
            seen << QStringLiteral("search");
        if (!onionized.isEmpty())
            seen << QStringLiteral("onionize");
        for (int i = 0; i < window.tabs()->count(); ++i) {
            if (window.tabs()->widget(i)->objectName() == QLatin1String("settingsPage"))
                seen << QStringLiteral("settings");
        }
        if (m_badSite.served() > served)
            seen << QStringLiteral("proceed");
        if (m_server.seen.contains(QStringLiteral("site.test /steered")))
            seen << QStringLiteral("steered");
        return seen;
    };
    const auto shows = [](QWebEngineView* view, const QString& path) {
        return shownDocument(view).path() == path && !view->page()->isLoading() && documentComplete(view);
    };

    QWebEngineView* asking = home; // the document that asks
    QString through = QStringLiteral("window");
    switch (asker) {
    case Asker::Typed: {
        const auto edits = window.findChildren<QLineEdit*>();
        for (QLineEdit* edit : edits) {
            if (edit->placeholderText() == uiText("search.placeholder")) {
                edit->setText(asks.value(0));
                QTest::keyClick(edit, Qt::Key_Return);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_server.sawHost(QStringLiteral("search.test")), kLoadWait);
        // The search replaced the asking document: the rest asks from the page it loaded, once that has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(!home->page()->isLoading() && documentComplete(home), kLoadWait);
        asks.clear();
        break;
    }
    case Asker::NewTabAfterWindow:
        // A pin as the shell writes it; the page in the new tab gets no opener.
        evaluate(home, QStringLiteral("var a = document.createElement('a'); a.id = 'pin'; a.textContent = 'pin';"
                                      "a.href = '%1'; document.body.prepend(a);")
                           .arg(m_server.url(QStringLiteral("site.test"), QStringLiteral("/popup"))));
        QVERIFY(clickAsUser(home, QStringLiteral("#pin"), Qt::MiddleButton));
        QTRY_COMPARE_WITH_TIMEOUT(window.tabs()->count(), 2, kLoadWait);
        QTRY_COMPARE_WITH_TIMEOUT(viewAt(window, 1)->title(), QStringLiteral("popup"), kLoadWait);
        QVERIFY(evaluate(viewAt(window, 1), QStringLiteral("window.opener === null")).toBool());
        Q_FALLTHROUGH();
    case Asker::NewTabForm:
        evaluate(home, QStringLiteral("var f = document.querySelector('form'); f.elements.q.value = 'leak';"
                                      "f.requestSubmit();"));
        break;
    case Asker::NewTabSwitch:
        evaluate(home, QStringLiteral("document.querySelector('.onion').click()"));
        break;
    case Asker::BlockedClick:
    case Asker::BlockedScript:
    case Asker::BlockedOther:
        home->load(QUrl(blocked));
        QTRY_VERIFY_WITH_TIMEOUT(shows(home, QStringLiteral("/blocked.html")), kLoadWait);
        if (asker == Asker::BlockedClick)
            QVERIFY(clickAsUser(home, QStringLiteral("#settings")));
        else if (asker == Asker::BlockedScript)
            evaluate(home, QStringLiteral("document.getElementById('settings').click()"));
        break;
    case Asker::CertificateClick:
    case Asker::CertificateScript:
        home->load(m_badSite.url());
        QTRY_VERIFY_WITH_TIMEOUT(showsExplanation(home) && shows(home, QStringLiteral("/cert-error.html")), kLoadWait);
        evaluate(home, QStringLiteral("document.getElementById('risk').open = true"));
        if (asker == Asker::CertificateClick)
            QVERIFY(clickAsUser(home, QStringLiteral("#proceed")));
        else
            evaluate(home, QStringLiteral("document.getElementById('proceed').click()"));
        break;
    case Asker::WebPage:
        QVERIFY(load(home, QUrl(page)));
        break;
    case Asker::Redirect:
        home->load(QUrl(m_server.url(QStringLiteral("site.test"), QStringLiteral("/jump"))));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.seen.contains(QStringLiteral("site.test /jump")), kLoadWait);
        QTRY_VERIFY_WITH_TIMEOUT(!home->page()->isLoading(), kLoadWait);
        asks.clear();
        break;
    case Asker::HandleOnBlocked:
    case Asker::HandleOnBlockedOneClick:
    case Asker::HandleOnCertificate:
    case Asker::OpenedBlockedClick:
    case Asker::OpenedCertificateClick: {
        const bool certificate = asker == Asker::HandleOnCertificate || asker == Asker::OpenedCertificateClick;
        QVERIFY(load(home, QUrl(page)));
        QTRY_VERIFY_WITH_TIMEOUT(documentComplete(home), kLoadWait);
        if (asker == Asker::HandleOnBlockedOneClick)
            QVERIFY(clickAsUser(home, QStringLiteral("#open")));
        else if (certificate)
            evaluate(home, QStringLiteral("window.w = window.open('%1')").arg(m_badSite.url().toString()));
        else
            evaluate(home, QStringLiteral("window.w = window.open('%1')").arg(blocked));
        QTRY_COMPARE_WITH_TIMEOUT(window.tabs()->count(), 2, kLoadWait);
        QWebEngineView* opened = viewAt(window, 1);
        QTRY_VERIFY_WITH_TIMEOUT(
            shows(opened, certificate ? QStringLiteral("/cert-error.html") : QStringLiteral("/blocked.html")),
            kLoadWait);
        if (asker == Asker::OpenedBlockedClick) {
            QVERIFY(clickAsUser(opened, QStringLiteral("#settings")));
        } else if (asker == Asker::OpenedCertificateClick) {
            evaluate(opened, QStringLiteral("document.getElementById('risk').open = true"));
            QVERIFY(clickAsUser(opened, QStringLiteral("#proceed")));
        }
        through = QStringLiteral("w");
        break;
    }
    case Asker::OpenerOfNewTab:
    case Asker::OpenerOfBlocked:
    case Asker::OpenerOfCertificate: {
        QVERIFY(load(home, QUrl(page)));
        QTRY_VERIFY_WITH_TIMEOUT(documentComplete(home), kLoadWait);
        evaluate(home, QStringLiteral("window.open('/popup')"));
        QTRY_COMPARE_WITH_TIMEOUT(window.tabs()->count(), 2, kLoadWait);
        asking = viewAt(window, 1);
        QTRY_COMPARE_WITH_TIMEOUT(asking->title(), QStringLiteral("popup"), kLoadWait);
        QString target = QStringLiteral("/newtab.html");
        if (asker == Asker::OpenerOfNewTab) {
            home->load(QUrl(QStringLiteral("qrc:/newtab.html")));
        } else if (asker == Asker::OpenerOfBlocked) {
            evaluate(home, QStringLiteral("location.href = '%1'").arg(blocked));
            target = QStringLiteral("/blocked.html");
        } else {
            evaluate(home, QStringLiteral("location.href = '%1'").arg(m_badSite.url().toString()));
            target = QStringLiteral("/cert-error.html");
        }
        QTRY_VERIFY_WITH_TIMEOUT(shows(home, target), kLoadWait);
        through = QStringLiteral("opener");
        break;
    }
    }

    if (!ran.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(effects(), ran, kLoadWait);
        settle();
        QCOMPARE(effects(), ran);
        return;
    }
    const QUrl explanation = viewAt(window, window.tabs()->count() > 1 && through == QLatin1String("w") ? 1 : 0)->url();
    QStringList quoted;
    for (const QString& ask : std::as_const(asks))
        quoted << QStringLiteral("'%1'").arg(ask.contains(QLatin1String("%1")) ? ask.arg(explanation.toString()) : ask);
    evaluate(asking, QStringLiteral("(function (asks) { var i = 0; (function next() {"
                                    "  if (i < asks.length) { try { %1.location = asks[i++]; } catch (e) {}"
                                    "    setTimeout(next, 100); return; }"
                                    "  window.asked = true; })(); })([%2])")
                         .arg(through, quoted.join(QLatin1Char(','))));
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(asking, QStringLiteral("window.asked === true")).toBool() || !effects().isEmpty(),
                             kLoadWait);
    // A command that got through shows within moments: a refused Onionize start, a tab, a request to a local server.
    static_cast<void>(QTest::qWaitFor([&] { return !effects().isEmpty(); }, kEffectWait));
    QCOMPARE(effects(), ran);
    // The handle and the opener no longer reach the tab they were made for.
    if (through == QLatin1String("w"))
        QVERIFY(evaluate(asking, QStringLiteral("window.w.closed")).toBool());
    if (through == QLatin1String("opener"))
        QVERIFY(evaluate(asking, QStringLiteral("window.opener === null")).toBool());
}

int main(int argc, char* argv[]) {
    return runEngineTest<TestInternalPages>(argc, argv);
}

#include "tst_internal_pages.moc"
