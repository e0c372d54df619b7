// Page tools on a real engine (offscreen): find counts, printing to PDF, the context menu on a link, an image, a
// selection and the page, full screen with Escape, and Escape stopping a load.

#include "i18n/ui_text.h"
#include "page_tools/find_bar.h"
#include "storage/settings.h"
#include "tests/support/engine_test.h"
#include "window/main_window.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolBar>
#include <QWebEngineFindTextResult>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Most engine waits in this file use this bound, so it can be tuned for slow machines in one
// place.
constexpr int kLoadTimeout = kEngineTimeout;
// Pages stand in for web sites; their origin is a name that never resolves here.
const QUrl kSite(QStringLiteral("https://site.test/"));

// Yields null if the current tab's widget is not a web view; the tests dereference the result
// straight away, so they rely on tabs holding views directly.
QWebEngineView* currentView(MainWindow& window) {
    return qobject_cast<QWebEngineView*>(window.tabs()->currentWidget());
}

// Shows `html` in the window's first tab and waits until its title says it has loaded.
QWebEngineView* showPage(MainWindow& window, const QString& html) {
    // setHtml loads asynchronously; the page's title only becomes "ready" once the document has
    // been parsed. That is why the title element is put in front of the caller's markup. The kSite
    // base URL makes relative links resolve against that origin.
    QWebEngineView* view = currentView(window);
    view->setHtml(QStringLiteral("<title>ready</title>") + html, kSite);
    if (!QTest::qWaitFor([&] { return view->title() == QLatin1String("ready"); }, kLoadTimeout))
        qWarning("page did not load");
    return view;
}

// Separators are left out, so index 0 and the last two indexes in the result are real entries;
// contextMenu relies on this.
QStringList actionTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    return texts;
}

// The label's text is exactly what the find bar shows, such as "2 of 7", the "find.none" text, or
// empty once the bar has closed.
QString findCount(MainWindow& window) {
    return window.findChild<QLabel*>(QStringLiteral("findCount"))->text();
}

// Print to PDF writes its files into this folder, so the PDF check reads them back from here.
QString downloadFolder(MainWindow& window) {
    return window.settings().downloadDir;
}

} // namespace

// Each test builds its own MainWindow on the stack, so no window, tab or find state carries over
// from one test to the next.
class TestPageTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void findCounts();
    void printToPdfNeverOverwrites();
    void contextMenu_data();
    void contextMenu();
    void pageFullScreenAndEscape();
    void windowFullScreenAndEscape();
    void escapeStopsLoading();
    void escapeReachesThePageOtherwise();
};

// Any warning matching these texts fails the running test, so a helper that only warns on a
// timeout ("did not load" from showPage, "script did not finish") still fails instead of letting
// the test go on against a page that never settled. English is set so that uiText values and the
// literal counts below match.
void TestPageTools::init() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted|script did not finish|did not load")));
    setUiLanguage(QStringLiteral("en"));
}

