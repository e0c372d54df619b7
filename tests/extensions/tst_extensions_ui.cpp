// The extensions card of the settings page and the window's extensions button, menu and popup, in real windows on
// a real engine (offscreen): install from the card, switch on and off, remove, the menu's entries, the popup's
// size and place, and no extensions at all in private windows.

#include "app/run_mode.h"
#include "extension_fixture.h"
#include "extensions/ui/extension_popup.h"
#include "extensions/ui/extensions_button.h"
#include "i18n/ui_text.h"
#include "platform/data_locations.h"
#include "settings_ui/extension_card.h"
#include "settings_ui/settings_page.h"
#include "settings_ui/switch_box.h"
#include "storage/settings.h"
#include "web/browser_profile.h"
#include "window/main_window.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWebEngineView>
#include <QtTest>

#include <functional>

namespace {

// Timeout in milliseconds, 20 seconds, used by every QTRY and qWaitFor wait on engine work.
constexpr int kWait = 20000;

// Loads the stored settings over the defaults, then overrides these fields and saves. Clearing
// enabledExtensions lets each test start with no extension switched on.
void saveSettings(bool extensionsOn, bool blockPopups = true) {
    Settings settings = Settings::defaults();
    SettingsStore store;
    store.load(settings);
    settings.extensionsOn = extensionsOn;
    settings.enabledExtensions.clear();
    // The popup's links that ask for a new window come from script here, without a user's click.
    settings.blockPopups = blockPopups;
    store.save(settings);
}

// Reads the enabled list back from the store, so checks see what was saved and not only what is
// held in memory.
QStringList savedEnabled() {
    Settings settings = Settings::defaults();
    SettingsStore().load(settings);
    return settings.enabledExtensions;
}

// The toolbar button is told apart from other buttons by its tooltip text; the result is nullptr
// if no button has it.
QPushButton* toolbarButton(MainWindow& window) {
    const auto buttons = window.findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (button->toolTip() == uiText("ext.button"))
            return button;
    }
    return nullptr;
}

// The settings tab is opened first so that its card exists; the result is nullptr if the page has
// no ExtensionCard.
ExtensionCard* openCard(MainWindow& window) {
    window.openSettingsTab();
    return window.findChild<ExtensionCard*>();
}

// Collects the texts of all labels with this object name, in findChildren order.
QStringList labelsIn(const QWidget* widget, const char* objectName) {
    QStringList texts;
    const auto labels = widget->findChildren<QLabel*>(QLatin1String(objectName));
    for (const QLabel* label : labels)
        texts << label->text();
    return texts;
}

// Each installed row has one button with the remove text, so the count equals the number of listed
// extensions.
int removeButtons(const QWidget* page) {
    int count = 0;
    for (const QPushButton* button : page->findChildren<QPushButton*>())
        count += button->text() == uiText("ext.remove") ? 1 : 0;
    return count;
}

// The row of an installed extension. Rows are rebuilt with deleteLater: old ones go first. ToggleRow has no
// meta-object of its own, so it is found through its title label.
ToggleRow* rowTitled(QWidget* page, const QString& title) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QLabel* label : page->findChildren<QLabel*>(QStringLiteral("rowTitle"))) {
        if (label->text() == title)
            return static_cast<ToggleRow*>(label->parentWidget());
    }
    return nullptr;
}

// Returns nullptr when the window has no current view.
QWebEnginePage* tabPage(MainWindow& window) {
    return window.currentView() ? window.currentView()->page() : nullptr;
}

// Runs `act` on the first popup menu or modal dialog that opens while `trigger` runs.
void whenOpened(const std::function<bool()>& act, const std::function<void()>& trigger) {
    // The timer has no parent and deletes itself only once act returns true, so act is polled
    // every 20 ms until it finds its widget. The timer starts before trigger. If trigger blocks in
    // a nested event loop, as a modal box's exec does, the timer still fires inside that loop.
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (act())
            poll->deleteLater();
    });
    poll->start();
    trigger();
}

QString installThroughCard(ExtensionCard* card, const QString& path) {
    card->startInstall(path);
    (void)QTest::qWaitFor([card] { return card->status()->text() != uiText("ext.installing"); }, kWait);
    return card->status()->text();
}

} // namespace

