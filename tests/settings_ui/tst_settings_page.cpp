// The settings page in a real window on a real engine profile (offscreen): every kind of setting changed through
// its widget is applied at once and saved, to the INI file or sealed in "settings.bin"; bad input is refused with
// a message; a locked vault hides the sealed values.

#include "crypto/seal.h"
#include "i18n/ui_text.h"
#include "platform/file_ops.h"
#include "settings_ui/settings_page.h"
#include "settings_ui/switch_box.h"
#include "storage/settings.h"
#include "theme/theme.h"
#include "web/browser_profile.h"
#include "web/search.h"
#include "web/url_interceptor.h"
#include "window/main_window.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtTest>

#include <functional>

namespace {

// Upper bound in milliseconds for the QTRY_ waits: saves, rebuilt pages and web-engine signals
// show up only after later turns of the event loop.
constexpr int kWait = 10000;

// How a row of changeIsAppliedAndSaved changes its setting; ClickRow clicks the row around a
// checkbox (its parent widget), ClickSwitch the checkbox itself.
enum class Change { ClickRow, ClickSwitch, SpinUp, PickCombo, TypeInList, TypeTemplate, ChooseFolder };
// Which effect of the change a row checks besides the saved value.
enum class Applied {
    Record,
    PopupsAllowed,
    FilterOff,
    ClearCookiesSwitchKept,
    Language,
    Theme,
    SearchUrl,
    BlockHost,
    AllowHost
};

// Starts from the defaults, applies the change and saves through a fresh store, so each test
// begins from a known INI file.
void writeSettings(const std::function<void(Settings&)>& change) {
    Settings s = Settings::defaults();
    change(s);
    SettingsStore().save(s);
}

// Opened anew on each call, so every read sees what the page has written to disk since.
QSettings ini() {
    return QSettings(SettingsStore().iniPath(), QSettings::IniFormat);
}

QString sealedPath() {
    return SettingsStore().sealedPath();
}

// Always the same 32 'k' bytes, so values sealed through a store unlocked with it can be opened
// again by sealedValues.
void setKey(SecureBuffer& key) {
    const QByteArray bytes(32, 'k');
    QVERIFY(key.assign(bytes.constData(), bytes.size()));
}

// Decrypts settings.bin with the key under the label "ruvo/settings" and parses its JSON; a file
// that cannot be opened yields an empty object, so QTRY comparisons keep waiting instead of
// failing early.
QJsonObject sealedValues(const SecureBuffer& key) {
    QByteArray plain;
    if (!openContainer(key, "ruvo/settings", readFileBytes(sealedPath()), plain))
        return {};
    return QJsonDocument::fromJson(plain).object();
}

// The settings tab holds a scroll area whose widget is the page; null when the current tab holds
// something else.
SettingsPage* openPage(MainWindow& window) {
    window.openSettingsTab();
    auto* area = qobject_cast<QScrollArea*>(window.tabs()->currentWidget());
    return area ? qobject_cast<SettingsPage*>(area->widget()) : nullptr;
}

// Controls are found by accessible name, which the rows below give as the same uiText strings the
// page shows; the first match wins.
template <typename T> T* named(QWidget* root, const QString& name) {
    const auto widgets = root->findChildren<T*>();
    for (T* w : widgets) {
        if (w->accessibleName() == name)
            return w;
    }
    return nullptr;
}

// Host-list editors are told apart by placeholder, e.g. "tracker.example.com" for hosts to block
// and "cdn.example.com" for hosts never to block.
QPlainTextEdit* listEditor(QWidget* root, const QString& placeholder) {
    const auto editors = root->findChildren<QPlainTextEdit*>();
    for (QPlainTextEdit* e : editors) {
        if (e->placeholderText() == placeholder)
            return e;
    }
    return nullptr;
}

// Button captions pass through escapeMnemonic, so the expected text is escaped the same way before
// comparing.
QPushButton* buttonWithText(QWidget* root, const char* key) {
    const auto buttons = root->findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        if (b->text() == SettingsPage::escapeMnemonic(uiText(key)))
            return b;
    }
    return nullptr;
}

QList<QLabel*> labelsWithText(QWidget* root, const QString& text) {
    QList<QLabel*> found;
    const auto labels = root->findChildren<QLabel*>();
    for (QLabel* l : labels) {
        if (l->text() == text)
            found.append(l);
    }
    return found;
}

