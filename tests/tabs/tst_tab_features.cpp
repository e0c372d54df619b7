// Tab features on a real engine with pages from a local server: reopening closed tabs (kept in memory and
// forgotten with the window), picking tabs by number, middle-click closing, the tab context menu, the reload
// button that stops a running load, and the small tab and toolbar rules a new user notices first.

#include "tab_test_support.h"
#include "tabs/tab_features.h"
#include "theme/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTabBar>
#include <QTabWidget>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Finds a button by its ruvoIcon property, which changes when the button swaps icons, so the
// caller must look it up while it shows the icon asked for; null when no button does.
QAbstractButton* buttonWithIcon(MainWindow& window, const QString& icon) {
    const auto buttons = window.findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        if (button->property("ruvoIcon").toString() == icon)
            return button;
    }
    return nullptr;
}

// A tab showing `path` of the server, with its title there; made current.
QWebEngineView* openPage(MainWindow& window, const QUrl& url) {
    QWebEngineView* view = window.newTab();
    view->load(url);
    // LocalServer titles each page with its path, never with site.test, so a title that starts
    // with site.test is not yet the page's own. A timeout gives the "page did not load" warning,
    // which init turns into a failure.
    if (!QTest::qWaitFor(
            [&] {
                return view->url() == url && !view->title().isEmpty() &&
                       !view->title().startsWith(QLatin1String("site.test"));
            },
            kLoadTimeout))
        qWarning("page did not load: %s", qPrintable(url.toString()));
    return view;
}

// Opens the tab context menu as a right click on the tab at `index` does, and returns it.
QMenu* openTabMenu(MainWindow& window, int index) {
    // The event goes straight to the tab bar at the tab's centre, as a right click there would;
    // the menu is taken as the active popup, so null means that none opened.
    QTabBar* bar = window.tabs()->tabBar();
    const QPoint pos = bar->tabRect(index).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, bar->mapToGlobal(pos));
    QApplication::sendEvent(bar, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Compares with the text the key has in the current UI language, which init sets to English; null
// when no action has it.
QAction* actionWithText(QMenu* menu, const char* key) {
    const auto actions = menu->actions();
    for (QAction* action : actions) {
        if (action->text() == uiText(key))
            return action;
    }
    return nullptr;
}

} // namespace

class TestTabFeatures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void reopenClosedTab_data();
    void reopenClosedTab();
    void numberShortcutsSelectTabs();
    void middleClickClosesTab();
    void tabMenu_data();
    void tabMenu();
    void reloadButtonStopsLoad();
    void loadBarShowsProgress();
    void muteBelongsToTheTab();
    void webPagesGetTheEngineWhite();
    void ctrlTFocusesAddressBar();
    void ampersandShowsInTabText_data();
    void ampersandShowsInTabText();
    void settingsTabClearsAddressAndTitle();

private:
    // Paths resolve to site.test on the one server that all test functions share.
    QUrl page(const char* path) const { return m_server.url(QString::fromLatin1(path)); }

    // Started once in initTestCase, so its request counts carry over from one test function to the
    // next.
    LocalServer m_server;
};

void TestTabFeatures::initTestCase() {
    QVERIFY(m_server.listen());
}

void TestTabFeatures::init() {
    // Makes openPage's timeout warning, and any "still not deleted" warning, fail the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted|did not load")));
    // reloadButtonStopsLoad switches to German; each function starts in English again.
    setUiLanguage(QStringLiteral("en"));
}

void TestTabFeatures::reopenClosedTab_data() {
    QTest::addColumn<bool>("anon");
    QTest::newRow("normal window") << false;
    QTest::newRow("private window") << true;
}

