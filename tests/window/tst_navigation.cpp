// Navigation on a real engine (offscreen): the address-bar decision, the new-tab page's search form, the internal
// commands only internal pages may issue, the HTTPS-only upgrade and window requests. Web pages come from a small
// HTTP server on loopback, reached as site.test / search.test through the engine's host resolver rules.

#include "app/run_mode.h"
#include "i18n/ui_text.h"
#include "storage/settings.h"
#include "tests/support/dialog_watch.h"
#include "tests/support/engine_test.h"
#include "web/search.h"
#include "window/main_window.h"
#include "window/navigation.h"
#include "window/ruvo_page.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Upper bound in milliseconds for waits on page loads, search requests and script results.
constexpr int kLoadTimeout = 20000;

// Records the first line of every request (or "TLS" for a TLS handshake) and answers with a page by path.
class PageServer : public QObject {
public:
    // Every accepted connection gets its own readyRead handler, so answer() may run several times
    // for one socket as data arrives.
    explicit PageServer(QObject* parent = nullptr) : QObject(parent) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }
    // Binds to loopback on a port the system picks; port() and url() read it afterwards, so
    // listen() must have succeeded first.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& host, const QString& path) const {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(port()).arg(path);
    }
    // Pages are keyed by the exact request path, query included; any other path gets a small
    // default page titled "page".
    void setPage(const QString& path, const QString& html) { m_pages.insert(path, html.toUtf8()); }
    // A redirect for a path wins over a page stored for the same path.
    void setRedirect(const QString& path, const QString& location) { m_redirects.insert(path, location.toUtf8()); }
    QStringList lines() const { return m_lines; }
    // Compares whole request lines, e.g. "GET /find?q=cats%20and%20dogs HTTP/1.1", so the encoding
    // of the path is checked too.
    bool received(const QString& line) const { return m_lines.contains(line); }
    // The trailing blank in the match keeps "/target" from matching "/target2"; only GET requests
    // count.
    bool receivedPath(const QString& path) const {
        for (const QString& line : m_lines) {
            if (line.startsWith(QStringLiteral("GET ") + path + QLatin1Char(' ')))
                return true;
        }
        return false;
    }
    // Forgets only the recorded lines; pages and redirects stay set for later tests.
    void clear() { m_lines.clear(); }

private:
    void answer(QTcpSocket* socket) {
        // One answer per connection: the "answered" property stops later readyRead signals on the
        // same socket from answering again.
        if (socket->property("answered").toBool())
            return;
        // peek() leaves the byte unread, so a plain request still has its first line intact below.
        const QByteArray head = socket->peek(1);
        if (head.startsWith('\x16')) { // a TLS ClientHello: the browser asked for the https form
            m_lines << QStringLiteral("TLS");
            socket->setProperty("answered", true);
            socket->disconnectFromHost();
            return;
        }
        // An incomplete first line waits for the next readyRead.
        if (!socket->canReadLine())
            return;
        const QString line = QString::fromLatin1(socket->readLine()).trimmed();
        socket->setProperty("answered", true);
        // Favicon requests are served but not recorded, so they never show up in the lines tests
        // inspect.
        if (!line.contains(QLatin1String("/favicon.ico")))
            m_lines << line;
        // The path is the second blank-separated field, e.g. "/a?b=c" from "GET /a?b=c HTTP/1.1".
        const QString path = line.section(QLatin1Char(' '), 1, 1);
        if (m_redirects.contains(path)) {
            // The Location header carries the stored target as given, which may be a ruvo:
            // command; a zero length and Connection: close end the exchange.
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + m_redirects.value(path) +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        // Content-Length counts the UTF-8 bytes stored by setPage(), not characters.
        const QByteArray body = m_pages.value(path, QByteArrayLiteral("<title>page</title>page"));
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                      "Content-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, QByteArray> m_pages;
    QHash<QString, QByteArray> m_redirects;
    // Request lines in arrival order, with "TLS" standing for each handshake seen.
    QStringList m_lines;
};

// Yields nullptr for an index out of range or a tab that is not a QWebEngineView.
QWebEngineView* viewAt(MainWindow& window, int index) {
    return qobject_cast<QWebEngineView*>(window.tabs()->widget(index));
}

// Loads what is stored, then overrides three values and always selects the custom engine, so the
// template given here is what a normal window searches with; tests that never search pass an empty
// one.
void saveSettings(bool httpsOnly, bool blockPopups, const QString& searchTemplate) {
    Settings settings = Settings::defaults();
    SettingsStore store;
    store.load(settings);
    settings.httpsOnly = httpsOnly;
    settings.blockPopups = blockPopups;
    settings.searchEngine = QStringLiteral("custom");
    settings.searchTemplate = searchTemplate;
    store.save(settings);
}

// Lets deferred work (commands, window closing) run; each waits at most one event-loop turn.
void settle() {
    // Five turns leave room for work that itself defers further work.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The same function builds the expected URLs and is handed to addressBarTarget(), so the
// address-bar rows check which case is chosen, not how the text is encoded.
QUrl searchUrl(const QString& text) {
    return buildSearchUrl(QStringLiteral("https://search.test/?q=%s"), text);
}

} // namespace

// One server answers every test; it starts once in initTestCase() and its request log is cleared
// before each test.
class TestNavigation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void addressBarDecision_data();
    void addressBarDecision();
    void addressBarLoadsInCurrentTab();
    void searchCommandText_data();
    void searchCommandText();
    void newTabFormSearchesExactText_data();
    void newTabFormSearchesExactText();
    void webPagesCannotIssueCommands();
    void subFramesCannotIssueCommands();
    void redirectsCannotIssueCommands_data();
    void redirectsCannotIssueCommands();
    void httpsOnly_data();
    void httpsOnly();
    void windowOpenMakesNewCurrentTab();

private:
    PageServer m_server;
};