void TestPageTools::findCounts() {
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWebEngineView* view = showPage(
        window, QStringLiteral("<p>kiwi</p><p>apple pear apple</p><p>apple apple</p><p>plum apple apple apple</p>"));
    // Until the page is laid out the engine finds nothing in it.
    const auto matchesNow = [view] {
        // -1 marks "no answer yet", so the wait can tell a missing callback apart from a real
        // count of zero.
        int matches = -1;
        view->findText(QStringLiteral("kiwi"), {},
                       [&](const QWebEngineFindTextResult& result) { matches = result.numberOfMatches(); });
        if (!QTest::qWaitFor([&] { return matches >= 0; }, kLoadTimeout))
            qWarning("find did not finish");
        return matches;
    };
    // Retried until the engine reports the single "kiwi". Only after that does the page respond to
    // searches, so the counts checked later are not flaky.
    QTRY_COMPARE_WITH_TIMEOUT(matchesNow(), 1, kLoadTimeout);
    // An empty search ends the probe's search, so the find bar starts its own search from scratch.
    view->findText(QString());
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+F")));
    auto* bar = window.findChild<FindBar*>(QStringLiteral("findBar"));
    QVERIFY(bar->isVisible());
    // Pasted in one go; typed letters would each start a search of their own.
    bar->field()->setText(QStringLiteral("apple"));
    // "apple" occurs 2 + 2 + 3 = 7 times, and the first match is active right away, so the label
    // reads "1 of 7".
    QTRY_COMPARE_WITH_TIMEOUT(findCount(window), QStringLiteral("1 of 7"), kLoadTimeout);
    // Return moves to the next match (2, then 3), and the previous button steps back to 2, so the
    // count follows the active match in both directions.
    QTest::keyClick(bar->field(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(findCount(window), QStringLiteral("2 of 7"), kLoadTimeout);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(findCount(window), QStringLiteral("3 of 7"), kLoadTimeout);
    bar->findChild<QPushButton*>(QStringLiteral("findPrevBtn"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(findCount(window), QStringLiteral("2 of 7"), kLoadTimeout);
    // The field now holds "applex", which occurs nowhere, so the label switches to the no-match
    // text.
    QTest::keyClicks(bar->field(), QStringLiteral("x"));
    QTRY_COMPARE_WITH_TIMEOUT(findCount(window), uiText("find.none"), kLoadTimeout);

    // Escape closes the bar, which forgets the count; while it slides closed, typing searches nothing.
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    // The bar is still visible while it animates closed, and this property marks that phase; the
    // count is already cleared at this point.
    QVERIFY(bar->property("motionHiding").toBool());
    QVERIFY(findCount(window).isEmpty());
    QTest::keyClicks(bar->field(), QStringLiteral("z"));
    QTRY_VERIFY(bar->isHidden());
    // Gives a search started by the typed "z" time to report. A count that is still empty proves
    // that typing during the close searched nothing.
    QTest::qWait(200);
    QVERIFY(findCount(window).isEmpty());
}

void TestPageTools::printToPdfNeverOverwrites() {
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QDir folder(downloadFolder(window));
    // The two headings carry different numbers, so each PDF's text can be matched to the page it
    // came from.
    showPage(window, QStringLiteral("<h1>First printed page 4711</h1>"));
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+P")));
    auto* list = window.findChild<QListWidget*>(QStringLiteral("downloadList"));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, kLoadTimeout);
    // The first print gets the plain name, and its download entry shows the finished state.
    QCOMPARE(list->item(0)->text(), QStringLiteral("ruvo-print.pdf · ") + uiText("dl.done"));

    // The new tab becomes the current one, so showPage and the second Ctrl+P act on it and not on
    // the first page.
    window.openInNewTab(QUrl());
    showPage(window, QStringLiteral("<h1>Second printed page 4712</h1>"));
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+P")));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2, kLoadTimeout);
    // The second print gets " (1)" added to its name instead of replacing the first file.
    QCOMPARE(list->item(1)->text(), QStringLiteral("ruvo-print (1).pdf · ") + uiText("dl.done"));

    // This runs the external pdftotext tool, with "-" sending the text to standard output. If the
    // tool is missing or fails, the output is empty and the checks below fail.
    const auto pdfText = [&](const QString& name) {
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), {folder.filePath(name), QStringLiteral("-")});
        pdftotext.waitForFinished(30000);
        return QString::fromUtf8(pdftotext.readAllStandardOutput());
    };
    QVERIFY2(pdfText(QStringLiteral("ruvo-print.pdf")).contains(QStringLiteral("First printed page 4711")),
             "the first print is kept");
    QVERIFY(pdfText(QStringLiteral("ruvo-print (1).pdf")).contains(QStringLiteral("Second printed page 4712")));
}

// selector is the element to right-click, selectFirst selects the text before the click,
// linkEntries says whether the link entries must head the menu, and engineAction is a page action
// the menu must contain. It is stored as an int so the column needs no enum metatype.
void TestPageTools::contextMenu_data() {
    QTest::addColumn<QString>("selector");
    QTest::addColumn<bool>("selectFirst");
    QTest::addColumn<bool>("linkEntries");
    QTest::addColumn<int>("engineAction");
    QTest::newRow("link") << "#link" << false << true << int(QWebEnginePage::CopyLinkToClipboard);
    QTest::newRow("image") << "#image" << false << false << int(QWebEnginePage::CopyImageToClipboard);
    QTest::newRow("selection") << "#text" << true << false << int(QWebEnginePage::Copy);
    QTest::newRow("page") << "#empty" << false << false << int(QWebEnginePage::Reload);
}

void TestPageTools::contextMenu() {
    QFETCH(QString, selector);
    QFETCH(bool, selectFirst);
    QFETCH(bool, linkEntries);
    QFETCH(int, engineAction);
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // A tiny red square as the image, so that nothing is fetched.
    QWebEngineView* view = showPage(
        window, QStringLiteral("<a id=link href='https://site.test/next'>a link to follow</a>"
                               "<p><img id=image width=80 height=80 src='data:image/png;base64,iVBORw0KGgoAAAANSUhE"
                               "UgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='></p>"
                               "<p id=text>some words to select</p><div id=empty style='height:200px'></div>"));
    // The selection is made by script before the right-click, so the engine reports a selection
    // context rather than a plain page.
    if (selectFirst)
        evaluate(view, QStringLiteral("getSelection().selectAllChildren(document.getElementById('text'))"));
    const QPoint at = centreOf(view, selector);
    // A null point is treated as "element not found", and the test stops before clicking anywhere.
    QVERIFY(!at.isNull());
    // The view's focus proxy is the widget that takes input events, so the click goes there rather
    // than to the view.
    QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, at);
    QMenu* menu = nullptr;
    // The menu appears only after the engine has reported the context, so the active popup is
    // polled for.
    QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())), kLoadTimeout);
    const QStringList texts = actionTexts(menu);

    // Comparing the equality with linkEntries checks both cases: the link entries must lead on a
    // link and must be absent everywhere else.
    QCOMPARE(texts.mid(0, 2) == QStringList({uiText("open.link"), uiText("copy.link")}), linkEntries);
    // Every kind of menu ends with Back and Reload.
    QCOMPARE(texts.mid(texts.size() - 2), QStringList({uiText("back"), uiText("reload")}));
    // The engine's own action object must be in the menu. On failure the message lists the menu
    // texts joined by "|".
    QVERIFY2(menu->actions().contains(view->pageAction(QWebEnginePage::WebAction(engineAction))),
             qPrintable(texts.join(QLatin1Char('|'))));
    if (linkEntries) {
        // The first entry is "open link". It adds a second tab, makes it current and loads the
        // link's target.
        menu->actions().constFirst()->trigger();
        QCOMPARE(window.tabs()->count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(currentView(window)->url(), QUrl(QStringLiteral("https://site.test/next")),
                                  kLoadTimeout);
    }
    // Closing the popup here keeps it from outliving the window when the test returns.
    menu->close();
}