// Answers the next modal dialog of type T once it is up (the page opens it from inside a click).
template <typename T> void whenDialogOpens(const std::function<void(T*)>& answer) {
    // The timer is parented to the application so it outlives the caller; it polls every 50 ms
    // from within the dialog's own event loop, answers once and deletes itself.
    auto* poll = new QTimer(qApp);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->deleteLater();
            answer(dialog);
        }
    });
    poll->start();
}

// Types the full path into the dialog's file-name field, found by its object name fileNameEdit,
// and presses Return to accept the folder.
void chooseFolderIn(QFileDialog* dialog, const QString& folder) {
    dialog->setDirectory(folder);
    QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    name->setText(folder);
    QTest::keyClick(name, Qt::Key_Return);
}

} // namespace

class TstSettingsPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void changeIsAppliedAndSaved_data();
    void changeIsAppliedAndSaved();
    void searchTemplateRefused_data();
    void searchTemplateRefused();
    void searchChoices_data();
    void searchChoices();
    void lockedVaultHidesSealedValues_data();
    void lockedVaultHidesSealedValues();
    void hostListCountsAndProblems();
    void downloadFolderThatCannotBeUsed();
    void restartHints();
    void clearNowWipesCookies();
    void defaultBrowserRow();
};

void TstSettingsPage::init() {
    // Any warning containing "still not deleted" fails the running test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted")));
    setUiLanguage(QStringLiteral("en"));
    // Each test starts with no sealed file and default INI settings, in English.
    QFile::remove(sealedPath());
    writeSettings([](Settings&) {});
}

void TstSettingsPage::cleanup() {
    // Theme and language are process-wide, so rows that change them would otherwise carry over
    // into later tests.
    setActiveTheme(QStringLiteral("ruvo"));
    setUiLanguage(QStringLiteral("en"));
}

void TstSettingsPage::changeIsAppliedAndSaved_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("sealed");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Applied>("applied");

    const QString folder = QDir::homePath() + QStringLiteral("/Chosen downloads");
    // clang-format off
    QTest::newRow("row click: HTTPS-only") << uiText("https.only") << Change::ClickRow << "" << false
        << "httpsOnly" << "true" << Applied::Record;
    QTest::newRow("switch: block popups") << uiText("block.popups") << Change::ClickSwitch << "" << false
        << "blockPopups" << "false" << Applied::PopupsAllowed;
    QTest::newRow("switch: filter") << uiText("ruvo.filter") << Change::ClickSwitch << "" << false
        << "ruvoFilter" << "false" << Applied::FilterOff;
    QTest::newRow("section switch: bookmarks") << uiText("settings.bookmarks") << Change::ClickSwitch << "" << false
        << "bookmarksEnabled" << "true" << Applied::Record;
    // Clicking keep-logins stores clearCookiesOnExit as false while the clear-cookies switch stays
    // shown as on.
    QTest::newRow("keep logins stores clear-cookies off") << uiText("keep.logins") << Change::ClickRow << "" << false
        << "clearCookiesOnExit" << "false" << Applied::ClearCookiesSwitchKept;
    QTest::newRow("spin box: auto-lock minutes") << uiText("autolock.idle") << Change::SpinUp << "" << false
        << "autoLockMinutes" << "16" << Applied::Record;
    QTest::newRow("combo: language") << uiText("settings.language") << Change::PickCombo << "de" << false
        << "language" << "de" << Applied::Language;
    QTest::newRow("combo: theme") << uiText("settings.theme") << Change::PickCombo << "light" << false
        << "theme" << "light" << Applied::Theme;
    QTest::newRow("combo: search engine") << uiText("search.engine") << Change::PickCombo << "startpage" << false
        << "searchEngine" << "startpage" << Applied::SearchUrl;
    QTest::newRow("combo: search engine, sealed") << uiText("search.engine") << Change::PickCombo << "startpage"
        << true << "searchEngine" << "startpage" << Applied::SearchUrl;
    QTest::newRow("line edit: custom search address") << uiText("search.url") << Change::TypeTemplate
        << "https://find.test/s?q=%s" << false << "searchTemplate" << "https://find.test/s?q=%s" << Applied::SearchUrl;
    // Typed with a capital: the INI keeps "Tracker.test" as written, while the interceptor's block
    // list holds "tracker.test".
    QTest::newRow("list editor: hosts to block") << "tracker.example.com" << Change::TypeInList << "Tracker.test"
        << false << "filterExtra" << "Tracker.test" << Applied::BlockHost;
    QTest::newRow("list editor: hosts to block, sealed") << "tracker.example.com" << Change::TypeInList
        << "tracker.test" << true << "filterExtra" << "tracker.test" << Applied::BlockHost;
    QTest::newRow("list editor: hosts never to block, sealed") << "cdn.example.com" << Change::TypeInList
        << "cdn.test" << true << "filterAllow" << "cdn.test" << Applied::AllowHost;
    QTest::newRow("folder dialog: download folder") << uiText("choose.folder") << Change::ChooseFolder << folder
        << false << "downloadDir" << folder << Applied::Record;
    QTest::newRow("folder dialog: download folder, sealed") << uiText("choose.folder") << Change::ChooseFolder
        << folder << true << "downloadDir" << folder << Applied::Record;
    // clang-format on
}

