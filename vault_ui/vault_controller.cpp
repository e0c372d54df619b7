/*
 * Opens and closes the password vault for one window. unlockVault hands the master-password prompt
 * to runPrompt, which checks the typed fields on the GUI thread and runs the slow unlock, create
 * or password change through VaultJob. afterUnlock then derives a subkey per store to open the
 * sealed settings and bookmarks, and starts the idle lock. lockVault closes all of these again.
 * While a job owns the vault, an automatic lock is only recorded in m_lockWhenDone and carried out
 * by finishDeferredLock once the prompt ends. Other direct accesses to the vault first check
 * isBusy and isUnlocked.
 */
#include "vault_ui/vault_controller.h"

#include "crypto/secure_buffer.h"
#include "i18n/ui_text.h"
#include "platform/file_ops.h"
#include "storage/bookmarks_store.h"
#include "storage/settings.h"
#include "storage/vault_store.h"
#include "vault_ui/auto_lock.h"
#include "vault_ui/autofill.h"
#include "vault_ui/secret_clipboard.h"
#include "vault_ui/sign_in_dialog.h"
#include "vault_ui/vault_dialog.h"
#include "vault_ui/vault_job.h"
#include "vault_ui/vault_prompt.h"

#include <QAuthenticator>
#include <QMessageBox>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {
// Shortest new master password accepted, checked in unlockVault and changeMasterPassword; the
// prompt's hint keeps its own copy of the same number.
constexpr int kMinimumLength = 8;
// Labels passed to deriveSubkey, one per store, so the settings and the bookmarks are opened with
// separate subkeys.
const QByteArray kSettingsLabel = QByteArrayLiteral("ruvo/settings");
const QByteArray kBookmarksLabel = QByteArrayLiteral("ruvo/bookmarks");
} // namespace

// The job, the idle lock and the clipboard are children of the controller and go with it. Each
// lock request of the idle lock counts as an automatic lock, so it closes the secret dialogs too.
VaultController::VaultController(const Stores& stores, QWidget* window, bool normalWindow)
    : m_store(stores.settingsStore), m_settings(stores.settings), m_vault(stores.vault), m_bookmarks(stores.bookmarks),
      m_window(window), m_normal(normalWindow), m_job(new VaultJob(this)),
      m_autoLock(new AutoLock(stores.settings, std::chrono::minutes(1), this)), m_clipboard(new SecretClipboard(this)) {
    setObjectName(QStringLiteral("vaultController"));
    connect(m_autoLock, &AutoLock::lockRequested, this, [this] { lockVault(true); });
    // Private and Onionize windows install no idle, sleep or lock hooks: they never hold the vault open.
    if (m_normal)
        m_autoLock->install();
}

// A running job's work holds a raw pointer to the vault store, so the worker must end before the
// controller does.
VaultController::~VaultController() {
    m_job->wait();
}

bool VaultController::isBusy() const {
    return m_job->isRunning();
}

void VaultController::warn(const char* textKey) const {
    QMessageBox::warning(m_window, uiText("vault"), uiText(textKey));
}

void VaultController::inform(const char* textKey) const {
    QMessageBox::information(m_window, uiText("vault"), uiText(textKey));
}

// Runs the prompt modally and reports how it ended: refusal when the fields were refused, ran when
// a job started, ok when that job succeeded. Both handlers capture locals of this frame by
// reference, which holds only because exec blocks. They are disconnected before returning because
// the caller still shows message boxes, whose event loops could otherwise deliver a late signal
// into a dead frame.
VaultController::PromptResult VaultController::runPrompt(VaultPrompt& prompt,
                                                         const std::function<Submission()>& submit) {
    PromptResult result;
    const QMetaObject::Connection submitted = connect(&prompt, &VaultPrompt::submitted, &prompt, [&] {
        Submission submission = submit();
        // No work means either a refusal to warn about or, without one, a silent stop such as an
        // empty password. The prompt closes either way and the user must open it again.
        if (!submission.work) {
            result.refusal = submission.refusal;
            prompt.done(QDialog::Rejected);
            return;
        }
        prompt.setWorking(true);
        // start fails only while another job is still running; the prompt then closes with ran
        // false and no warning.
        result.ran = m_job->start(std::move(submission.work));
        if (!result.ran)
            prompt.done(QDialog::Rejected);
    });
    const QMetaObject::Connection finished = connect(m_job, &VaultJob::finished, &prompt, [&](bool ok) {
        result.ok = ok;
        prompt.setWorking(false);
        prompt.done(ok ? QDialog::Accepted : QDialog::Rejected);
    });
    // Set for the whole modal loop, so a second sign-in request from another tab returns from
    // unlockVault instead of stacking a prompt.
    m_prompting = true;
    prompt.exec();
    m_prompting = false;
    disconnect(submitted);
    disconnect(finished);
    return result;
}

