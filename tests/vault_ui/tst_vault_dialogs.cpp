// The vault's dialogs in a real window (offscreen), driven the way a user drives them: creating and unlocking
// with the master-password prompt, wrong passwords, the saved-passwords dialog, changing the password, export and
// import, and what an unlock or a lock changes in the window.

#include "app/run_mode.h"
#include "i18n/ui_text.h"
#include "storage/bookmarks_store.h"
#include "tests/vault_ui/vault_test_util.h"
#include "vault_ui/vault_controller.h"
#include "vault_ui/vault_dialog.h"
#include "vault_ui/vault_prompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

using namespace vault_test;

namespace {

const QString kPassword = QStringLiteral("correct horse");

// Returns an empty list when the dialog has no list named dialogList.
QStringList listTexts(QWidget* dialog) {
    QStringList texts;
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("dialogList"));
    for (int i = 0; list && i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The first button with that object name, or nullptr. Callers click it directly, so a missing
// button crashes the test.
QAbstractButton* buttonNamed(QWidget* parent, const QString& name) {
    const auto buttons = parent->findChildren<QAbstractButton*>(name);
    return buttons.isEmpty() ? nullptr : buttons.first();
}

// Finds the settings page among the window's tabs by its object name, or returns nullptr when it
// is not open.
QWidget* settingsTab(MainWindow& window) {
    for (int i = 0; i < window.tabs()->count(); ++i) {
        if (window.tabs()->widget(i)->objectName() == QLatin1String("settingsPage"))
            return window.tabs()->widget(i);
    }
    return nullptr;
}

} // namespace

class TestVaultDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void createVault_data();
    void createVault();
    void wrongPasswordChangesNothing();
    void promptStaysResponsiveWhileDeriving_data();
    void promptStaysResponsiveWhileDeriving();
    void privateWindowNeverOpensTheVault();
    void savedPasswordsOff();
    void savedPasswordsDialog();
    void lockButtonClosesTheDialog();
    void changePassword_data();
    void changePassword();
    void exportCopiesTheFile();
    void import_data();
    void import();
    void unlockAndLockReachTheWindow();
};

void TestVaultDialogs::init() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted")));
    setUiLanguage(QStringLiteral("en"));
    resetProfile();
}

// "warning" is the message key expected after the prompt; empty means no message box at all.
void TestVaultDialogs::createVault_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("warning");
    QTest::newRow("accepted") << kPassword << kPassword << "";
    QTest::newRow("seven characters") << "1234567"
                                      << "1234567"
                                      << "vault.short";
    QTest::newRow("repeat differs") << kPassword << "correct horsE"
                                    << "vault.mismatch";
    QTest::newRow("repeat left empty") << kPassword << ""
                                       << "vault.mismatch";
    // With nothing typed, no message is expected and, by the check below, no vault is made.
    QTest::newRow("nothing typed") << ""
                                   << ""
                                   << "";
}

void TestVaultDialogs::createVault() {
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(QString, warning);
    MainWindow window(false, false);
    ModalScript script;
    script.expectPrompt({{QStringLiteral("vaultPassword"), password}, {QStringLiteral("vaultRepeat"), repeat}});
    if (!warning.isEmpty())
        script.expectMessage(warning.toLatin1().constData());
    // Only the "accepted" row has both fields equal to kPassword; every other row must leave the
    // profile without a vault.
    const bool created = password == kPassword && repeat == kPassword;
    QCOMPARE(window.unlockVault(), created);
    QVERIFY2(script.done(), qPrintable(script.failure()));
    QCOMPARE(QFile::exists(vaultPath()), created);
    // Creating the vault seals the sensitive settings and the bookmarks under it.
    QCOMPARE(QFile::exists(configFile(QStringLiteral("settings.bin"))), created);
    QCOMPARE(QFile::exists(configFile(QStringLiteral("bookmarks.bin"))), created);
    // In every row, created or not, the window's sensitive settings are reported unlocked
    // afterwards.
    QVERIFY(!window.settings().sensitiveLocked);
}