void TestTabFeatures::reopenClosedTab() {
    QFETCH(bool, anon);
    MainWindow window(anon, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* features = window.findChild<TabFeatures*>();
    // Nothing closed yet: the shortcut does nothing.
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Shift+T")));
    QCOMPARE(window.tabs()->count(), 1);

    // Tab 1 goes to /first and then /second, so its history has a step back; tab 2 shows /third.
    QWebEngineView* view = openPage(window, page("/first"));
    view->load(page("/second"));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("second"), kLoadTimeout);
    openPage(window, page("/third"));
    // Ctrl+W closes the current tab, tab 1, and puts it on the list of closed tabs.
    window.tabs()->setCurrentIndex(1);
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+W")));
    QCOMPARE(window.tabs()->count(), 2);
    QCOMPARE(features->closedTabCount(), 1);

    // Back at its place, with its history.
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Shift+T")));
    QCOMPARE(window.tabs()->count(), 3);
    // The reopened tab takes index 1 again and becomes current, pushing /third back to index 2.
    QCOMPARE(window.tabs()->currentIndex(), 1);
    QWebEngineView* reopened = viewAt(window, 1);
    QTRY_COMPARE_WITH_TIMEOUT(reopened->url(), page("/second"), kLoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(window.tabs()->tabText(1), QStringLiteral("second"), kLoadTimeout);
    QCOMPARE(addressBar(window)->text(), page("/second").toString());
    QVERIFY(reopened->history()->canGoBack());
    reopened->back();
    QTRY_COMPARE_WITH_TIMEOUT(reopened->url(), page("/first"), kLoadTimeout);
    // Reopening takes the tab off the list.
    QCOMPARE(features->closedTabCount(), 0);

    // Tabs closed last come back first; a closed window keeps none of them.
    window.closeTab(2);
    window.closeTab(1);
    QCOMPARE(features->closedTabCount(), 2);
    window.close();
    QCOMPARE(features->closedTabCount(), 0);
    QVERIFY(!features->reopenClosedTab());
}

void TestTabFeatures::numberShortcutsSelectTabs() {
    MainWindow window(false, false);
    window.newTab();
    window.newTab();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto press = [&window](const char* keys) {
        QTest::keySequence(&window, QKeySequence(QString::fromLatin1(keys)));
        return window.tabs()->currentIndex();
    };
    // Ctrl+N picks the Nth tab, counted from 1; there are three tabs here.
    QCOMPARE(press("Ctrl+1"), 0);
    QCOMPARE(press("Ctrl+3"), 2);
    QCOMPARE(press("Ctrl+2"), 1);
    QCOMPARE(press("Ctrl+5"), 1); // no fifth tab
    QCOMPARE(press("Ctrl+9"), 2); // the last, however many there are
    for (int i = 0; i < 8; ++i)
        window.newTab();
    QCOMPARE(window.tabs()->count(), 11);
    // With 11 tabs Ctrl+8 still picks index 7, while Ctrl+9 jumps to the last one, index 10, and
    // not to the ninth.
    QCOMPARE(press("Ctrl+8"), 7);
    QCOMPARE(press("Ctrl+9"), 10);
}

void TestTabFeatures::middleClickClosesTab() {
    MainWindow window(false, false);
    QWebEngineView* second = window.newTab();
    QWebEngineView* third = window.newTab();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTabBar* bar = window.tabs()->tabBar();
    // A left click on tab 1 only selects it.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QCOMPARE(window.tabs()->count(), 3);
    QCOMPARE(window.tabs()->currentWidget(), second);
    // A middle click on the same tab closes it, and the third tab moves up to index 1.
    QTest::mouseClick(bar, Qt::MiddleButton, {}, bar->tabRect(1).center());
    QCOMPARE(window.tabs()->count(), 2);
    QCOMPARE(window.tabs()->indexOf(second), -1);
    QCOMPARE(window.tabs()->widget(1), third);
    // Beside the tabs there is nothing to close.
    QTest::mouseClick(bar, Qt::MiddleButton, {}, QPoint(bar->width() - 2, bar->height() / 2));
    QCOMPARE(window.tabs()->count(), 2);
}

void TestTabFeatures::tabMenu_data() {
    QTest::addColumn<QByteArray>("action");
    QTest::newRow("reload") << QByteArray("reload");
    QTest::newRow("duplicate") << QByteArray("tab.duplicate");
    QTest::newRow("close") << QByteArray("tab.close");
    QTest::newRow("close others") << QByteArray("tab.close.others");
    QTest::newRow("reopen closed tab") << QByteArray("tab.reopen");
}

void TestTabFeatures::tabMenu() {
    QFETCH(QByteArray, action);
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A fresh path for each data row: the server's counts outlive a test function, and the reload
    // row needs exactly two requests of its path.
    static int serial = 0;
    const QString path = QStringLiteral("/menu%1").arg(++serial);
    // Tab 1 loads /before and then the row's path, so a copy of it has a step back.
    QWebEngineView* target = openPage(window, m_server.url(QStringLiteral("/before")));
    target->load(m_server.url(path));
    QTRY_COMPARE_WITH_TIMEOUT(target->title(), path.mid(1), kLoadTimeout);
    // /last is opened and closed at index 2, which leaves one closed tab on the list before the
    // menu is used.
    QWebEngineView* last = openPage(window, m_server.url(QStringLiteral("/last")));
    window.closeTab(window.tabs()->indexOf(last));
    // Kept to tell the first tab from the widget that reopening makes.
    QWidget* first = window.tabs()->widget(0);
    // The settings tab opens at index 2, after tabs 0 and 1.
    window.openSettingsTab();

    // The settings tab cannot be reloaded or copied.
    QMenu* menu = openTabMenu(window, 2);
    QVERIFY(menu);
    QVERIFY(!actionWithText(menu, "reload")->isEnabled());
    QVERIFY(!actionWithText(menu, "tab.duplicate")->isEnabled());
    menu->close();

    // Every row then acts on tab 1, the one that shows the row's path.
    menu = openTabMenu(window, 1);
    QVERIFY(menu);
    QAction* chosen = actionWithText(menu, action.constData());
    QVERIFY(chosen && chosen->isEnabled());
    chosen->trigger();
    if (action == "reload") {
        // The first load and the reload: two requests of the row's fresh path.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requests(path), 2, kLoadTimeout);
        QCOMPARE(window.tabs()->count(), 3);
    } else if (action == "tab.duplicate") {
        // The copy opens right after its original, at index 2, and becomes current; it keeps the
        // history, and the original keeps its address.
        QCOMPARE(window.tabs()->count(), 4);
        QCOMPARE(window.tabs()->currentIndex(), 2);
        QWebEngineView* copy = viewAt(window, 2);
        QVERIFY(copy != target);
        QTRY_COMPARE_WITH_TIMEOUT(copy->url(), m_server.url(path), kLoadTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(window.tabs()->tabText(2), path.mid(1), kLoadTimeout);
        QVERIFY(copy->history()->canGoBack());
        QCOMPARE(target->url(), m_server.url(path));
    } else if (action == "tab.close") {
        // Closing tab 1 leaves the first tab and the settings tab.
        QCOMPARE(window.tabs()->count(), 2);
        QCOMPARE(window.tabs()->indexOf(target), -1);
    } else if (action == "tab.close.others") {
        // Tab 0 and the settings tab close, and only the target is left.
        QCOMPARE(window.tabs()->count(), 1);
        QCOMPARE(window.tabs()->widget(0), target);
        // Each closed tab can come back, in its old order.
        auto* features = window.findChild<TabFeatures*>();
        QCOMPARE(features->closedTabCount(), 2); // the settings tab is not kept
        // First the tab closed last, the old tab 0, comes back at index 0; then /last comes back
        // at index 2, after the target.
        QVERIFY(features->reopenClosedTab());
        QVERIFY(features->reopenClosedTab());
        QCOMPARE(window.tabs()->indexOf(target), 1);
        QTRY_COMPARE_WITH_TIMEOUT(viewAt(window, 2)->url(), m_server.url(QStringLiteral("/last")), kLoadTimeout);
        // The reopened first tab is a new widget, not the one that was closed.
        QVERIFY(window.tabs()->widget(0) != first);
    } else {
        // The reopen row brings back /last, closed before the menu opened, at its old index 2.
        QCOMPARE(window.tabs()->count(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(viewAt(window, 2)->url(), m_server.url(QStringLiteral("/last")), kLoadTimeout);
    }
}

void TestTabFeatures::reloadButtonStopsLoad() {
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Looked up while it shows reload, since the icon property turns to stop during a load.
    QAbstractButton* reload = buttonWithIcon(window, QStringLiteral(":/icons/reload.svg"));
    QVERIFY(reload);
    auto* loadBar = window.findChild<QProgressBar*>(QStringLiteral("loadBar"));
    auto showsStop = [&] {
        return reload->property("ruvoIcon").toString() == QLatin1String(":/icons/stop.svg") &&
               reload->toolTip() == uiText("stop");
    };

    static int serial = 0;
    const QString path = QStringLiteral("/slow%1").arg(++serial);
    // The server keeps the request for this path unanswered until release, so the load stays under
    // way.
    m_server.hold(path);
    QWebEngineView* slow = window.newTab();
    slow->load(m_server.url(path));
    // Waits until the request has reached the server and is being held.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.isHolding(path), kLoadTimeout);
    QTRY_VERIFY(showsStop());
    QVERIFY(loadBar->isVisible());
    // A load that has just started shows at least 8, as loadBarShowsProgress traces.
    QVERIFY(loadBar->value() >= 8);

    // Each tab shows its own load; the language follows.
    window.tabs()->setCurrentIndex(0);
    QTRY_VERIFY(!showsStop());
    QCOMPARE(reload->toolTip(), uiText("reload"));
    QVERIFY(!loadBar->isVisible());
    window.tabs()->setCurrentWidget(slow);
    QVERIFY(showsStop());
    setUiLanguage(QStringLiteral("de"));
    window.retranslate();
    // The German text of the stop tool tip, read right after retranslate.
    QCOMPARE(reload->toolTip(), QStringLiteral("Laden abbrechen"));
    setUiLanguage(QStringLiteral("en"));
    window.retranslate();

    QSignalSpy finished(slow, &QWebEngineView::loadFinished);
    // A click during the load stops it: loadFinished comes once, with false.
    reload->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLoadTimeout);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!showsStop());
    QCOMPARE(reload->property("ruvoIcon").toString(), QStringLiteral(":/icons/reload.svg"));
    QCOMPARE(reload->toolTip(), uiText("reload"));
    QVERIFY(!loadBar->isVisible());
    // Answers the held request now that nothing waits for it; a socket that the stop already
    // closed is skipped.
    m_server.release(path);

    // Once nothing loads, the same button reloads.
    slow->load(m_server.url(QStringLiteral("/quick")));
    QTRY_COMPARE_WITH_TIMEOUT(slow->title(), QStringLiteral("quick"), kLoadTimeout);
    QTRY_VERIFY(!showsStop());
    // Counted first, because the reload asks for the same path once more.
    const int before = m_server.requests(QStringLiteral("/quick"));
    reload->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests(QStringLiteral("/quick")), before + 1, kLoadTimeout);
}

void TestTabFeatures::loadBarShowsProgress() {
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWebEngineView* view = viewAt(window, 0);
    // The first tab opens on the new-tab page, titled New Tab in English.
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("New Tab"), kLoadTimeout);
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("loadBar"));
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), kLoadTimeout); // the new-tab page has finished
    QVERIFY(bar->sizePolicy().retainSizeWhenHidden());         // the page does not move when it hides
    // The progress the engine reports, as it reports it; a just-started load shows at once.
    Q_EMIT view->loadStarted();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->value(), 8);
    // A report below 8 leaves the bar at 8; a higher one, such as 57, shows as reported.
    Q_EMIT view->loadProgress(3);
    QCOMPARE(bar->value(), 8);
    Q_EMIT view->loadProgress(57);
    QCOMPARE(bar->value(), 57);
    // A background tab's load does not show.
    QWebEngineView* other = window.newTab();
    QVERIFY(!bar->isVisible());
    Q_EMIT view->loadProgress(80);
    QVERIFY(!bar->isVisible());
    window.tabs()->setCurrentWidget(view);
    // Switching back shows the value that the background view reported meanwhile, 80.
    QCOMPARE(bar->value(), 80);
    Q_EMIT view->loadProgress(100);
    // At 100 the bar still shows; only loadFinished hides it.
    QVERIFY(bar->isVisible());
    Q_EMIT view->loadFinished(true);
    QVERIFY(!bar->isVisible());
    // A tab that has reported no progress carries no ruvoProgress property.
    QVERIFY(other->property("ruvoProgress").isNull());
}

