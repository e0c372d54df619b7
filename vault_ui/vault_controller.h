#pragma once

#include <QObject>

#include <functional>

class AutoLock;
class BookmarksStore;
class QAuthenticator;
class QUrl;
class QWebEngineView;
class QWidget;
class SecretClipboard;
class SettingsStore;
class VaultJob;
class VaultPrompt;
class VaultStore;
struct Settings;
struct VaultEntry;

/// The window's side of the password vault: the master-password prompt that unlocks or creates it, what
/// unlocking opens (the sealed settings and bookmarks) and what locking closes, the saved-passwords dialog with
/// export and import, the sign-in dialog of HTTP authentication, autofill and the automatic lock. Only a normal
/// window ever opens the vault; in private and Onionize windows every operation leaves it locked.
class VaultController : public QObject {
    Q_OBJECT
public:
    struct Stores {
        SettingsStore& settingsStore;
        Settings& settings;
        VaultStore& vault;
        BookmarksStore& bookmarks;
    };

    /// `window` parents the dialogs. The stores must outlive the controller.
    VaultController(const Stores& stores, QWidget* window, bool normalWindow);
    ~VaultController() override;

    /// True when the vault is unlocked at return; prompts for the master password (or a new one) when needed.
    bool unlockVault();
    /// Forgets every key. `closeDialogs`: also close what shows secrets and tell the window (an automatic or
    /// explicit lock); the window's own close passes false.
    void lockVault(bool closeDialogs);
    /// After a settings change: reopens the bookmarks with the current lockBookmarks and re-arms the idle lock.
    void refreshVaultState();
    void restartAutoLock();
    void changeMasterPassword();
    void showVaultDialog();
    void exportVault();
    void importVault();
    void onAuthenticationRequired(const QUrl& url, QAuthenticator* authenticator);
    /// Fills the saved login of the page's origin into a page that has just loaded: the user name at once, the
    /// password when the user clicks or types in the login's fields (autofillScript).
    void autofillLogin(QWebEngineView* view);
    void copyPassword(const VaultEntry& entry);

    /// While a key derivation runs, the vault belongs to the worker thread.
    bool isBusy() const;
    bool isNormalWindow() const { return m_normal; }
    VaultStore& vault() const { return m_vault; }
    AutoLock& autoLock() const { return *m_autoLock; }

Q_SIGNALS:
    /// The vault opened. `settingsOpened`: the sealed settings were read (the profiles need them);
    /// `settingsRevealed`: they had been hidden until now (the settings page must show them).
    void unlocked(bool settingsOpened, bool settingsRevealed);
    /// The vault closed by lockVault(true). `settingsHidden`: the settings page must hide the sealed settings.
    void locked(bool settingsHidden);
    /// The bookmarks store was reopened or filled: the star and the pins need a refresh.
    void bookmarksChanged();

private:
    struct Submission {
        const char* refusal = nullptr; // text key of a warning; nothing runs
        std::function<bool()> work;    // runs off the GUI thread; empty and no refusal: a silent stop
    };
    struct PromptResult {
        const char* refusal = nullptr;
        bool ran = false;
        bool ok = false;
    };
    PromptResult runPrompt(VaultPrompt& prompt, const std::function<Submission()>& submit);
    void afterUnlock();
    void finishDeferredLock();
    void closeSecretDialogs();
    bool restoreVault(const QString& backup);
    void warn(const char* textKey) const;
    void inform(const char* textKey) const;

    SettingsStore& m_store;
    Settings& m_settings;
    VaultStore& m_vault;
    BookmarksStore& m_bookmarks;
    QWidget* m_window = nullptr;
    bool m_normal = false;
    bool m_prompting = false;
    bool m_lockWhenDone = false;
    VaultJob* m_job = nullptr;
    AutoLock* m_autoLock = nullptr;
    SecretClipboard* m_clipboard = nullptr;
};