void TstSettingsPage::changeIsAppliedAndSaved() {
    QFETCH(QString, control);
    QFETCH(Change, change);
    QFETCH(QString, value);
    QFETCH(bool, sealed);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(Applied, applied);

    // A custom engine offers the address field; its template is one of a local test name.
    writeSettings([](Settings& s) {
        s.searchEngine = QStringLiteral("custom");
        s.searchTemplate = QStringLiteral("https://search.test/?q=%s");
    });
    // The chosen download folder is created beforehand under the home folder.
    QDir().mkpath(QDir::homePath() + QStringLiteral("/Chosen downloads"));

    // A sealed store holds the vault's settings key, as it does after an unlock in a normal window.
    SecureBuffer vaultKey;
    SettingsStore sealedStore;
    Settings sealedRecord = Settings::defaults();
    // The first argument is the private-window flag, as lockedVaultHidesSealedValues passes anon
    // there.
    MainWindow window(false, false);
    window.show();
    // A QPointer, because the language and theme rows expect the window to delete this page and
    // rebuild it.
    QPointer<SettingsPage> page;
    if (sealed) {
        setKey(vaultKey);
        sealedStore.load(sealedRecord);
        QVERIFY(sealedStore.unlockSensitive(vaultKey, sealedRecord));
        // For sealed rows the page is built over its own record and an unlocked store; both are
        // declared before the window, so they outlive the page the window owns.
        page = new SettingsPage(&sealedRecord, window.profile(), &sealedStore, false);
        window.tabs()->setCurrentIndex(window.tabs()->addTab(page, uiText("settings")));
    } else {
        page = openPage(window);
    }
    QVERIFY(page);
    // Applied values are checked in the hand-built record for sealed rows, otherwise in the
    // window's own.
    const Settings& record = sealed ? sealedRecord : window.settings();

    switch (change) {
    case Change::ClickRow:
    case Change::ClickSwitch: {
        auto* box = named<QCheckBox>(page, control);
        QVERIFY(box);
        // For ClickRow the click lands on the checkbox's parent row; (4,4) is just inside its
        // top-left corner.
        QWidget* target = change == Change::ClickRow ? box->parentWidget() : box;
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(4, 4));
        break;
    }
    case Change::SpinUp: {
        auto* spin = named<QSpinBox>(page, control);
        QVERIFY(spin);
        QTest::keyClick(spin, Qt::Key_Up);
        break;
    }
    case Change::PickCombo: {
        auto* combo = named<QComboBox>(page, control);
        QVERIFY(combo);
        // Combo items carry the setting's identifier as data, e.g. "startpage" or "de", so the row
        // value is looked up by data, not by its translated text.
        combo->setCurrentIndex(combo->findData(value));
        break;
    }
    case Change::TypeInList: {
        QPlainTextEdit* editor = listEditor(page, control);
        QVERIFY(editor);
        QTest::keyClicks(editor, value);
        break;
    }
    case Change::TypeTemplate: {
        auto* edit = named<QLineEdit>(page, control);
        QVERIFY(edit);
        edit->setFocus();
        // Ctrl+A selects the old template so typing replaces it, and Return commits the edit.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, value);
        QTest::keyClick(edit, Qt::Key_Return);
        break;
    }
    case Change::ChooseFolder: {
        QPushButton* choose = buttonWithText(page, "choose.folder");
        QVERIFY(choose);
        // The answer is armed before the click, because click() returns only after the modal
        // dialog closes.
        whenDialogOpens<QFileDialog>([value](QFileDialog* dialog) { chooseFolderIn(dialog, value); });
        choose->click();
        break;
    }
    }

    // Saved: to the INI file, or only into the sealed file.
    if (sealed) {
        QTRY_COMPARE_WITH_TIMEOUT(sealedValues(vaultKey).value(key).toString(), stored, kWait);
        // A sealed key must not also reach the INI file.
        QVERIFY(!ini().contains(key));
    } else {
        // The page may save after the change returns, so the INI value is polled.
        QTRY_COMPARE_WITH_TIMEOUT(ini().value(key).toString(), stored, kWait);
    }

    // Applied: in the record the window works from, and where the change takes effect.
    switch (applied) {
    case Applied::Record:
        // Record rows are told apart by key; the last branch covers bookmarksEnabled.
        if (key == QLatin1String("downloadDir"))
            QCOMPARE(record.downloadDir, value);
        else if (key == QLatin1String("autoLockMinutes"))
            QCOMPARE(record.autoLockMinutes, 16);
        else if (key == QLatin1String("httpsOnly"))
            QVERIFY(record.httpsOnly);
        else
            QVERIFY(record.bookmarksEnabled);
        break;
    case Applied::PopupsAllowed:
        // Unblocking popups shows as the profile letting JavaScript open windows.
        QVERIFY(
            window.profile()->webProfile()->settings()->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
        break;
    case Applied::FilterOff:
        QVERIFY(!window.profile()->filterEnabled());
        break;
    // keepLogins turns clearCookiesOnExit off in the record, yet the visible switch stays checked.
    case Applied::ClearCookiesSwitchKept:
        QVERIFY(record.keepLogins);
        QVERIFY(!record.clearCookiesOnExit);
        QVERIFY(named<QCheckBox>(page, uiText("clear.cookies"))->isChecked());
        break;
    case Applied::Language:
        QCOMPARE(uiLanguage(), QStringLiteral("de"));
        // The window puts a fresh page in the new language where the old one was.
        QTRY_VERIFY_WITH_TIMEOUT(!page, kWait);
        // "Einstellungen" is the German tab title and page title after switching to "de".
        QCOMPARE(window.tabs()->tabText(window.tabs()->currentIndex()), QStringLiteral("Einstellungen"));
        QVERIFY(openPage(window)->findChild<QLabel*>(QStringLiteral("pageTitle"))->text() ==
                QStringLiteral("Einstellungen"));
        break;
    case Applied::Theme: {
        QCOMPARE(activeTheme(), QStringLiteral("light"));
        QTRY_VERIFY_WITH_TIMEOUT(!page, kWait);
        // Sites learn the theme at the next start: the rebuilt page says so.
        SettingsPage* rebuilt = openPage(window);
        QCOMPARE(labelsWithText(rebuilt, uiText("theme.restart")).size(), 1);
        // The rebuilt page's stylesheet holds the light theme's form of the colour #151515; the
        // next line shows that form differs from the colour itself, so the check cannot pass
        // trivially.
        QVERIFY(rebuilt->styleSheet().contains(Theme::qss(QStringLiteral("#151515"))));
        QVERIFY(Theme::qss(QStringLiteral("#151515")) != QLatin1String("#151515"));
        break;
    }
    case Applied::SearchUrl: {
        // Engine rows end on Startpage and the typed template on find.test, so the expected host
        // follows from the template in force.
        const QString host = effectiveSearchTemplate(record).contains(QLatin1String("startpage"))
                                 ? QStringLiteral("www.startpage.com")
                                 : QStringLiteral("find.test");
        QCOMPARE(buildSearchUrl(effectiveSearchTemplate(record), QStringLiteral("q")).host(), host);
        // Only unsealed rows go through the window, whose own settings a hand-built sealed page
        // does not change.
        if (!sealed)
            QCOMPARE(window.searchUrlFor(QStringLiteral("q")).host(), host);
        break;
    }
    case Applied::BlockHost:
        // The interceptor holds the lower-case host even for the row typed as "Tracker.test".
        QVERIFY(window.profile()->interceptor()->userBlockHosts().contains("tracker.test"));
        break;
    case Applied::AllowHost:
        QVERIFY(window.profile()->interceptor()->userAllowHosts().contains("cdn.test"));
        break;
    }
}