void TestNavigation::initTestCase() {
    QVERIFY(m_server.listen());
    // A private window searches with the override it was started with; a normal one with its settings.
    qputenv("RUVO_SEARCH", m_server.url(QStringLiteral("search.test"), QStringLiteral("/private?q=%s")).toUtf8());
    readSearchOverride();
    QVERIFY(!qEnvironmentVariableIsSet("RUVO_SEARCH"));
    QVERIFY(!searchOverride().isEmpty());
}

void TestNavigation::init() {
    // "script did not finish" fails a test here too, next to the engine's deletion warning.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted|script did not finish")));
    setUiLanguage(QStringLiteral("en"));
    // Settings are reset before every test because httpsOnly() and windowOpenMakesNewCurrentTab()
    // store their own; popups are blocked by default.
    saveSettings(false, true, m_server.url(QStringLiteral("search.test"), QStringLiteral("/find?q=%s")));
    m_server.clear();
}

void TestNavigation::addressBarDecision_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("httpsOnly");
    QTest::addColumn<QUrl>("target");
    const QUrl home(QStringLiteral("qrc:/newtab.html"));
    // Rows cover each outcome: an address (http added, or https when HTTPS-only is on), a search,
    // the new-tab page for about: input, and an empty QUrl meaning nothing is loaded.
    auto url = [](const char* text) {
        return QUrl(QString::fromLatin1(text));
    };
    QTest::newRow("domain") << "example.org" << false << url("http://example.org");
    QTest::newRow("https address") << "https://example.org/a?b=c" << false << url("https://example.org/a?b=c");
    QTest::newRow("IP address") << "192.0.2.7" << false << url("http://192.0.2.7");
    QTest::newRow("localhost") << "localhost" << false << url("http://localhost");
    QTest::newRow("host with port") << "example.org:8080" << false << url("http://example.org:8080");
    QTest::newRow("single word is a host") << "intranet" << false << url("http://intranet");
    QTest::newRow("surrounding blanks") << "  example.org  " << false << url("http://example.org");
    QTest::newRow("words with spaces are searched") << "cats and dogs" << false << searchUrl("cats and dogs");
    QTest::newRow("local file path is searched") << "/etc/hosts" << false << searchUrl("/etc/hosts");
    QTest::newRow("ftp host is searched") << "ftp.example.org" << false << searchUrl("ftp.example.org");
    QTest::newRow("http kept with HTTPS-only off") << "http://example.org/x" << false << url("http://example.org/x");
    QTest::newRow("http upgraded with HTTPS-only") << "http://example.org/x" << true << url("https://example.org/x");
    QTest::newRow("bare host upgraded with HTTPS-only") << "example.org" << true << url("https://example.org");
    QTest::newRow("about address opens the new-tab page") << "about:blank" << false << home;
    QTest::newRow("blank text does nothing") << "   " << false << QUrl();
}

void TestNavigation::addressBarDecision() {
    QFETCH(QString, typed);
    QFETCH(bool, httpsOnly);
    QFETCH(QUrl, target);
    // addressBarTarget() decides without a window, so the rows are checked directly.
    QCOMPARE(addressBarTarget(typed, httpsOnly, QUrl(QStringLiteral("qrc:/newtab.html")), searchUrl), target);
}