void TestVaultDialogs::wrongPasswordChangesNothing() {
    {
        MainWindow first(false, false);
        QVERIFY(unlockThroughPrompt(first, kPassword));
    }
    const QStringList files{vaultPath(), configFile(QStringLiteral("settings.bin")),
                            configFile(QStringLiteral("bookmarks.bin"))};
    QList<QByteArray> before;
    for (const QString& file : files)
        before << readFileBytes(file);

    MainWindow window(false, false);
    // A new window on an existing vault starts with the sensitive settings sealed.
    QVERIFY(window.settings().sensitiveLocked);
    ModalScript script;
    // One letter off the real password.
    script.expectPrompt({{QStringLiteral("vaultPassword"), QStringLiteral("correct hoarse")}});
    script.expectMessage("vault.wrong");
    QVERIFY(!window.unlockVault());
    QVERIFY2(script.done(), qPrintable(script.failure()));
    QVERIFY(window.settings().sensitiveLocked);
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(readFileBytes(files.at(i)), before.at(i));
    // No backup files may appear either, e.g. from treating the sealed files as unreadable.
    QCOMPARE(QDir(configFile(QString())).entryList({QStringLiteral("*.bak*")}), QStringList());

    // The same window still unlocks with the right password afterwards.
    QVERIFY(unlockThroughPrompt(window, kPassword));
    QVERIFY(!window.settings().sensitiveLocked);
}

void TestVaultDialogs::promptStaysResponsiveWhileDeriving_data() {
    QTest::addColumn<bool>("sleepMeanwhile");
    QTest::newRow("unlocks") << false;
    QTest::newRow("sleep meanwhile locks it at the end") << true;
}

void TestVaultDialogs::promptStaysResponsiveWhileDeriving() {
    QFETCH(bool, sleepMeanwhile);
    // About a second of PBKDF2 stands in for a long Argon2id; both run the same way.
    createSlowVault(kPassword, 3000000);
    MainWindow window(false, false);
    int ticksWhileWorking = 0;
    bool dismissRefused = false;
    bool busyShown = false;
    QTimer observer;
    // The timer fires every 10 ms inside the prompt's own event loop. A tick count above zero
    // shows that loop kept running during the derivation.
    observer.setInterval(10);
    connect(&observer, &QTimer::timeout, this, [&] {
        auto* prompt = qobject_cast<VaultPrompt*>(QApplication::activeModalWidget());
        // Ticks count only while the prompt reports work in progress.
        if (!prompt || !prompt->isWorking())
            return;
        ++ticksWhileWorking;
        // Busy means the progress bar is shown and the password field is disabled, as of the last
        // tick.
        busyShown = prompt->findChild<QProgressBar*>(QStringLiteral("vaultBusy"))->isVisible() &&
                    !prompt->findChild<QLineEdit*>(QStringLiteral("vaultPassword"))->isEnabled();
        // The prompt should ignore this while it is working, so it must stay visible.
        prompt->reject(); // Escape, the close button: ignored until the derivation ends
        dismissRefused = prompt->isVisible();
        // The worker owns the vault now: a lock must wait for it, not race it.
        if (sleepMeanwhile && ticksWhileWorking == 1)
            window.onPrepareForSleep(true);
    });
    observer.start();
    ModalScript script;
    script.expectPrompt({{QStringLiteral("vaultPassword"), kPassword}});
    QCOMPARE(window.unlockVault(), !sleepMeanwhile);
    QVERIFY2(script.done(), qPrintable(script.failure()));
    // At least three ticks during the work, i.e. about 30 ms of a responsive event loop; the
    // message shows the count.
    QVERIFY2(ticksWhileWorking >= 3, qPrintable(QString::number(ticksWhileWorking)));
    QVERIFY(busyShown);
    QVERIFY(dismissRefused);
    QCOMPARE(window.vaultUi()->vault().isUnlocked(), !sleepMeanwhile);
    // Nothing was opened with the key: the sensitive settings were not sealed under it.
    QCOMPARE(QFile::exists(configFile(QStringLiteral("settings.bin"))), !sleepMeanwhile);
}