void TstSettingsPage::searchTemplateRefused_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("no %s for the query") << "https://find.test/search?q=" << false;
    QTest::newRow("ftp scheme") << "ftp://find.test/?q=%s" << false;
    // A javascript: address is refused even with its %s in place.
    QTest::newRow("script address") << "javascript:alert(1)//%s" << false;
    QTest::newRow("no host") << "https:///?q=%s" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("plain http is usable") << "http://find.test/?q=%s" << true;
}

void TstSettingsPage::searchTemplateRefused() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    // The template in force before typing, which a refusal must leave untouched.
    const QString previous = QStringLiteral("https://search.test/?q=%s");
    writeSettings([&previous](Settings& s) {
        s.searchEngine = QStringLiteral("custom");
        s.searchTemplate = previous;
    });
    MainWindow window(false, false);
    SettingsPage* page = openPage(window);
    auto* edit = named<QLineEdit>(page, uiText("search.url"));
    QVERIFY(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, typed);
    // For the empty row Ctrl+A then Delete clears the field, since typing nothing would leave the
    // old text in place.
    if (typed.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Return);

    const QList<QLabel*> refusal = labelsWithText(page, uiText("search.refused"));
    QCOMPARE(refusal.size(), 1);
    // The refusal label exists on the page in every case and is shown only when the template is
    // refused.
    QCOMPARE(!refusal.first()->isHidden(), !accepted);
    // A refused template leaves the previous one in force in memory, in the INI file and in the
    // window's search URLs.
    const QString inForce = accepted ? typed : previous;
    QCOMPARE(window.settings().searchTemplate, inForce);
    QCOMPARE(ini().value(QStringLiteral("searchTemplate")).toString(), inForce);
    QCOMPARE(window.searchUrlFor(QStringLiteral("q")).host(),
             QString::fromLatin1(accepted ? "find.test" : "search.test"));
    // The previous template still works, so nothing falls back to the default engine.
    QVERIFY(labelsWithText(page, uiText("search.fallback")).first()->isHidden());
    // The field keeps what was typed, so that it can be corrected.
    QCOMPARE(edit->text(), typed);
}

