// The vault and the bookmarks in the window: created here, given the stores and the window's settings, and wired
// to what the window does after an unlock or a lock.

#include "window/main_window.h"

#include "bookmarks_ui/bookmarks_ui.h"
#include "vault_ui/auto_lock.h"
#include "vault_ui/vault_controller.h"
#include "web/browser_profile.h"

#include <QPushButton>

// The vault controller is created first because the bookmarks UI's unlock callback goes through
// m_vaultUi, and both objects get the same store references together with the inverse of m_anon.
void MainWindow::installVaultAndBookmarks() {
    m_vaultUi = std::make_unique<VaultController>(VaultController::Stores{m_store, m_settings, *m_vault, *m_bookmarks},
                                                  this, !m_anon);
    m_bookmarksUi = std::make_unique<BookmarksUi>(BookmarksUi::Parts{m_settings, *m_bookmarks, m_tabs, m_starButton,
                                                                     m_bookmarksButton, this,
                                                                     [this] {
                                                                         // The lambda reads m_vaultUi only when it is called,
                                                                         // so the bookmarks UI asks the vault to unlock
                                                                         // through this window's controller.
                                                                         return m_vaultUi->unlockVault();
                                                                     }},
                                                  !m_anon);
    connect(m_passwordsButton, &QPushButton::clicked, m_vaultUi.get(), &VaultController::showVaultDialog);
    connect(m_bookmarksUi.get(), &BookmarksUi::openRequested, this, &MainWindow::openInNewTab);
    connect(m_vaultUi.get(), &VaultController::bookmarksChanged, m_bookmarksUi.get(), &BookmarksUi::refresh);
    // After an unlock, both profiles take the settings again only if the settings were opened;
    // bookmarks always refresh; the settings tab reloads only when the unlock revealed settings.
    connect(m_vaultUi.get(), &VaultController::unlocked, this, [this](bool settingsOpened, bool settingsRevealed) {
        if (settingsOpened) {
            m_profile->applySettings(m_settings);
            m_secondProfile->applySettings(m_settings);
        }
        m_bookmarksUi->refresh();
        if (settingsRevealed)
            reloadSettingsTab();
    });
    // A lock mirrors an unlock: bookmarks refresh, and the settings tab reloads only when the lock
    // hid settings.
    connect(m_vaultUi.get(), &VaultController::locked, this, [this](bool settingsHidden) {
        m_bookmarksUi->refresh();
        if (settingsHidden)
            reloadSettingsTab();
    });
}

// This forwarder and the ones below it dereference m_vaultUi, so none of them may run before
// installVaultAndBookmarks.
bool MainWindow::unlockVault() {
    return m_vaultUi->unlockVault();
}

void MainWindow::changeMasterPassword() {
    m_vaultUi->changeMasterPassword();
}

void MainWindow::refreshVaultState() {
    m_vaultUi->refreshVaultState();
}

// Sleep, screen-lock and session-lock events go to the controller's auto-lock object.
void MainWindow::onPrepareForSleep(bool start) {
    m_vaultUi->autoLock().onPrepareForSleep(start);
}

void MainWindow::onScreenLockChanged(bool active) {
    m_vaultUi->autoLock().onScreenLockChanged(active);
}

void MainWindow::onSessionLock() {
    m_vaultUi->autoLock().onSessionLock();
}
