// The main window on a real engine (offscreen): its three modes, tab rules, shortcuts, zoom, language refresh and
// the order in which it tears down pages and profiles.

#include "app/run_mode.h"
#include "i18n/ui_text.h"
#include "storage/settings.h"
#include "window/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QUrlQuery>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Upper bound in milliseconds for every wait that depends on the engine loading a page; the plain
// QTRY macros elsewhere keep QtTest's default of five seconds.
constexpr int kLoadTimeout = 20000;

// Matches on the translated tooltip, so it depends on the language init() sets; returns the first
// match in findChildren order, or nullptr when no button carries that text.
QAbstractButton* buttonWithTip(QWidget* window, const char* key) {
    const auto buttons = window->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        if (button->toolTip() == uiText(key))
            return button;
    }
    return nullptr;
}

// Yields nullptr when the index is out of range or the tab's widget is not a QWebEngineView, so it
// is used only where a web page is expected.
QWebEngineView* viewAt(MainWindow& window, int index) {
    return qobject_cast<QWebEngineView*>(window.tabs()->widget(index));
}

// Gives a page that needs no network and whose title is exactly the given text, e.g. "Second"
// becomes data:text/html,<title>Second</title>page; the text goes in unescaped, so only plain
// words are passed.
QUrl titledPage(const QString& title) {
    return QUrl(QStringLiteral("data:text/html,<title>%1</title>page").arg(title));
}

} // namespace

// Each test builds its own MainWindow and lets it die by the end of the function, so no window
// carries over between tests; stored settings and the UI language do carry over, which is what
// initTestCase() and init() pin down.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void windowModes_data();
    void windowModes();
    void closingTheLastTab_data();
    void closingTheLastTab();
    void tabTitles();
    void ctrlTabWraps();
    void zoomClampsAndLabels();
    void findBarSlides();
    void newTabPageSearch();
    void onlyInternalPagesToggleOnionize();
    void settingsTabIsUnique();
    void languageChangeRetitlesNewTabs();
    void teardownDeletesPagesFirst();
};

// Loading first keeps whatever else is already stored; only the fields below change before saving,
// and the windows built later in the run are expected to read them.
void TestMainWindow::initTestCase() {
    // The star and bookmarks buttons only exist for users who turned bookmarks on.
    Settings settings = Settings::defaults();
    SettingsStore store;
    store.load(settings);
    settings.bookmarksEnabled = true;
    // Searches go to a name that resolves nowhere: nothing leaves the machine.
    settings.searchTemplate = QStringLiteral("http://search.test:9/find?q=%s");
    settings.searchEngine = QStringLiteral("custom");
    store.save(settings);
}

void TestMainWindow::init() {
    // QtTest clears failOnWarning after each test function, so it is armed again here; an engine
    // warning about an object "still not deleted" then fails the running test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted")));
    // languageChangeRetitlesNewTabs() switches to German and French, while other tests compare
    // against uiText() and literal English titles.
    setUiLanguage(QStringLiteral("en"));
}

// One row per mode: (anon, tor) = (false, false) is the normal window, (true, false) private and
// (true, true) Onionize; only the normal row shows the vault buttons, and only Onionize shows the
// status line, a checked onion button and the #onion home page.
void TestMainWindow::windowModes_data() {
    QTest::addColumn<bool>("anon");
    QTest::addColumn<bool>("tor");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<bool>("vaultButtons");
    QTest::addColumn<QString>("onionText");
    QTest::addColumn<bool>("onionChecked");
    QTest::addColumn<QUrl>("firstUrl");
    QTest::addColumn<bool>("statusLine");

    const QUrl home(QStringLiteral("qrc:/newtab.html"));
    const QUrl onionHome(QStringLiteral("qrc:/newtab.html#onion"));
    QTest::newRow("normal") << false << false << uiText("app.name") << QString() << true << uiText("onionize") << false
                            << home << false;
    // Without Tor nothing may say Onion or Onionize: not the title, the button or the new-tab page's switch.
    QTest::newRow("private") << true << false << uiText("app.private") << uiText("anon.banner") << false
                             << uiText("anon.private") << false << home << false;
    QTest::newRow("onionize") << true << true << uiText("app.anon") << uiText("anon.banner.tor") << false
                              << uiText("onion.on") << true << onionHome << true;
}