void TestVaultDialogs::privateWindowNeverOpensTheVault() {
    // Qualified, because the test function createVault hides the helper of the same name.
    vault_test::createVault(kPassword, {{"example.com", "ada", "pw"}});
    // A true first constructor argument gives the window this test treats as private.
    MainWindow window(true, false);
    QAbstractButton* key = nullptr;
    // The password button is found by its tooltip text in the current language; the last match is
    // kept.
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        if (b->toolTip() == uiText("settings.passwords"))
            key = b;
    }
    QVERIFY(key && !key->isVisible());
    // No expectations, so done() is true only if no modal dialog came up.
    ModalScript script; // no dialog at all
    QVERIFY(!window.unlockVault());
    window.refreshVaultState();
    window.changeMasterPassword();
    QVERIFY(script.done());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(!window.vaultUi()->vault().isUnlocked());
}

void TestVaultDialogs::savedPasswordsOff() {
    changeSettings([](Settings& s) { s.savePasswords = false; });
    vault_test::createVault(kPassword);
    MainWindow window(false, false);
    ModalScript script;
    script.expectMessage("vault.disabled");
    window.vaultUi()->showVaultDialog();
    QVERIFY2(script.done(), qPrintable(script.failure()));
    QVERIFY(!window.vaultUi()->vault().isUnlocked());
}

void TestVaultDialogs::savedPasswordsDialog() {
    vault_test::createVault(kPassword, {{"example.com", "ada", "old"}});
    MainWindow window(false, false);
    QVERIFY(unlockThroughPrompt(window, kPassword));
    VaultController& controller = *window.vaultUi();
    VaultDialog dialog(controller, &window);
    dialog.show();
    // Each row reads as site, two spaces, a middle dot, two spaces, then the user.
    QCOMPARE(listTexts(&dialog), QStringList{QStringLiteral("example.com  ·  ada")});

    // Each call clicks vaultAdd, and the scripted dialog is filled and confirmed. It returns
    // whether the script got through.
    auto add = [&](const QString& site, const QString& user, const QString& password) {
        ModalScript script;
        script.expectDialog(QStringLiteral("vaultAddDialog"),
                            {{QStringLiteral("vaultAddSite"), site},
                             {QStringLiteral("vaultAddUser"), user},
                             {QStringLiteral("vaultAddPassword"), password}},
                            [](QWidget* w) { ModalScript::clickButton(w, QStringLiteral("vaultAddButton")); });
        buttonNamed(&dialog, QStringLiteral("vaultAdd"))->click();
        return script.done();
    };
    // The same site and user replace the password; another user is a second login of the site.
    QVERIFY(add(QStringLiteral(" example.com "), QStringLiteral("ada"), QStringLiteral("new \"pw\"")));
    QVERIFY(add(QStringLiteral("example.com"), QStringLiteral("bob"), QStringLiteral("b")));
    // A full URL is kept as scheme and host: the path goes, the http scheme stays.
    QVERIFY(add(QStringLiteral("http://intranet.example/login"), QStringLiteral("cy"), QStringLiteral("c")));
    QCOMPARE(listTexts(&dialog),
             (QStringList{QStringLiteral("example.com  ·  ada"), QStringLiteral("example.com  ·  bob"),
                          QStringLiteral("http://intranet.example  ·  cy")}));
    QCOMPARE(controller.vault().entries().first().password, QStringLiteral("new \"pw\""));

    // Copying puts the password on the clipboard; locking takes it back.
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("dialogList"));
    // Row 0 is ada's login on example.com, whose password was just replaced.
    list->setCurrentRow(0);
    buttonNamed(&dialog, QStringLiteral("vaultCopy"))->click();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("new \"pw\""));

    // Deleting takes every login of the site.
    list->setCurrentRow(1);
    buttonNamed(&dialog, QStringLiteral("dangerBtn"))->click();
    QCOMPARE(listTexts(&dialog), QStringList{QStringLiteral("http://intranet.example  ·  cy")});
    // The hint label is searched among direct children only and must be shown after the deletion.
    QVERIFY(!dialog.findChild<QLabel*>(QStringLiteral("dialogHint"), Qt::FindDirectChildrenOnly)->isHidden());

    // Locking also clears the clipboard and closes the dialog.
    window.vaultUi()->lockVault(true);
    QVERIFY(QApplication::clipboard()->text().isEmpty());
    QVERIFY(!dialog.isVisible());
}