void TestTabFeatures::muteBelongsToTheTab() {
    MainWindow window(false, false);
    QWebEngineView* first = viewAt(window, 0);
    // Looked up while it shows the speaker icon, before the click swaps it.
    QAbstractButton* mute = buttonWithIcon(window, QStringLiteral(":/icons/speaker.svg"));
    QVERIFY(mute);
    QCOMPARE(mute->toolTip(), uiText("mute"));
    mute->click();
    // The click mutes the current page only, and the button turns to speaker-off and unmute.
    QVERIFY(first->page()->isAudioMuted());
    QCOMPARE(mute->property("ruvoIcon").toString(), QStringLiteral(":/icons/speaker-off.svg"));
    QCOMPARE(mute->toolTip(), uiText("unmute"));

    QWebEngineView* second = window.newTab();
    // A new tab starts unmuted and, being current, sets the button back.
    QVERIFY(!second->page()->isAudioMuted());
    QCOMPARE(mute->property("ruvoIcon").toString(), QStringLiteral(":/icons/speaker.svg"));
    QCOMPARE(mute->toolTip(), uiText("mute"));
    window.tabs()->setCurrentWidget(first);
    // Back on the muted tab, the button shows that tab's state again; the next click unmutes that
    // page.
    QCOMPARE(mute->property("ruvoIcon").toString(), QStringLiteral(":/icons/speaker-off.svg"));
    mute->click();
    QVERIFY(!first->page()->isAudioMuted());
    QCOMPARE(mute->toolTip(), uiText("mute"));
}