class TestExtensionsUi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void popupSize_data();
    void popupSize();
    void cardFormsFollowTheProfile();
    void installSwitchAndRemoveFromTheCard();
    void brokenExtensionIsListedWithItsError();
    void menuAndPopup();
    void neverInPrivateWindows();

private:
    // Serves the test pages under host names such as site.test and other.test.
    fixture::PageServer m_server;
    // Holds the unpacked source folders "marker" and "plain" for the whole run; each test installs
    // from them.
    QTemporaryDir m_sources;
};

void TestExtensionsUi::initTestCase() {
    // Turns these warnings into failures: a script that did not finish, and objects still not
    // deleted.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("script did not finish|still not deleted")));
    QVERIFY(m_server.listen());
    QVERIFY(fixture::writeFiles(m_sources.filePath(QStringLiteral("marker")), fixture::markerFiles()));
    // A second extension without a popup, whose description is longer than a row shows.
    QVERIFY(fixture::writeFiles(m_sources.filePath(QStringLiteral("plain")),
                                {{QStringLiteral("manifest.json"),
                                  R"({"manifest_version": 2, "name": "Plain", "version": "1", "description": ")" +
                                      QByteArray(130, 'd') + " end of it" + R"(  tail words here"})"}}));
}

void TestExtensionsUi::init() {
    // Runs before every test. English texts keep the uiText comparisons stable, and removing the
    // installed extensions and their stored data means each test starts with none.
    setUiLanguage(QStringLiteral("en"));
    const QString profile = dataRoot() + QStringLiteral("/profile");
    QDir(profile + QStringLiteral("/extensions")).removeRecursively();
    QDir(profile + QStringLiteral("/extension-data")).removeRecursively();
}

void TestExtensionsUi::popupSize_data() {
    QTest::addColumn<QSizeF>("contents");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("size");
    const QRect fullHd(0, 0, 1920, 1080);
    // The least size is 240 x 120, so a 100 x 50 page is raised to it.
    QTest::newRow("small page grows to the least size") << QSizeF(100, 50) << fullHd << QSize(240, 120);
    // The greatest size is 800 x 600, so a 1000 x 900 page is cut down to it.
    QTest::newRow("large page stops at the greatest") << QSizeF(1000, 900) << fullHd << QSize(800, 600);
    // 300.9 x 200.9 is truncated to 300 x 200, and 2 pixels are added to each side's total: 302 x
    // 202.
    QTest::newRow("fractions dropped, frame added") << QSizeF(300.9, 200.9) << fullHd << QSize(302, 202);
    // On a 640 x 400 screen, the cap becomes the screen less 24 pixels in each direction: 616 x
    // 376, which is below the 800 x 600 greatest size.
    QTest::newRow("small screen less its margin") << QSizeF(700, 500) << QRect(0, 0, 640, 400) << QSize(616, 376);
    // With an empty screen rectangle, only the 800 x 600 greatest size limits the popup.
    QTest::newRow("no screen") << QSizeF(2000, 2000) << QRect() << QSize(800, 600);
}

void TestExtensionsUi::popupSize() {
    QFETCH(QSizeF, contents);
    QFETCH(QRect, screen);
    QFETCH(QSize, size);
    QCOMPARE(extensionPopupSize(contents, screen), size);
}

void TestExtensionsUi::cardFormsFollowTheProfile() {
    struct Form {
        bool anon;
        bool extensionsOn;
        bool headerSwitch;
        QString hint;
        bool installButtons;
    };
    // Three cases: a private window has no header switch, the "off here" hint and no install
    // buttons. With extensions off, there is a switch and the memory hint, but no install. With
    // extensions on, there is a switch, the path hint and install buttons.
    const Form forms[] = {{true, true, false, uiText("ext.offhere"), false},
                          {false, false, true, uiText("ext.memory"), false},
                          {false, true, true, uiText("ext.path"), true}};
    for (const Form& form : forms) {
        saveSettings(form.extensionsOn);
        MainWindow window(form.anon, false);
        ExtensionCard* card = openCard(window);
        QVERIFY(card);
        QCOMPARE(card->headerSwitch() != nullptr, form.headerSwitch);
        auto* page = window.findChild<SettingsPage*>();
        const QStringList hints = labelsIn(page, "hint");
        // The hint texts may hold %-placeholders, so only the text before the first '%' is
        // compared.
        const QString start = form.hint.section(QLatin1Char('%'), 0, 0);
        QVERIFY2(std::any_of(hints.cbegin(), hints.cend(), [&](const QString& h) { return h.startsWith(start); }),
                 qPrintable(form.hint));
        bool hasInstall = false;
        for (const QPushButton* button : page->findChildren<QPushButton*>())
            hasInstall |= button->text() == uiText("ext.install.folder");
        QCOMPARE(hasInstall, form.installButtons);
    }
}

void TestExtensionsUi::installSwitchAndRemoveFromTheCard() {
    saveSettings(true);
    MainWindow window(false, false);
    window.show();
    QPushButton* button = toolbarButton(window);
    QVERIFY(button);
    QVERIFY(!button->isVisibleTo(&window)); // on, but nothing installed
    ExtensionCard* card = openCard(window);
    auto* page = window.findChild<SettingsPage*>();
    // With nothing installed, the list shows one row whose description is the "none" text.
    QTRY_VERIFY_WITH_TIMEOUT(labelsIn(page, "rowDesc").contains(uiText("ext.none")), kWait);

    // A folder that does not exist fails with the archive error in the status.
    QCOMPARE(installThroughCard(card, m_sources.filePath(QStringLiteral("missing"))),
             uiText("ext.install.fail").arg(uiText("ext.err.archive")));
    QCOMPARE(installThroughCard(card, m_sources.filePath(QStringLiteral("marker"))),
             uiText("ext.installed").arg(QStringLiteral("Marker")));
    QCOMPARE(installThroughCard(card, m_sources.filePath(QStringLiteral("plain"))),
             uiText("ext.installed").arg(QStringLiteral("Plain")));
    // Installed ones are enabled at once, saved, and the button shows without a restart.
    QCOMPARE(savedEnabled().size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(button->isVisibleTo(&window), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(removeButtons(page), 2, kWait);
    const QStringList descriptions = labelsIn(page, "rowDesc");
    // The row keeps the 130 'd's and " end of", drops " it" and the tail words, and appends three
    // dots.
    const QString shortened = QString(130, u'd') + QStringLiteral(" end of") + QStringLiteral("...");
    QVERIFY2(descriptions.contains(shortened), qPrintable(descriptions.join(QLatin1Char('\n'))));

    // The row's switch takes one out of the enabled list; the button stays while the other runs.
    ToggleRow* markerRow = rowTitled(page, QStringLiteral("Marker"));
    QVERIFY(markerRow);
    QVERIFY(markerRow->switchBox()->isChecked());
    // This relies on Marker, installed first, being first in the saved list.
    const QString markerId = savedEnabled().first();
    markerRow->switchBox()->click();
    QCOMPARE(savedEnabled().size(), 1);
    QVERIFY(!savedEnabled().contains(markerId));
    // Only Plain is still active in the profile after Marker is switched off.
    QVERIFY(window.profile()->activeExtensions().size() == 1);
    markerRow->switchBox()->click();
    // Switching back on appends the id at the end of the list rather than restoring its earlier
    // place.
    QCOMPARE(savedEnabled().last(), markerId);

    // Remove asks first; No keeps it, Yes takes it out of the list before it goes.
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        // The row is looked up again on each pass, because the card rebuilds its rows and the
        // earlier pointer may be gone.
        markerRow = rowTitled(page, QStringLiteral("Marker"));
        QPushButton* remove = nullptr;
        for (QPushButton* b : markerRow->findChildren<QPushButton*>())
            remove = b->text() == uiText("ext.remove") ? b : remove;
        QVERIFY(remove);
        QString asked;
        // act returns false until a QMessageBox is the active modal widget. It then records the
        // box's question and clicks this pass's answer.
        whenOpened(
            [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return false;
                asked = box->text();
                box->button(answer)->click();
                return true;
            },
            [&] { remove->click(); });
        QCOMPARE(asked, uiText("ext.remove.body").arg(QStringLiteral("Marker")));
        // No leaves Marker's id saved; Yes has removed it by the time click returns.
        QCOMPARE(savedEnabled().contains(markerId), answer == QMessageBox::No);
    }
    // Only Plain remains installed, and Marker's folder under the install path is gone.
    QTRY_COMPARE_WITH_TIMEOUT(window.profile()->userExtensions().size(), 1, kWait);
    QVERIFY(!QFileInfo::exists(window.profile()->extensionInstallPath() + QLatin1Char('/') + markerId));
    QTRY_COMPARE_WITH_TIMEOUT(removeButtons(page), 1, kWait);
}

void TestExtensionsUi::brokenExtensionIsListedWithItsError() {
    // An installed extension whose manifest broke after the install.
    const QString id = QStringLiteral("abcdefghijklmnopabcdefghijklmnop");
    const QString folder = dataRoot() + QStringLiteral("/profile/extensions/") + id;
    QVERIFY(fixture::writeFiles(folder, {{QStringLiteral("manifest.json"), "{broken"}}));
    saveSettings(true);
    MainWindow window(false, false);
    ExtensionCard* card = openCard(window);
    // Marks the broken extension as wanted, so the card lists it even though it cannot load.
    card->setExtensionWanted(id, true);
    auto* page = window.findChild<SettingsPage*>();
    // The manifest gives no name, so the row's title is the id itself.
    QTRY_VERIFY_WITH_TIMEOUT(rowTitled(page, id), kWait); // no name: the row shows the id
    ToggleRow* row = rowTitled(page, id);
    QVERIFY(labelsIn(row, "rowError").contains(uiText("ext.error").arg(uiText("ext.load.manifest"))));
    // A broken extension cannot be switched on: its switch is disabled and off, and the profile
    // runs nothing.
    QVERIFY(!row->switchBox()->isEnabled());
    QVERIFY(!row->switchBox()->isChecked());
    QVERIFY(window.profile()->activeExtensions().isEmpty());

    QPushButton* remove = nullptr;
    for (QPushButton* b : row->findChildren<QPushButton*>())
        remove = b->text() == uiText("ext.remove") ? b : remove;
    // Confirms the removal with Yes. Afterwards both the folder and the saved enabled entry must
    // be gone.
    whenOpened(
        [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box)
                box->button(QMessageBox::Yes)->click();
            return box != nullptr;
        },
        [&] { remove->click(); });
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), kWait);
    QVERIFY(savedEnabled().isEmpty());
}