void TestNavigation::addressBarLoadsInCurrentTab() {
    MainWindow window(false, false);
    window.show();
    QLineEdit* addressBar = nullptr;
    const auto edits = window.findChildren<QLineEdit*>();
    for (QLineEdit* edit : edits) {
        // The address bar is the line edit that carries the search placeholder.
        if (edit->placeholderText() == uiText("search.placeholder"))
            addressBar = edit;
    }
    QVERIFY(addressBar);
    QWebEngineView* view = viewAt(window, 0);

    // Outer blanks are dropped and inner blanks sent as %20, giving the request line checked
    // below.
    addressBar->setText(QStringLiteral(" cats and dogs "));
    QTest::keyClick(addressBar, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(m_server.received(QStringLiteral("GET /find?q=cats%20and%20dogs HTTP/1.1")), kLoadTimeout);
    // Host and port without a scheme must load as an http address in the same tab, still leaving
    // one tab.
    addressBar->setText(QStringLiteral("site.test:%1/typed").arg(m_server.port()));
    QTest::keyClick(addressBar, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl(m_server.url(QStringLiteral("site.test"), QStringLiteral("/typed"))),
                              kLoadTimeout);
    QCOMPARE(window.tabs()->count(), 1);

    // The settings tab has no address: Enter there loads nothing.
    window.openSettingsTab();
    m_server.clear();
    addressBar->setText(QStringLiteral("site.test:%1/ignored").arg(m_server.port()));
    QTest::keyClick(addressBar, Qt::Key_Return);
    // Nothing here is awaited, so settle() gives a wrongly started load time to change the view's
    // URL before it is checked.
    settle();
    QCOMPARE(view->url(), QUrl(m_server.url(QStringLiteral("site.test"), QStringLiteral("/typed"))));
}

// Expected text is the first value of the exact key q: '+' and %20 become blanks, %2B a plus, %26
// an ampersand; a value of only blanks yields empty text, and a '%' without hex digits after it
// stays as written.
void TestNavigation::searchCommandText_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("text");
    QTest::newRow("form blanks and encoded ampersand") << "q=cats+%26+dogs"
                                                       << "cats & dogs";
    QTest::newRow("encoded plus") << "q=a%2Bb"
                                  << "a+b";
    QTest::newRow("after another key") << "lang=de&q=second"
                                       << "second";
    QTest::newRow("first q wins") << "q=first&q=second"
                                  << "first";
    QTest::newRow("key is case-sensitive") << "Q=upper"
                                           << "";
    QTest::newRow("longer key is not q") << "qq=1"
                                         << "";
    QTest::newRow("empty value") << "q="
                                 << "";
    QTest::newRow("only blanks") << "q=+%20+"
                                 << "";
    QTest::newRow("no query") << ""
                              << "";
    QTest::newRow("UTF-8") << "q=%E7%8C%AB" << QStringLiteral("猫");
    QTest::newRow("stray percent sign") << "q=100%"
                                        << "100%";
}

void TestNavigation::searchCommandText() {
    QFETCH(QString, query);
    QFETCH(QString, text);
    QUrl command(QStringLiteral("ruvo://search"));
    // The "no query" row leaves the URL with no query part at all rather than an empty one.
    if (!query.isEmpty())
        command.setQuery(query);
    QCOMPARE(RuvoPage::searchTextOf(command), text);
}

// Form text is searched as typed, trimmed of outer blanks: '&', '+', '=' and non-ASCII characters
// all reach the server percent-encoded as UTF-8.
void TestNavigation::newTabFormSearchesExactText_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("requestLine");
    QTest::newRow("ampersand stays in the text") << "cats & dogs"
                                                 << "GET /private?q=cats%20%26%20dogs HTTP/1.1";
    QTest::newRow("plus is searched as a plus") << "a+b"
                                                << "GET /private?q=a%2Bb HTTP/1.1";
    QTest::newRow("equals sign and blanks around") << "  x=1  "
                                                   << "GET /private?q=x%3D1 HTTP/1.1";
    QTest::newRow("non-ASCII text") << QStringLiteral("grüße 猫")
                                    << "GET /private?q=gr%C3%BC%C3%9Fe%20%E7%8C%AB HTTP/1.1";
}