void TestTabFeatures::webPagesGetTheEngineWhite() {
    // A web page that sets no background must not show black text on the dark theme's near-black.
    setActiveTheme(QStringLiteral("ruvo"));
    MainWindow window(false, false);
    // The dark theme's background for the browser's own pages, such as the new-tab page.
    const QColor dark(QStringLiteral("#0e0e0e"));
    QWebEngineView* home = viewAt(window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(home->title(), QStringLiteral("New Tab"), kLoadTimeout);
    QCOMPARE(home->page()->backgroundColor(), dark);

    window.openInNewTab(page("/plain"));
    QWebEngineView* web = viewAt(window, 1);
    QTRY_COMPARE_WITH_TIMEOUT(web->title(), QStringLiteral("plain"), kLoadTimeout);
    // A page from the server, which sets no background, gets white.
    QCOMPARE(web->page()->backgroundColor(), QColor(Qt::white));

    // A theme change re-colours only the browser's own pages.
    setActiveTheme(QStringLiteral("system"));
    window.applyTheme();
    setActiveTheme(QStringLiteral("ruvo"));
    window.applyTheme();
    // After a switch away from the dark theme and back, the web page stays white and the new-tab
    // page is dark again.
    QCOMPARE(web->page()->backgroundColor(), QColor(Qt::white));
    QCOMPARE(home->page()->backgroundColor(), dark);

    // The background follows the page a tab shows.
    web->load(QUrl(QStringLiteral("qrc:/newtab.html")));
    QTRY_COMPARE_WITH_TIMEOUT(web->page()->backgroundColor(), dark, kLoadTimeout);
    home->load(page("/plain"));
    QTRY_COMPARE_WITH_TIMEOUT(home->page()->backgroundColor(), QColor(Qt::white), kLoadTimeout);
}

void TestTabFeatures::ctrlTFocusesAddressBar() {
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QLineEdit* address = addressBar(window);
    // The page view has focus before Ctrl+T, so the check below shows that the shortcut moved it.
    viewAt(window, 0)->setFocus();
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+T")));
    QCOMPARE(window.tabs()->count(), 2);
    QVERIFY(address->hasFocus());
    // The new-tab page's own field must not take the keys once the page has loaded.
    QSignalSpy loaded(viewAt(window, 1), &QWebEngineView::loadFinished);
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeout);
    // The keys go to whatever has focus after the load, and they must land in the address bar.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cats"));
    QCOMPARE(address->text(), QStringLiteral("cats"));
}