void TstSettingsPage::searchChoices_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("storedTemplate");
    QTest::addColumn<bool>("fallbackHint");
    QTest::newRow("first start") << "ddg" << kDuckDuckGoTemplate << false;
    QTest::newRow("Startpage") << "startpage" << kStartpageTemplate << false;
    QTest::newRow("custom engine") << "custom"
                                   << "https://search.test/?q=%s" << false;
    QTest::newRow("stored custom template, engine DuckDuckGo") << "ddg"
                                                               << "https://search.test/?q=%s" << false;
    QTest::newRow("custom engine without a usable template") << "custom"
                                                             << "not a template" << true;
}

void TstSettingsPage::searchChoices() {
    QFETCH(QString, engine);
    QFETCH(QString, storedTemplate);
    QFETCH(bool, fallbackHint);
    writeSettings([&](Settings& s) {
        s.searchEngine = engine;
        s.searchTemplate = storedTemplate;
    });
    MainWindow window(false, false);
    SettingsPage* page = openPage(window);
    auto* combo = named<QComboBox>(page, uiText("search.engine"));
    QVERIFY(combo);
    // A custom address can always be chosen; its field shows only for it.
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->currentData().toString(), engine);
    auto* edit = named<QLineEdit>(page, uiText("search.url"));
    QVERIFY(edit);
    // The stored template fills the field even while another engine is in force.
    QCOMPARE(edit->text(), storedTemplate);
    QCOMPARE(edit->parentWidget()->isHidden(), engine != QLatin1String("custom"));
    // The fallback hint shows only when a custom engine has no usable template, as in the last
    // row.
    QCOMPARE(!labelsWithText(page, uiText("search.fallback")).first()->isHidden(), fallbackHint);
    // Picking custom reveals the field at once.
    combo->setCurrentIndex(combo->findData(QStringLiteral("custom")));
    QVERIFY(!edit->parentWidget()->isHidden());
}

void TstSettingsPage::lockedVaultHidesSealedValues_data() {
    QTest::addColumn<bool>("anon");
    QTest::newRow("normal window") << false;
    QTest::newRow("private window") << true;
}