void TestPageTools::pageFullScreenAndEscape() {
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWebEngineView* view =
        showPage(window, QStringLiteral("<button id=go style='width:200px;height:80px' "
                                        "onclick='document.documentElement.requestFullscreen()'>full screen</button>"));
    // The first toolbar found stands for the window's chrome, and it must be visible before full
    // screen starts.
    auto* toolbar = window.findChild<QToolBar*>();
    QVERIFY(toolbar->isVisible());
    // A real click: the page may only ask for full screen while the user acts.
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, centreOf(view, QStringLiteral("#go")));
    // The page's request makes the window itself go full screen, which also hides the toolbar and
    // the tab bar.
    QTRY_VERIFY_WITH_TIMEOUT(window.isFullScreen(), kLoadTimeout);
    QVERIFY(!toolbar->isVisible());
    QVERIFY(!window.tabs()->tabBar()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, QStringLiteral("document.fullscreenElement !== null")).toBool(),
                             kLoadTimeout);

    // The page has the focus, as it does after the click.
    QTest::keyClick(view->focusProxy(), Qt::Key_Escape);
    // The window leaves full screen at once, as the checks made without waiting show. The page's
    // own full-screen state ends later, so that check is polled.
    QVERIFY(!window.isFullScreen());
    QVERIFY(toolbar->isVisible());
    QVERIFY(window.tabs()->tabBar()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, QStringLiteral("document.fullscreenElement === null")).toBool(),
                             kLoadTimeout);
}