void TestVaultDialogs::lockButtonClosesTheDialog() {
    vault_test::createVault(kPassword, {{"example.com", "ada", "pw"}});
    MainWindow window(false, false);
    ModalScript script;
    script.expectPrompt({{QStringLiteral("vaultPassword"), kPassword}});
    // No fields to fill: the script only clicks the lock button inside the dialog, which must then
    // report "vault.locked".
    script.expectDialog(QStringLiteral("vaultDialog"), {},
                        [](QWidget* w) { ModalScript::clickButton(w, QStringLiteral("vaultLock")); });
    script.expectMessage("vault.locked");
    window.vaultUi()->showVaultDialog();
    QVERIFY2(script.done(), qPrintable(script.failure()));
    QVERIFY(!window.vaultUi()->vault().isUnlocked());
    // After the lock, no child of the window carries the vaultDialog name.
    QVERIFY(!window.findChild<QDialog*>(QStringLiteral("vaultDialog")));
}

void TestVaultDialogs::changePassword_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("message");
    QTest::newRow("changed") << kPassword << "battery staple"
                             << "battery staple"
                             << "vault.change.ok";
    QTest::newRow("wrong current password") << "correct hoarse"
                                            << "battery staple"
                                            << "battery staple"
                                            << "vault.change.fail";
    QTest::newRow("too short") << kPassword << "1234567"
                               << "1234567"
                               << "vault.short";
    QTest::newRow("repeat differs") << kPassword << "battery staple"
                                    << "battery stable"
                                    << "vault.mismatch";
}

void TestVaultDialogs::changePassword() {
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, repeat);
    QFETCH(QString, message);
    vault_test::createVault(kPassword, {{"example.com", "ada", "pw"}});
    {
        MainWindow window(false, false);
        // The prompt comes first when the vault is locked, then the change form.
        ModalScript script;
        script.expectPrompt({{QStringLiteral("vaultPassword"), kPassword}});
        // The second prompt is the change form, with the current password, the new one and its
        // repeat.
        script.expectPrompt({{QStringLiteral("vaultCurrent"), current},
                             {QStringLiteral("vaultPassword"), next},
                             {QStringLiteral("vaultRepeat"), repeat}});
        script.expectMessage(message.toLatin1().constData());
        window.changeMasterPassword();
        QVERIFY2(script.done(), qPrintable(script.failure()));
    }
    // Only the "changed" row replaces the password; every failure row leaves the old one working.
    const bool changed = message == QLatin1String("vault.change.ok");
    VaultStore vault(vaultPath(), false);
    // Checked on a fresh store straight from the file: exactly one of the two passwords opens it.
    QCOMPARE(vault.unlock(kPassword), !changed);
    QCOMPARE(vault.unlock(next), changed);
    // The master key stays: the sealed settings still open under the new password.
    MainWindow window(false, false);
    QVERIFY(unlockThroughPrompt(window, changed ? next : kPassword));
    QVERIFY(!window.settings().sensitiveLocked);
    // No sealed file was found unreadable and set aside as a backup.
    QCOMPARE(QDir(configFile(QString())).entryList({QStringLiteral("*.unreadable.bak*")}), QStringList());
}