void TstSettingsPage::lockedVaultHidesSealedValues() {
    QFETCH(bool, anon);
    SecureBuffer key;
    setKey(key);
    {
        // A store unlocked with the key seals filterExtra into settings.bin; the window opened
        // below has no key, so its settings start locked.
        SettingsStore store;
        Settings s = Settings::defaults();
        store.load(s);
        s.filterExtra = QStringLiteral("secret.example");
        QVERIFY(store.unlockSensitive(key, s));
        store.save(s);
    }
    // Kept so that later saves can be shown to leave the sealed file byte for byte as it was.
    const QByteArray sealedBefore = readFileBytes(sealedPath());

    MainWindow window(anon, false);
    SettingsPage* page = openPage(window);
    QVERIFY(window.settings().sensitiveLocked);
    // Neither the values nor controls for them; the page says why.
    QVERIFY(page->findChildren<QPlainTextEdit*>().isEmpty());
    QVERIFY(!named<QComboBox>(page, uiText("search.engine")));
    QVERIFY(!buttonWithText(page, "choose.folder")->isEnabled());
    // Four sensitive.hidden notices stand where sealed controls would be.
    QCOMPARE(labelsWithText(page, uiText("sensitive.hidden")).size(), 4);
    // Not even the download folder's path may appear in any label.
    for (const QLabel* label : page->findChildren<QLabel*>())
        QVERIFY(!label->text().contains(window.settings().downloadDir));
    // Only a window that can unlock the vault offers to.
    QCOMPARE(labelsWithText(page, uiText("sensitive.locked")).size(), anon ? 0 : 1);
    QPushButton* unlock = buttonWithText(page, "sensitive.unlock");
    QCOMPARE(unlock != nullptr, !anon);

    // Other changes are saved without touching the sealed values.
    QTest::mouseClick(named<QCheckBox>(page, uiText("https.only")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ini().value(QStringLiteral("httpsOnly")).toString(), QStringLiteral("true"), kWait);
    QCOMPARE(readFileBytes(sealedPath()), sealedBefore);
    // None of the sealed keys may leak into the INI file through the save.
    for (const QString& sensitive : SettingsStore::sensitiveKeys())
        QVERIFY2(!ini().contains(sensitive), qPrintable(sensitive));

    if (unlock) {
        QSignalSpy asked(page, &SettingsPage::unlockVaultRequested);
        // The window answers with the master-password prompt, a modal dialog: dismiss it once it is up.
        bool prompted = false;
        QTimer dismiss;
        // A dialog is rejected as soon as it is the active modal widget; prompted records that it
        // appeared.
        connect(&dismiss, &QTimer::timeout, &dismiss, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                prompted = true;
                dialog->reject();
            }
        });
        dismiss.start(50);
        unlock->click();
        QCOMPARE(asked.count(), 0); // not from inside the click
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(prompted, kWait);
        // Rejecting the prompt leaves the vault locked.
        QVERIFY(window.settings().sensitiveLocked);
    }
}

void TstSettingsPage::hostListCountsAndProblems() {
    MainWindow window(false, false);
    SettingsPage* page = openPage(window);
    QPlainTextEdit* editor = listEditor(page, QStringLiteral("tracker.example.com"));
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("ads.example"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("https://x.example/path"));
    // After "ads.example" and a full URL, one host counts and the second entry is reported as bad
    // with its text.
    QCOMPARE(labelsWithText(page, uiText("filter.count").arg(1)).size(), 1);
    QCOMPARE(labelsWithText(page, uiText("filter.bad.one").arg(2).arg(QStringLiteral("https://x.example/path"))).size(),
             1);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("*.example"));
    // A second bad entry, "*.example", switches to the message for several problems, with its
    // counts and the first bad text.
    QCOMPARE(labelsWithText(page, uiText("filter.bad.many").arg(2).arg(2).arg(QStringLiteral("https://x.example/path")))
                 .size(),
             1);
    // The filter still takes the list as written; the check only tells.
    QTRY_VERIFY_WITH_TIMEOUT(ini().value(QStringLiteral("filterExtra")).toString().endsWith(QLatin1String("*.example")),
                             kWait);
    // The valid host still reaches the interceptor despite the bad entries.
    QVERIFY(window.profile()->interceptor()->userBlockHosts().contains("ads.example"));
}