void TestPageTools::windowFullScreenAndEscape() {
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // F11 toggles full screen: on, off, then on again, so the Escape steps below start from full
    // screen.
    QTest::keyClick(&window, Qt::Key_F11);
    QVERIFY(window.isFullScreen());
    QTest::keyClick(&window, Qt::Key_F11);
    QVERIFY(!window.isFullScreen());
    QTest::keyClick(&window, Qt::Key_F11);
    QVERIFY(window.isFullScreen());
    // Full screen goes first; the find bar is closed by the next Escape.
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+F")));
    auto* bar = window.findChild<FindBar*>(QStringLiteral("findBar"));
    QVERIFY(bar->isOpen());
    // The first Escape only leaves full screen and leaves the find bar open; the second closes the
    // bar.
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.isFullScreen());
    QVERIFY(bar->isOpen());
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!bar->isOpen());
}

void TestPageTools::escapeStopsLoading() {
    // A server that takes the connection and never answers keeps the page loading.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Accepted sockets are kept and never read or written, so the request stays open with no
    // reply. Sockets from nextPendingConnection are children of the server and are deleted with
    // it.
    QList<QTcpSocket*> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held << socket;
    });
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWebEngineView* view = currentView(window);
    // This property is present while a load is running. Waiting for the start page to finish makes
    // the property's later presence belong to the slow load alone.
    QTRY_VERIFY_WITH_TIMEOUT(!view->property("ruvoProgress").isValid(), kLoadTimeout);
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    view->load(QUrl(QStringLiteral("http://slow.test:%1/").arg(silent.serverPort())));
    // Once the server has taken a connection, the load is certainly waiting on a reply.
    QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), kLoadTimeout);
    QVERIFY(view->property("ruvoProgress").isValid());
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLoadTimeout);
    // The stopped load finishes exactly once, and it reports failure.
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(!view->property("ruvoProgress").isValid());
}

// Escape only ends the window's own states (full screen, an open find bar, a running load). None
// of them applies here, so the key must reach the page's keydown handler.
void TestPageTools::escapeReachesThePageOtherwise() {
    // With nothing of the window's own to end, a page's own use of Escape (closing its dialog) still works.
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWebEngineView* view = showPage(
        window, QStringLiteral("<input id=field style='width:300px'><script>document.addEventListener('keydown',"
                               "function (e) { if (e.key === 'Escape') document.title = 'page saw Escape'; });"
                               "</script>"));
    // The view's focus proxy must hold focus before script focus on the input counts, so that the
    // key is delivered into the page.
    view->setFocus();
    QTRY_VERIFY(view->focusProxy()->hasFocus());
    evaluate(view, QStringLiteral("document.getElementById('field').focus()"));
    QTest::keyClick(view->focusProxy(), Qt::Key_Escape);
    // The title change is the page's proof that its handler saw Escape.
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("page saw Escape"), kLoadTimeout);
}

int main(int argc, char* argv[]) {
    return runEngineTest<TestPageTools>(argc, argv);
}

#include "tst_page_tools.moc"