void TestTabFeatures::ampersandShowsInTabText_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("tabText");
    // A single & in a tab text is read as a shortcut marker, so each one is doubled in order to
    // show.
    QTest::newRow("short") << QStringLiteral("Search: cats & dogs") << QStringLiteral("Search: cats && dogs");
    // The title is first cut to 24 characters, "A & B & C & D & E & F & " (six groups of four),
    // and then each ampersand is doubled.
    QTest::newRow("cut after 24 characters")
        << QStringLiteral("A & B & C & D & E & F & G & H") << QStringLiteral("A && B && C && D && E && F && ");
    // An ampersand pair that is already doubled doubles again, to four.
    QTest::newRow("doubled") << QStringLiteral("R&&D") << QStringLiteral("R&&&&D");
}

void TestTabFeatures::ampersandShowsInTabText() {
    QFETCH(QString, title);
    QFETCH(QString, tabText);
    MainWindow window(false, false);
    QWebEngineView* view = window.newTab();
    view->setHtml(QStringLiteral("<title>%1</title>page").arg(title.toHtmlEscaped()));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), title, kLoadTimeout);
    QCOMPARE(window.tabs()->tabText(1), tabText);
    // The window title uses the title as it is, without doubling, followed by " · " and the app
    // name.
    QCOMPARE(window.windowTitle(), title + QStringLiteral(" · ") + uiText("app.name"));
}