void TestNavigation::newTabFormSearchesExactText() {
    QFETCH(QString, typed);
    QFETCH(QString, requestLine);
    // A private window, so the search uses the /private override set in initTestCase().
    MainWindow window(true, false);
    QWebEngineView* view = viewAt(window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("New Tab"), kLoadTimeout);
    // The title is parsed before the form exists: wait for the whole document.
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, QStringLiteral("document.readyState === 'complete'")).toBool(),
                             kLoadTimeout);
    // The text is percent-encoded here and decoded by decodeURIComponent in the page, so quotes or
    // backslashes in it cannot break the script; requestSubmit() fires the form's submit event as
    // a user's submission would.
    evaluate(
        view,
        QStringLiteral("var f = document.querySelector('form[action=\"ruvo://search\"]');"
                       "f.elements.q.value = %1; f.requestSubmit();")
            .arg(QStringLiteral("decodeURIComponent('%1')").arg(QString::fromLatin1(QUrl::toPercentEncoding(typed)))));
    // On failure the message lists every recorded request line, joined with '|'.
    QTRY_VERIFY2_WITH_TIMEOUT(m_server.received(requestLine), qPrintable(m_server.lines().join(QLatin1Char('|'))),
                              kLoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(view->url().host(), QStringLiteral("search.test"), kLoadTimeout);
    QCOMPARE(window.tabs()->count(), 1);
}

void TestNavigation::webPagesCannotIssueCommands() {
    // In a private window "onionize" would ask to open an Onionize window; a search would reach the test server.
    DialogWatch dialogs;
    MainWindow window(true, false);
    window.show();
    QWebEngineView* view = viewAt(window, 0);
    // Two links point at commands and a third at a plain page on the same server.
    m_server.setPage(QStringLiteral("/links"),
                     QStringLiteral("<title>links</title><a id=o href='ruvo://onionize'>o</a>"
                                    "<a id=s href='ruvo://search?q=leak'>s</a><a id=n href='/after'>n</a>"));
    view->load(QUrl(m_server.url(QStringLiteral("site.test"), QStringLiteral("/links"))));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("links"), kLoadTimeout);
    // The third click runs from a timer after the two command clicks, so once /after reaches the
    // server the earlier clicks have had their chance to act.
    evaluate(view, QStringLiteral("document.getElementById('o').click(); document.getElementById('s').click();"
                                  "setTimeout(function(){ document.getElementById('n').click(); }, 0);"));
    QTRY_VERIFY_WITH_TIMEOUT(m_server.receivedPath(QStringLiteral("/after")), kLoadTimeout);
    settle();
    QVERIFY(window.isVisible());
    QCOMPARE(dialogs.seen(), 0);
    QVERIFY(!m_server.receivedPath(QStringLiteral("/private?q=leak")));
}

void TestNavigation::subFramesCannotIssueCommands() {
    // Even inside an internal page, a frame is not the page: its "ruvo:" navigations are refused.
    DialogWatch dialogs;
    MainWindow window(true, false);
    window.show();
    QWebEngineView* view = viewAt(window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("New Tab"), kLoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, QStringLiteral("document.readyState === 'complete'")).toBool(),
                             kLoadTimeout);
    // Two frames load commands; the third, a plain srcdoc frame, sets a flag once it has loaded.
    evaluate(view, QStringLiteral("var a = document.createElement('iframe'); a.src = 'ruvo://onionize';"
                                  "document.body.appendChild(a);"
                                  "var b = document.createElement('iframe'); b.src = 'ruvo://search?q=leak';"
                                  "document.body.appendChild(b);"
                                  "var c = document.createElement('iframe'); c.srcdoc = 'done';"
                                  "c.onload = function(){ window.framesDone = true; };"
                                  "document.body.appendChild(c);"));
    // Not the title: the shell's language script may set that again at any time.
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, QStringLiteral("window.framesDone === true")).toBool(), kLoadTimeout);
    settle();
    QVERIFY(window.isVisible());
    QCOMPARE(dialogs.seen(), 0);
    // The top-level page must still be the plain new-tab page.
    QCOMPARE(view->url(), QUrl(QStringLiteral("qrc:/newtab.html")));
    QVERIFY(!m_server.receivedPath(QStringLiteral("/private?q=leak")));
}

void TestNavigation::redirectsCannotIssueCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("search") << "ruvo://search?q=leak";
    QTest::newRow("onionize") << "ruvo://onionize";
}