void TestMainWindow::windowModes() {
    QFETCH(bool, anon);
    QFETCH(bool, tor);
    QFETCH(QString, title);
    QFETCH(QString, banner);
    QFETCH(bool, vaultButtons);
    QFETCH(QString, onionText);
    QFETCH(bool, onionChecked);
    QFETCH(QUrl, firstUrl);
    QFETCH(bool, statusLine);
    MainWindow window(anon, tor);
    window.show();

    // A new window holds exactly one tab, which then loads the mode's home page.
    QCOMPARE(window.tabs()->count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(viewAt(window, 0)->url(), firstUrl, kLoadTimeout);
    // endsWith because a page title, once present, is put in front of the application's name.
    QVERIFY(window.windowTitle().endsWith(title));

    auto* bannerLabel = window.findChild<QLabel*>(QStringLiteral("anonBanner"));
    // The banner label does not exist in the normal window; mapping null to an empty string lets
    // that row's empty banner compare equal.
    QCOMPARE(bannerLabel ? bannerLabel->text() : QString(), banner);
    // All three buttons must exist in every mode and only their visibility differs; QVERIFY2 names
    // the missing key on failure.
    for (const char* key : {"settings.passwords", "bookmark.page", "bookmarks"}) {
        QAbstractButton* button = buttonWithTip(&window, key);
        QVERIFY2(button, key);
        QCOMPARE(button->isVisibleTo(&window), vaultButtons);
    }
    // The extension button exists but stays hidden in every mode, while the settings button is
    // always shown.
    QVERIFY(!buttonWithTip(&window, "ext.button")->isVisibleTo(&window));
    QVERIFY(buttonWithTip(&window, "settings")->isVisibleTo(&window));

    // The status line is found by its text: any label visible within the window that shows the
    // "torbar.checking" text counts.
    bool statusShown = false;
    const auto labels = window.findChildren<QLabel*>();
    for (QLabel* label : labels)
        statusShown |= label->isVisibleTo(&window) && label->text() == uiText("torbar.checking");
    QCOMPARE(statusShown, statusLine);

    auto* onion = window.findChild<QAbstractButton*>(QStringLiteral("onionBtn"));
    QCOMPARE(onion->isChecked(), onionChecked);
    // Polled rather than read once, since the text may be set after construction.
    QTRY_COMPARE(onion->text(), onionText);
    if (anon) {
        // A private window's button shows its route (the normal window's would start an Onionize window).
        onion->click();
        QCOMPARE(onion->isChecked(), onionChecked);
    }
    if (!tor)
        QVERIFY(!window.windowTitle().contains(QLatin1String("Onion")));
}

// Each mode expects its own home page once the last tab has been closed.
void TestMainWindow::closingTheLastTab_data() {
    QTest::addColumn<bool>("anon");
    QTest::addColumn<bool>("tor");
    QTest::addColumn<QUrl>("home");
    QTest::newRow("normal") << false << false << QUrl(QStringLiteral("qrc:/newtab.html"));
    QTest::newRow("private") << true << false << QUrl(QStringLiteral("qrc:/newtab.html"));
    QTest::newRow("onionize") << true << true << QUrl(QStringLiteral("qrc:/newtab.html#onion"));
}

void TestMainWindow::closingTheLastTab() {
    QFETCH(bool, anon);
    QFETCH(bool, tor);
    QFETCH(QUrl, home);
    MainWindow window(anon, tor);
    window.openInNewTab(titledPage(QStringLiteral("Second")));
    QCOMPARE(window.tabs()->count(), 2);
    // Indices 5 and -1 name no tab and must be ignored, leaving both tabs.
    window.closeTab(5);
    window.closeTab(-1);
    QCOMPARE(window.tabs()->count(), 2);
    // After the first close the remaining tab is index 0 again; closing it too must not empty the
    // window but leave one fresh tab on the mode's home page.
    window.closeTab(0);
    window.closeTab(0);
    QCOMPARE(window.tabs()->count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(viewAt(window, 0)->url(), home, kLoadTimeout);
}

void TestMainWindow::tabTitles() {
    MainWindow window(false, false);
    // The window starts with one tab, so this one is index 1.
    QWebEngineView* view = window.newTab();
    const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz1234");
    view->load(titledPage(thirty));
    // A 30-character title is cut to its first 24 characters for the tab
    // ("abcdefghijklmnopqrstuvwx"), while the window title below keeps all 30.
    QTRY_COMPARE_WITH_TIMEOUT(window.tabs()->tabText(1), thirty.left(24), kLoadTimeout);
    QCOMPARE(window.windowTitle(), thirty + QStringLiteral(" · ") + uiText("app.name"));

    window.newTab();
    // A tab that has loaded nothing yet is named with the "newtab" text.
    QCOMPARE(window.tabs()->tabText(2), uiText("newtab"));
}

void TestMainWindow::ctrlTabWraps() {
    MainWindow window(false, false);
    // Two more tabs make three, and the newest (index 2) is current.
    window.newTab();
    window.newTab();
    window.show();
    // Window-wide shortcuts only fire while the window is active, hence the wait before any key
    // press.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.tabs()->currentIndex(), 2);
    // Ctrl+Tab from the last tab wraps to 0; Ctrl+Shift+Tab from 0 wraps back to 2, then steps
    // down to 1.
    QTest::keyClick(&window, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(window.tabs()->currentIndex(), 0);
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Shift+Tab")));
    QCOMPARE(window.tabs()->currentIndex(), 2);
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Shift+Tab")));
    QCOMPARE(window.tabs()->currentIndex(), 1);
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+W")));
    QCOMPARE(window.tabs()->count(), 2);
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+T")));
    QCOMPARE(window.tabs()->count(), 3);
}

void TestMainWindow::zoomClampsAndLabels() {
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The label is found by its starting text; if several labels showed "100%" the last one found
    // would be used.
    QLabel* label = nullptr;
    const auto labels = window.findChildren<QLabel*>();
    for (QLabel* l : labels) {
        if (l->text() == QLatin1String("100%"))
            label = l;
    }
    QCOMPARE(label->text(), QStringLiteral("100%"));

    // At 0.1 per step, seven presses would go below 50%, so the factor must stop at the 0.5 floor.
    for (int i = 0; i < 7; ++i)
        QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+-")));
    QCOMPARE(viewAt(window, 0)->zoomFactor(), 0.5);
    QCOMPARE(label->text(), QStringLiteral("50%"));
    // One step up from 0.5 gives 0.6, shown as "60%".
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+=")));
    QCOMPARE(label->text(), QStringLiteral("60%"));
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+0")));
    QCOMPARE(label->text(), QStringLiteral("100%"));
    // Twenty-five steps of 0.1 from 1.0 would reach 3.5; the factor must stop at the 3.0 ceiling.
    for (int i = 0; i < 25; ++i)
        window.zoomBy(0.1);
    QCOMPARE(viewAt(window, 0)->zoomFactor(), 3.0);
    QCOMPARE(label->text(), QStringLiteral("300%"));

    // Zoom belongs to the tab: a new tab starts at 100%, and switching back shows 300% again.
    window.newTab();
    QCOMPARE(label->text(), QStringLiteral("100%"));
    window.tabs()->setCurrentIndex(0);
    QCOMPARE(label->text(), QStringLiteral("300%"));
    // The settings tab shows 100%, and zooming while it is current must leave tab 0 at 3.0.
    window.openSettingsTab();
    QCOMPARE(label->text(), QStringLiteral("100%"));
    window.zoomBy(0.1);
    QCOMPARE(viewAt(window, 0)->zoomFactor(), 3.0);
}

void TestMainWindow::findBarSlides() {
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* bar = window.findChild<QWidget*>(QStringLiteral("findBar"));
    // The bar starts hidden; Ctrl+F shows it at once, and its maximum height returns to
    // QWIDGETSIZE_MAX when the slide-in ends.
    QVERIFY(bar->isHidden());
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+F")));
    QVERIFY(bar->isVisible());
    QTRY_COMPARE(bar->maximumHeight(), QWIDGETSIZE_MAX);
    QVERIFY(bar->height() > 0);
    // Escape starts the slide-out, marked by the motionHiding property; once the bar is hidden the
    // property is cleared and the height limit lifted again, so the next opening starts from the
    // same state.
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(bar->property("motionHiding").toBool());
    QTRY_VERIFY(bar->isHidden());
    QCOMPARE(bar->property("motionHiding").toBool(), false);
    QCOMPARE(bar->maximumHeight(), QWIDGETSIZE_MAX);
}

void TestMainWindow::newTabPageSearch() {
    // The page's form navigates to ruvo://search, which the shell answers with the search template; the engine
    // never loads the ruvo: URL itself.
    MainWindow window(false, false);
    // The first tab is the new-tab page; its title reads "New Tab" once it has loaded.
    QWebEngineView* view = viewAt(window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("New Tab"), kLoadTimeout);
    // The title is parsed before the form exists: submit once the document is there.
    view->page()->runJavaScript(
        QStringLiteral("function go() { document.querySelector('input[name=q]').value = 'a+b c';"
                       "  document.querySelector('form').submit(); }"
                       "if (document.readyState === 'loading')"
                       "  document.addEventListener('DOMContentLoaded', go);"
                       "else go();"));
    // The search host comes from the template saved in initTestCase(); nothing has to answer
    // there, as only the view's URL is read.
    QTRY_COMPARE_WITH_TIMEOUT(view->url().host(), QStringLiteral("search.test"), kLoadTimeout);
    // "a+b c" must come back exactly: the plus stays a plus and the blank stays a blank.
    QCOMPARE(QUrlQuery(view->url()).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("a+b c"));
}

void TestMainWindow::onlyInternalPagesToggleOnionize() {
    // In an Onionize window the toggle closes the window. A page that sets the command as its title must not. (Without
    // a Tor the window sends nothing, but data: pages never leave it.)
    MainWindow window(true, true);
    window.show();
    QWebEngineView* view = viewAt(window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("New Tab"), kLoadTimeout);
    // The spy keeps every titleChanged, so the wait succeeds even if the title changes again
    // before it is checked.
    QSignalSpy titles(view, &QWebEngineView::titleChanged);
    view->load(titledPage(QStringLiteral("ruvo-onion-toggle-1")));
    QTRY_VERIFY_WITH_TIMEOUT(titles.contains(QVariantList{QStringLiteral("ruvo-onion-toggle-1")}), kLoadTimeout);
    for (int i = 0; i < 3; ++i) // the toggle and the close each wait one event-loop turn
        QCoreApplication::processEvents();
    QVERIFY(window.isVisible());
    // The command title must not reach the tab text either.
    QVERIFY(!window.tabs()->tabText(0).startsWith(QLatin1String("ruvo-onion-toggle")));

    // The new-tab page's own switch does it, once the page has finished loading (its title comes earlier).
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    view->load(QUrl(QStringLiteral("qrc:/newtab.html#onion")));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("New Tab"), kLoadTimeout);
    // Clicking the page's own onion switch must hide the window, unlike the title above.
    view->page()->runJavaScript(QStringLiteral("document.querySelector('.onion').click();"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kLoadTimeout);
}

void TestMainWindow::settingsTabIsUnique() {
    MainWindow window(false, false);
    window.newTab();
    // With the starting tab and the one just added, the settings tab opens third, at index 2.
    window.openSettingsTab();
    QCOMPARE(window.tabs()->count(), 3);
    QCOMPARE(window.tabs()->tabText(2), uiText("settings"));
    // After the move the settings tab must be found where it is now, index 1, not where it was
    // opened.
    window.tabs()->tabBar()->moveTab(2, 1);
    QWidget* settingsPage = window.tabs()->widget(1);
    QCOMPARE(settingsPage->objectName(), QStringLiteral("settingsPage"));

    window.tabs()->setCurrentIndex(0);
    // A second request must not add a tab but make the existing one current.
    window.openSettingsTab();
    QCOMPARE(window.tabs()->count(), 3);
    QCOMPARE(window.tabs()->currentIndex(), 1);

    // A reload puts a fresh page at the same place and keeps another current tab current.
    window.tabs()->setCurrentIndex(2);
    QWidget* current = window.tabs()->currentWidget();
    window.reloadSettingsTab();
    QCOMPARE(window.tabs()->count(), 3);
    QCOMPARE(window.tabs()->widget(1)->objectName(), QStringLiteral("settingsPage"));
    // A different widget at index 1 shows that the old page was replaced, not reused.
    QVERIFY(window.tabs()->widget(1) != settingsPage);
    QCOMPARE(window.tabs()->currentWidget(), current);

    // The settings tab closes like any other, and no replacement tab appears.
    window.closeTab(1);
    QCOMPARE(window.tabs()->count(), 2);
}

void TestMainWindow::languageChangeRetitlesNewTabs() {
    MainWindow window(false, false);
    // Tab 0 is the new-tab page; its document title is whatever the page itself sets.
    QWebEngineView* home = viewAt(window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(home->title(), QStringLiteral("New Tab"), kLoadTimeout);
    window.openInNewTab(titledPage(QStringLiteral("Hello page")));
    QTRY_COMPARE_WITH_TIMEOUT(window.tabs()->tabText(1), QStringLiteral("Hello page"), kLoadTimeout);

    setUiLanguage(QStringLiteral("de"));
    // retranslate() renames the new-tab tab at once; the page's document title follows later,
    // hence the polled check.
    window.retranslate();
    QCOMPARE(window.tabs()->tabText(0), QStringLiteral("Neuer Tab"));
    // The page follows through its own language entry point.
    QTRY_COMPARE_WITH_TIMEOUT(home->title(), QStringLiteral("Neuer Tab"), kLoadTimeout);

    setUiLanguage(QStringLiteral("fr"));
    window.retranslate();
    QCOMPARE(window.tabs()->tabText(0), uiText("newtab"));
    // A web page's own title is kept unchanged through a language change.
    QCOMPARE(window.tabs()->tabText(1), QStringLiteral("Hello page"));
    QCOMPARE(window.windowTitle().endsWith(uiText("app.name")), true);
    QTRY_COMPARE_WITH_TIMEOUT(home->title(), QStringLiteral("Nouvel onglet"), kLoadTimeout);
}

void TestMainWindow::teardownDeletesPagesFirst() {
    // A profile that dies before its pages makes the engine warn (and misbehave); init() fails on that warning.
    auto window = std::make_unique<MainWindow>(false, false);
    window->openInNewTab(titledPage(QStringLiteral("one")));
    window->openInNewTab(titledPage(QStringLiteral("two")));
    // The tabs are now the new-tab page, "one", "two" and settings.
    window->openSettingsTab();
    window->closeTab(1); // its page is only scheduled for deletion when the window goes
    // After "one" is closed, "two" sits at index 1; waiting for its title makes sure a loaded page
    // exists when the window is torn down.
    QTRY_COMPARE_WITH_TIMEOUT(viewAt(*window, 1)->title(), QStringLiteral("two"), kLoadTimeout);
    window->close();
    window.reset();
}

int main(int argc, char* argv[]) {
    // Organization name, application name and INI format decide where default-constructed
    // QSettings keep their data, so they are set before anything reads settings.
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Called before the QApplication exists, which is when Qt WebEngine accepts custom URL scheme
    // registrations.
    registerRuvoScheme();
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_window.moc"