void TestTabFeatures::settingsTabClearsAddressAndTitle() {
    MainWindow window(false, false);
    QWebEngineView* view = openPage(window, page("/titled"));
    view->load(page("/titled2"));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("titled2"), kLoadTimeout);
    QLineEdit* address = addressBar(window);
    QCOMPARE(address->text(), page("/titled2").toString());
    QAbstractButton* back = buttonWithIcon(window, QStringLiteral(":/icons/back.svg"));
    // Back is enabled because /titled is in the tab's history.
    QVERIFY(back->isEnabled());

    // On the settings tab the address bar is empty, the window title is the app name alone and
    // back is disabled.
    window.openSettingsTab();
    QCOMPARE(address->text(), QString());
    QCOMPARE(window.windowTitle(), uiText("app.name"));
    QVERIFY(!back->isEnabled());

    // Switching back restores the tab's address, its title and the back button.
    window.tabs()->setCurrentWidget(view);
    QCOMPARE(address->text(), page("/titled2").toString());
    QCOMPARE(window.windowTitle(), QStringLiteral("titled2 · ") + uiText("app.name"));
    QVERIFY(back->isEnabled());
}

int main(int argc, char* argv[]) {
    // Must run before the QApplication exists: it sets the engine's flags, the settings identity
    // and the internal scheme.
    prepareEngineTest();
    QApplication app(argc, argv);
    TestTabFeatures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tab_features.moc"