void TestExtensionsUi::menuAndPopup() {
    saveSettings(true, false);
    MainWindow window(false, false);
    window.resize(1200, 800);
    window.show();
    ExtensionCard* card = openCard(window);
    installThroughCard(card, m_sources.filePath(QStringLiteral("marker")));
    installThroughCard(card, m_sources.filePath(QStringLiteral("plain")));
    QPushButton* button = toolbarButton(window);
    QTRY_VERIFY_WITH_TIMEOUT(button->isVisibleTo(&window), kWait);

    // The popup acts on the current tab: a page of site.test, marked by the content script.
    window.openInNewTab(m_server.url(QStringLiteral("site.test"), QStringLiteral("/shown")));
    // The wait makes sure Marker's content script has run on the tab before the popup asks the tab
    // for its marker.
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(tabPage(window), QStringLiteral("document.documentElement.dataset.marker || ''")),
        QVariant(QStringLiteral("marked by Marker")), kWait);

    QStringList entries;
    bool plainEnabled = true;
    whenOpened(
        [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return false;
            QAction* marker = nullptr;
            for (QAction* action : menu->actions()) {
                entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
                if (action->text() == QLatin1String("Marker"))
                    marker = action;
                if (action->text().startsWith(QLatin1String("Plain")))
                    plainEnabled = action->isEnabled();
            }
            menu->close();
            if (marker)
                marker->trigger();
            return true;
        },
        [&] { button->click(); });
    // Plain has no popup, so its entry uses the "no popup" text and is disabled. A separator and
    // the manage entry follow.
    QCOMPARE(entries, QStringList({QStringLiteral("Marker"), uiText("ext.nopopup").arg(QStringLiteral("Plain")),
                                   QStringLiteral("-"), uiText("ext.manage")}));
    QVERIFY(!plainEnabled);

    auto* extensions = window.findChild<ExtensionsButton*>();
    QTRY_VERIFY_WITH_TIMEOUT(extensions->popup(), kWait);
    ExtensionPopup* popup = extensions->popup();
    // The popup page puts what it got from the current tab into its title: the marker and the
    // tab's title.
    QTRY_COMPARE_WITH_TIMEOUT(popup->page()->title(),
                              QStringLiteral("answer:{\"marker\":\"marked by Marker\",\"title\":\"page /shown\"}"),
                              kWait);
    // Its page is 100 x 50: the popup keeps the least size, its top-right corner 4 pixels under the button's.
    QTRY_COMPARE_WITH_TIMEOUT(popup->size(), QSize(240, 120), kWait);
    const QPoint corner = button->mapToGlobal(QPoint(button->width(), button->height() + 4));
    // pos is the top-left corner, so adding the width gives the top-right corner to compare.
    QCOMPARE(popup->pos() + QPoint(popup->width(), 0), corner);

    // A second popup replaces the first; a link asking for a new window opens a tab and closes the popup.
    QPointer<ExtensionPopup> first = popup;
    // Opening the same popup again while one is shown deletes the first; the QPointer turns null
    // when that happens.
    extensions->openPopup(window.profile()->activeExtensions().first().actionPopupUrl);
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kWait);
    popup = extensions->popup();
    QTRY_VERIFY_WITH_TIMEOUT(popup->page()->title().startsWith(QLatin1String("answer:")), kWait);
    const int tabs = window.tabs()->count();
    // With popups allowed, window.open from the popup's page adds a tab to the main window and
    // closes the popup.
    evaluate(popup->page(), QStringLiteral("window.open('%1')")
                                .arg(m_server.url(QStringLiteral("other.test"), QStringLiteral("/opened")).toString()));
    QTRY_COMPARE_WITH_TIMEOUT(window.tabs()->count(), tabs + 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!extensions->popup(), kWait);

    // Extensions off on the card: the button hides and takes an open popup with it.
    extensions->openPopup(window.profile()->activeExtensions().first().actionPopupUrl);
    QTRY_VERIFY_WITH_TIMEOUT(extensions->popup(), kWait);
    // Turning extensions off from the card's header switch hides the button and closes the open
    // popup.
    card->headerSwitch()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!button->isVisibleTo(&window), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!extensions->popup(), kWait);
}