bool VaultController::unlockVault() {
    // One prompt at a time: a sign-in request of another tab may arrive while the first prompt is open.
    if (!m_normal || m_prompting || isBusy())
        return false;
    if (m_vault.isUnlocked())
        return true;
    const bool exists = m_vault.exists();
    VaultPrompt prompt(exists ? VaultPrompt::Unlock : VaultPrompt::Create, m_window);
    VaultStore* vault = &m_vault;
    // The password sits in a shared pointer so the worker's copy of the work can clear it once
    // used; the repeat matters only when creating. Example: creating with "abc" gives the
    // "vault.short" refusal and no job starts.
    const PromptResult result = runPrompt(prompt, [&]() -> Submission {
        auto password = std::make_shared<SecretText>(prompt.takePassword());
        const SecretText repeat = prompt.takeRepeat();
        if (password->isEmpty())
            return {};
        if (!exists) {
            if (password->length() < kMinimumLength)
                return {"vault.short", {}};
            if (!repeat.matches(*password))
                return {"vault.mismatch", {}};
        }
        return {nullptr, [vault, password, exists] {
                    const bool ok = exists ? vault->unlock(password->toString()) : vault->create(password->toString());
                    password->clear();
                    return ok;
                }};
    });
    // A refusal and a failed job each give one warning; a silent stop or a job that never started
    // gives none.
    if (result.refusal)
        warn(result.refusal);
    else if (result.ran && !result.ok)
        warn(exists ? "vault.wrong" : "vault.create.fail");
    // A lock asked for meanwhile (sleep, screen lock) wins: nothing is opened with the new key.
    if (result.ok && !m_lockWhenDone)
        afterUnlock();
    finishDeferredLock();
    // False also when the deferred lock just above ran, even if the unlock itself succeeded.
    return m_vault.isUnlocked();
}

// One buffer serves both derivations and is cleared at the end. settingsRevealed is true only when
// the sealed settings were hidden before and opened now. If a derivation fails, that store stays
// as it was, and for the settings settingsOpened stays false.
void VaultController::afterUnlock() {
    if (!m_vault.isUnlocked())
        return;
    SecureBuffer key;
    bool settingsOpened = false;
    bool settingsRevealed = false;
    if (m_vault.deriveSubkey(kSettingsLabel, key)) {
        const bool wasLocked = m_settings.sensitiveLocked;
        settingsOpened = m_store.unlockSensitive(key, m_settings);
        settingsRevealed = wasLocked && settingsOpened;
    }
    if (m_vault.deriveSubkey(kBookmarksLabel, key))
        m_bookmarks.unlock(key, m_settings.lockBookmarks);
    key.clear();
    restartAutoLock();
    Q_EMIT unlocked(settingsOpened, settingsRevealed);
}

// The flag is cleared first so the deferred lock runs once; lockVault does not set it again
// because no job is running here.
void VaultController::finishDeferredLock() {
    if (!m_lockWhenDone)
        return;
    m_lockWhenDone = false;
    lockVault(true);
}

// The stores are locked, the idle lock stopped and the clipboard cleared even when the vault was
// already locked. Dialogs close and locked is emitted only for closeDialogs on a vault that was
// open.
void VaultController::lockVault(bool closeDialogs) {
    if (isBusy()) {
        // The worker owns the store until it is done. An automatic lock follows right after; the window's close
        // waits for it.
        if (closeDialogs) {
            m_lockWhenDone = true;
            return;
        }
        // The window's close cannot wait: this blocks until the derivation ends, and wait delivers
        // the job's finished at once.
        m_job->wait();
    }
    const bool wasUnlocked = m_vault.isUnlocked();
    const bool sensitiveBefore = m_settings.sensitiveLocked;
    m_vault.lock();
    m_bookmarks.lock();
    m_store.lockSensitive(m_settings);
    m_autoLock->stop();
    m_clipboard->clearIfOurs();
    if (!closeDialogs || !wasUnlocked)
        return;
    closeSecretDialogs();
    // settingsHidden is true only when this lock hid sealed settings that were shown before.
    Q_EMIT locked(!sensitiveBefore && m_settings.sensitiveLocked);
}

void VaultController::closeSecretDialogs() {
    // Finds the saved-passwords dialog by the object name VaultDialog gives itself, anywhere below
    // the window.
    auto* dialog = m_window->findChild<QDialog*>(QStringLiteral("vaultDialog"));
    if (!dialog)
        return;
    // Prompts opened from the dialog (adding a login, a file chooser) end first, so their flows stop.
    const auto inner = dialog->findChildren<QDialog*>();
    for (QDialog* d : inner) {
        if (d->isVisible())
            d->reject();
    }
    dialog->reject();
}