void TestVaultDialogs::exportCopiesTheFile() {
    vault_test::createVault(kPassword, {{"example.com", "ada", "pw"}});
    MainWindow window(false, false);
    QVERIFY(unlockThroughPrompt(window, kPassword));
    const QString target = QDir::home().filePath(QStringLiteral("exported.bin"));
    ModalScript script;
    // The scripted file dialog answers with this path.
    script.expectFile(target);
    script.expectMessage("vault.export.ok");
    window.vaultUi()->exportVault();
    QVERIFY2(script.done(), qPrintable(script.failure()));
    // The export is a byte-for-byte copy of the vault file.
    QCOMPARE(readFileBytes(target), readFileBytes(vaultPath()));
    // Neither group nor others may read the exported file.
    QCOMPARE(QFile::permissions(target) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

void TestVaultDialogs::import_data() {
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("source"); // "other", "foreign", "damaged"
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("replaced");
    // Step syntax: "yes:" and "no:" answer a question box, "prompt:" types the password, and any
    // other step is a message key acknowledged as it comes.
    QTest::newRow("foreign file") << true << "foreign" << QStringList{"vault.import.badfile"} << false;
    QTest::newRow("damaged vault") << true << "damaged" << QStringList{"vault.import.badfile"} << false;
    QTest::newRow("question declined") << true << "other" << QStringList{"no:vault.import.confirm"} << false;
    QTest::newRow("moves bookmarks over")
        << true << "other"
        << QStringList{"yes:vault.import.confirm", "vault.import.unlock", "prompt:other password", "vault.import.ok"}
        << true;
    QTest::newRow("imported vault not unlocked")
        << true << "other"
        << QStringList{"yes:vault.import.confirm", "vault.import.unlock", "prompt:wrong password", "vault.wrong",
                       "vault.import.restored"}
        << false;
    QTest::newRow("no vault before") << false << "other" << QStringList{"vault.import.ok"} << true;
}

void TestVaultDialogs::import() {
    QFETCH(bool, existing);
    QFETCH(QString, source);
    QFETCH(QStringList, steps);
    QFETCH(bool, replaced);
    changeSettings([](Settings& s) { s.bookmarksEnabled = true; });
    // The vault to import, made elsewhere under another password.
    vault_test::createVault(QStringLiteral("other password"), {{"other.example", "zoe", "z"}});
    const QByteArray other = readFileBytes(vaultPath());
    QFile::remove(vaultPath());
    const QString chosen = QDir::home().filePath(QStringLiteral("chosen.bin"));
    if (source == QLatin1String("other"))
        QVERIFY(writePrivateFile(chosen, other));
    else if (source == QLatin1String("damaged"))
        QVERIFY(writePrivateFile(chosen, other.left(100)));
    else
        QVERIFY(writePrivateFile(chosen, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'p')));

    QByteArray previous;
    // The current vault is built directly, without a window, together with a bookmark sealed under
    // its derived key.
    if (existing) {
        // The current vault, with a bookmark sealed under it that the import must carry over.
        VaultStore vault(vaultPath(), false);
        QVERIFY(vault.create(kPassword));
        QVERIFY(vault.saveEntry({"example.com", "ada", "pw"}));
        SecureBuffer key;
        // The bookmarks store is opened with the subkey derived for "ruvo/bookmarks"; the import
        // must re-seal it under the new vault's subkey.
        QVERIFY(vault.deriveSubkey("ruvo/bookmarks", key));
        BookmarksStore bookmarks(BookmarksStore::defaultPlainPath());
        bookmarks.unlock(key, true);
        QVERIFY(bookmarks.add({QStringLiteral("Kept"), QStringLiteral("https://kept.example/")}));
        // Snapshot after saving the entry, to compare against when the import is refused or
        // undone.
        previous = readFileBytes(vaultPath());
    }
    MainWindow window(false, false);
    if (existing)
        QVERIFY(unlockThroughPrompt(window, kPassword));

    ModalScript script;
    script.expectFile(chosen);
    for (const QString& step : steps) {
        // mid(7) drops the "prompt:" prefix, leaving the password to type.
        if (step.startsWith(QLatin1String("prompt:")))
            script.expectPrompt({{QStringLiteral("vaultPassword"), step.mid(7)}});
        else if (step.startsWith(QLatin1String("yes:")))
            script.expectMessage(step.mid(4).toLatin1().constData(), QMessageBox::Yes);
        else if (step.startsWith(QLatin1String("no:")))
            script.expectMessage(step.mid(3).toLatin1().constData(), QMessageBox::No);
        else
            script.expectMessage(step.toLatin1().constData());
    }
    window.vaultUi()->importVault();
    QVERIFY2(script.done(), qPrintable(script.failure()));
    // A replaced vault is byte-identical to the chosen file; otherwise the old bytes are
    // untouched, e.g. after the wrong password is restored.
    QCOMPARE(readFileBytes(vaultPath()), replaced ? other : previous);
    if (!existing || !replaced)
        return;
    // With a vault before, the old vault is kept under this backup name.
    QCOMPARE(readFileBytes(configFile(QStringLiteral("vault.bin.before-import.bak"))), previous);
    // The bookmark is now sealed under the imported vault.
    QVERIFY(window.vaultUi()->vault().isUnlocked());
    // Opening the imported file directly and deriving the same subkey reads the bookmark. This
    // shows the bookmarks were re-sealed under the imported vault.
    VaultStore imported(vaultPath(), false);
    QVERIFY(imported.unlock(QStringLiteral("other password")));
    SecureBuffer key;
    QVERIFY(imported.deriveSubkey("ruvo/bookmarks", key));
    BookmarksStore bookmarks(BookmarksStore::defaultPlainPath());
    bookmarks.unlock(key, true);
    QCOMPARE(bookmarks.bookmarks().size(), 1);
    QCOMPARE(bookmarks.bookmarks().first().url, QStringLiteral("https://kept.example/"));
}

void TestVaultDialogs::unlockAndLockReachTheWindow() {
    changeSettings([](Settings& s) { s.autoLockMinutes = 15; });
    {
        MainWindow first(false, false);
        QVERIFY(unlockThroughPrompt(first, kPassword)); // creates the vault and seals the settings
    }
    MainWindow window(false, false);
    window.openSettingsTab();
    // A QPointer becomes null when the settings page widget is deleted and rebuilt.
    QPointer<QWidget> before = settingsTab(window);
    auto* timer = window.vaultUi()->findChild<QTimer*>(QStringLiteral("autoLockTimer"));
    // The idle timer stays stopped while the vault is locked.
    QVERIFY(timer && !timer->isActive());

    QVERIFY(unlockThroughPrompt(window, kPassword));
    // The sealed settings became readable: the settings page is built anew to show them.
    QTRY_VERIFY(before.isNull());
    QVERIFY(settingsTab(window));
    QVERIFY(timer->isActive());
    // 15 minutes from the settings: 15 × 60000 = 900000 ms.
    QCOMPARE(timer->interval(), 15 * 60000);

    before = settingsTab(window);
    // The idle timer running out locks everything and hides the sealed settings again.
    timer->setInterval(10);
    timer->start();
    QTRY_VERIFY(!window.vaultUi()->vault().isUnlocked());
    QVERIFY(window.settings().sensitiveLocked);
    QTRY_VERIFY(before.isNull());
    // The lock stops the idle timer; it restarts only with the next unlock.
    QVERIFY(!timer->isActive());
}

int main(int argc, char* argv[]) {
    // The same application names and INI format as the other vault tests, so the helpers find the
    // profile files they expect.
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    registerRuvoScheme();
    QApplication app(argc, argv);
    TestVaultDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vault_dialogs.moc"