void TestExtensionsUi::neverInPrivateWindows() {
    {
        // The normal window is destroyed at the end of this block, so only the saved install and
        // enabled list carry over to the private window.
        saveSettings(true);
        MainWindow normal(false, false);
        QCOMPARE(installThroughCard(openCard(normal), m_sources.filePath(QStringLiteral("marker"))),
                 uiText("ext.installed").arg(QStringLiteral("Marker")));
    }
    QCOMPARE(savedEnabled().size(), 1);
    MainWindow anon(true, false);
    anon.show();
    // A private window's profile has no extension host at all, although one extension is saved as
    // enabled.
    QVERIFY(!anon.profile()->extensionHost());
    QVERIFY(!toolbarButton(anon)->isVisibleTo(&anon));
    anon.openInNewTab(m_server.url(QStringLiteral("site.test"), QStringLiteral("/private")));
    QTRY_COMPARE_WITH_TIMEOUT(tabPage(anon)->title(), QStringLiteral("page /private"), kWait);
    // The page loaded, but Marker's content script did not run on it.
    QCOMPARE(evaluate(tabPage(anon), QStringLiteral("document.documentElement.dataset.marker || ''")).toString(),
             QString());
    // Its menu and popup do nothing either.
    anon.findChild<ExtensionsButton*>()->openPopup(QUrl(QStringLiteral("ruvo-extension://x/popup.html")));
    QVERIFY(!anon.findChild<ExtensionsButton*>()->popup());
}

int main(int argc, char* argv[]) {
    return runEngineTest<TestExtensionsUi>(argc, argv);
}

#include "tst_extensions_ui.moc"