// While a job runs the idle lock is left alone; afterUnlock re-arms it once the job is done.
void VaultController::restartAutoLock() {
    if (!isBusy())
        m_autoLock->restart(m_vault.isUnlocked());
}

// Private windows and a running job skip everything; bookmarksChanged is emitted even while the
// vault stays locked.
void VaultController::refreshVaultState() {
    if (!m_normal || isBusy())
        return;
    if (m_vault.isUnlocked()) {
        SecureBuffer key;
        if (m_vault.deriveSubkey(kBookmarksLabel, key))
            m_bookmarks.unlock(key, m_settings.lockBookmarks);
    }
    restartAutoLock();
    Q_EMIT bookmarksChanged();
}

// Unlocks first, prompting if needed. The current password is not checked here: changePassword
// judges it on the worker, and a wrong one ends as "vault.change.fail". An empty new password
// fails the length rule rather than stopping silently.
void VaultController::changeMasterPassword() {
    if (!unlockVault())
        return;
    VaultPrompt prompt(VaultPrompt::Change, m_window);
    VaultStore* vault = &m_vault;
    const PromptResult result = runPrompt(prompt, [&]() -> Submission {
        auto current = std::make_shared<SecretText>(prompt.takeCurrent());
        auto next = std::make_shared<SecretText>(prompt.takePassword());
        const SecretText repeat = prompt.takeRepeat();
        if (next->length() < kMinimumLength)
            return {"vault.short", {}};
        if (!repeat.matches(*next))
            return {"vault.mismatch", {}};
        return {nullptr, [vault, current, next] {
                    const bool ok = vault->changePassword(current->toString(), next->toString());
                    current->clear();
                    next->clear();
                    return ok;
                }};
    });
    if (result.refusal)
        warn(result.refusal);
    else if (result.ran && result.ok)
        inform("vault.change.ok");
    else if (result.ran)
        warn("vault.change.fail");
    // A lock asked for while the change ran happens now, after the result has been shown.
    finishDeferredLock();
}

void VaultController::showVaultDialog() {
    // With password saving off, the vault is not unlocked at all.
    if (!m_settings.savePasswords) {
        QMessageBox::information(m_window, uiText("settings.passwords"), uiText("vault.disabled"));
        return;
    }
    if (!unlockVault())
        return;
    VaultDialog dialog(*this, m_window);
    dialog.exec();
}

// The dialog passes an entry with an empty password, so the real one is looked up by host and user
// name. The first match is copied, and no match copies nothing.
void VaultController::copyPassword(const VaultEntry& entry) {
    if (isBusy() || !m_vault.isUnlocked())
        return;
    const QList<VaultEntry> entries = m_vault.entries();
    for (const VaultEntry& e : entries) {
        if (e.host == entry.host && e.user == entry.user) {
            m_clipboard->copy(e.password);
            return;
        }
    }
}

void VaultController::onAuthenticationRequired(const QUrl& url, QAuthenticator* authenticator) {
    // A null authenticator makes the engine cancel the request; the page then shows the server's refusal.
    if (!m_settings.savePasswords || !unlockVault()) {
        *authenticator = QAuthenticator();
        return;
    }
    SignInDialog dialog(url.host(QUrl::FullyDecoded), m_window);
    if (dialog.exec() != QDialog::Accepted) {
        *authenticator = QAuthenticator();
        return;
    }
    const QString user = dialog.user();
    QString password = dialog.takePassword();
    authenticator->setUser(user);
    authenticator->setPassword(password);
    // The vault may have locked while the dialog was open; then nothing is saved. The login belongs to the
    // request's whole origin, port included, as one saved through the dialog does.
    const QString site = loginSiteFor(url);
    if (!user.isEmpty() && !site.isEmpty() && !isBusy() && m_vault.isUnlocked())
        (void)m_vault.saveEntry({site, user, password});
    // The local copy of the password is wiped once it has been handed to the authenticator and the
    // store.
    cleanse(password);
}

// Acts only with both settings on and an open, idle vault. autofillEntry picks the login for the
// page's address. The script runs in the world kAutofillWorld, and both it and the entry's
// password are wiped once handed over.
void VaultController::autofillLogin(QWebEngineView* view) {
    if (!view || !m_settings.savePasswords || !m_settings.autofillLogins || isBusy() || !m_vault.isUnlocked())
        return;
    const QUrl url = view->url();
    std::optional<VaultEntry> entry = autofillEntry(m_vault.entries(), url);
    if (!entry)
        return;
    QString script = autofillScript(*entry, url);
    view->page()->runJavaScript(script, kAutofillWorld);
    cleanse(script);
    cleanse(entry->password);
}