void TstSettingsPage::downloadFolderThatCannotBeUsed() {
    MainWindow window(false, false);
    SettingsPage* page = openPage(window);
    const QString before = window.settings().downloadDir;
    // Not even the superuser can make a file there.
    whenDialogOpens<QFileDialog>([](QFileDialog* dialog) { chooseFolderIn(dialog, QStringLiteral("/proc")); });
    buttonWithText(page, "choose.folder")->click();
    // The failure message names the folder that was refused.
    QTRY_COMPARE_WITH_TIMEOUT(labelsWithText(page, uiText("download.folder.fail").arg(QStringLiteral("/proc"))).size(),
                              1, kWait);
    // The setting, the INI value and the path shown all keep the earlier folder.
    QCOMPARE(window.settings().downloadDir, before);
    QCOMPARE(ini().value(QStringLiteral("downloadDir")).toString(), before);
    QCOMPARE(labelsWithText(page, before).size(), 1);
}

// The About card asks the desktop through the real xdg-settings. This test's home knows no Ruvo desktop entry, so the
// answer is "another browser" or none, and the button stays offered.
void TstSettingsPage::defaultBrowserRow() {
    MainWindow window(false, false);
    SettingsPage* page = openPage(window);
    auto* state = named<QLabel>(page, uiText("desktop.default"));
    QVERIFY(state);
    // xdg-settings runs a few dozen small programs: seconds on a busy machine.
    QTRY_VERIFY_WITH_TIMEOUT(!state->text().isEmpty(), 3 * kWait);
    QVERIFY(state->text() == uiText("desktop.default.no") || state->text() == uiText("desktop.default.unknown"));
    // Whether the answer is "another browser" or none, the button stays enabled.
    QVERIFY(buttonWithText(page, "desktop.default.make")->isEnabled());
}

void TstSettingsPage::restartHints() {
    {
        MainWindow window(false, false);
        window.show();
        SettingsPage* page = openPage(window);
        QLabel* keepHint = labelsWithText(page, uiText("keep.logins.restart")).first();
        QLabel* lowRamHint = labelsWithText(page, uiText("low.ram.restart")).first();
        QVERIFY(keepHint->isHidden());
        QVERIFY(lowRamHint->isHidden());
        // This window keeps site data in memory; kept logins need the disk profile of the next start.
        QTest::mouseClick(named<QCheckBox>(page, uiText("keep.logins")), Qt::LeftButton);
        // The hint follows the switch both ways: shown when turned on, hidden again when turned
        // back.
        QVERIFY(!keepHint->isHidden());
        QTest::mouseClick(named<QCheckBox>(page, uiText("keep.logins")), Qt::LeftButton);
        QVERIFY(keepHint->isHidden());
        QTest::mouseClick(named<QCheckBox>(page, uiText("low.ram")), Qt::LeftButton);
        QVERIFY(!lowRamHint->isHidden());
        QTest::mouseClick(named<QCheckBox>(page, uiText("low.ram")), Qt::LeftButton);
        QVERIFY(lowRamHint->isHidden());
    }
    // In a private window the keep-logins hint stays hidden after the click.
    MainWindow privateWindow(true, false);
    SettingsPage* page = openPage(privateWindow);
    QTest::mouseClick(named<QCheckBox>(page, uiText("keep.logins")), Qt::LeftButton);
    QVERIFY(labelsWithText(page, uiText("keep.logins.restart")).first()->isHidden());
}

void TstSettingsPage::clearNowWipesCookies() {
    MainWindow window(false, false);
    QWebEngineCookieStore* cookies = window.profile()->webProfile()->cookieStore();
    QSignalSpy added(cookies, &QWebEngineCookieStore::cookieAdded);
    QSignalSpy removed(cookies, &QWebEngineCookieStore::cookieRemoved);
    QNetworkCookie cookie("session", "1");
    cookie.setDomain(QStringLiteral("site.test"));
    cookie.setPath(QStringLiteral("/"));
    cookies->setCookie(cookie, QUrl(QStringLiteral("https://site.test/")));
    // The cookie store reports asynchronously; waiting for cookieAdded makes sure the wipe has a
    // cookie to remove.
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, kWait);

    SettingsPage* page = openPage(window);
    QString shown;
    // The box is answered from the poll timer while it runs modally inside click(), so shown is
    // set by the time click() returns.
    whenDialogOpens<QMessageBox>([&shown](QMessageBox* box) {
        shown = box->text();
        box->accept();
    });
    buttonWithText(page, "wipe.now")->click();
    QCOMPARE(shown, uiText("wipe.done"));
    // One cookieRemoved signal for the one cookie set.
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kWait);
    // Only the profile was wiped: the settings stay as they were.
    QVERIFY(window.settings().clearCookiesOnExit);
}

QTEST_MAIN(TstSettingsPage)
#include "tst_settings_page.moc"