void TestNavigation::redirectsCannotIssueCommands() {
    // The new-tab page is still the page's address while the first web address loads; a server that answers with
    // a redirect to a command must not be taken for the internal page.
    QFETCH(QString, command);
    DialogWatch dialogs;
    MainWindow window(true, false);
    window.show();
    QWebEngineView* view = viewAt(window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("New Tab"), kLoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, QStringLiteral("document.readyState === 'complete'")).toBool(),
                             kLoadTimeout);
    // The redirect target is this row's command.
    m_server.setRedirect(QStringLiteral("/jump"), command);
    // The spy exists before the load, so its loadFinished cannot be missed.
    QSignalSpy loads(view, &QWebEngineView::loadFinished);
    view->load(QUrl(m_server.url(QStringLiteral("site.test"), QStringLiteral("/jump"))));
    QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), kLoadTimeout);
    // The server must have seen /jump itself, showing the redirect was actually served.
    QVERIFY(m_server.receivedPath(QStringLiteral("/jump")));
    settle();
    QVERIFY(window.isVisible());
    QCOMPARE(dialogs.seen(), 0);
    QVERIFY(!m_server.receivedPath(QStringLiteral("/private?q=leak")));
}

void TestNavigation::httpsOnly_data() {
    QTest::addColumn<bool>("httpsOnly");
    QTest::addColumn<bool>("followLink");
    QTest::addColumn<QString>("expected");
    // With HTTPS-only off the server sees a plain GET; with it on, only a TLS handshake, which it
    // drops, whether the address is loaded directly or reached by a link.
    QTest::newRow("off, loaded") << false << false << "GET /target HTTP/1.1";
    QTest::newRow("off, link") << false << true << "GET /target HTTP/1.1";
    QTest::newRow("on, loaded") << true << false << "TLS";
    QTest::newRow("on, link") << true << true << "TLS";
}

void TestNavigation::httpsOnly() {
    QFETCH(bool, httpsOnly);
    QFETCH(bool, followLink);
    QFETCH(QString, expected);
    // Nothing here searches, so an empty template is saved.
    saveSettings(httpsOnly, true, QString());
    MainWindow window(false, false);
    QWebEngineView* view = viewAt(window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("New Tab"), kLoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, QStringLiteral("document.readyState === 'complete'")).toBool(),
                             kLoadTimeout);
    const QString target = m_server.url(QStringLiteral("site.test"), QStringLiteral("/target"));
    const QString frame = m_server.url(QStringLiteral("site.test"), QStringLiteral("/frame"));
    if (followLink) {
        // The link sits on a page that also holds a plain-http frame; under HTTPS-only that frame is refused.
        view->setHtml(QStringLiteral("<body onload='document.title=\"framed\"'><title>start</title>"
                                     "<a id=a href='%1'>go</a><iframe src='%2'></iframe></body>")
                          .arg(target, frame));
        // Body onload waits for the frame, so once the title reads "framed" the frame request has
        // either been sent or refused.
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("framed"), kLoadTimeout);
        QCOMPARE(m_server.receivedPath(QStringLiteral("/frame")), !httpsOnly);
        evaluate(view, QStringLiteral("document.getElementById('a').click();"));
    } else {
        view->load(QUrl(target));
    }
    QTRY_VERIFY2_WITH_TIMEOUT(m_server.received(expected), qPrintable(m_server.lines().join(QLatin1Char('|'))),
                              kLoadTimeout);
    // The upgraded request is dropped at the server, yet the view's URL must show https with the
    // same path, and no plain request for /target may arrive.
    QTRY_COMPARE_WITH_TIMEOUT(view->url().scheme(), QLatin1String(httpsOnly ? "https" : "http"), kLoadTimeout);
    QCOMPARE(view->url().path(), QStringLiteral("/target"));
    QCOMPARE(m_server.receivedPath(QStringLiteral("/target")), !httpsOnly);
    // Whether by link or by load, the navigation stays in the one tab.
    QCOMPARE(window.tabs()->count(), 1);
}

void TestNavigation::windowOpenMakesNewCurrentTab() {
    // Popups are allowed here, unlike the default saved in init().
    saveSettings(false, false, QString());
    MainWindow window(false, false);
    m_server.setPage(QStringLiteral("/opener"),
                     QStringLiteral("<title>opener</title><script>window.open('/popup');</script>"));
    m_server.setPage(QStringLiteral("/popup"), QStringLiteral("<title>popup</title>"));
    viewAt(window, 0)->load(QUrl(m_server.url(QStringLiteral("site.test"), QStringLiteral("/opener"))));
    // The popup becomes a second tab and is made current, while the opener keeps its own page.
    QTRY_COMPARE_WITH_TIMEOUT(window.tabs()->count(), 2, kLoadTimeout);
    QCOMPARE(window.tabs()->currentIndex(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(viewAt(window, 1)->title(), QStringLiteral("popup"), kLoadTimeout);
    QCOMPARE(viewAt(window, 0)->title(), QStringLiteral("opener"));
}

int main(int argc, char* argv[]) {
    return runEngineTest<TestNavigation>(argc, argv);
}

#include "tst_navigation.moc"
