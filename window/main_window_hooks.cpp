// Where the window meets behaviour that other layers own: navigation details, page tools, vault, bookmarks,
// extensions and Onionize. Each hook does the least that keeps the window usable; its comment says what comes there.

#include "window/main_window.h"

#include "onionize/ui/onion_route.h"
#include "onionize/ui/onionize_launcher.h"
#include "onionize/ui/tor_status.h"
#include "theme/theme.h"
#include "web/browser_profile.h"
#include "window/window_motion.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWebEngineDownloadRequest>
#include <QWebEngineView>

namespace {
constexpr int kBarSlideMs = 140;
} // namespace

void MainWindow::toggleMute() {
    if (QWebEngineView* view = currentView()) {
        view->page()->setAudioMuted(!view->page()->isAudioMuted());
        updateZoomAndMute();
    }
}

void MainWindow::openFindBar() {
    if (!currentView())
        return;
    slideOpen(m_findBar, kBarSlideMs);
    m_findEdit->setFocus();
    m_findEdit->selectAll();
}

void MainWindow::closeFindBar() {
    slideClose(m_findBar, kBarSlideMs);
    if (QWebEngineView* view = currentView())
        view->findText(QString());
}

void MainWindow::findInPage(bool backward) {
    if (QWebEngineView* view = currentView())
        view->findText(m_findEdit->text(), backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
}

void MainWindow::onDownloadRequested(QWebEngineDownloadRequest*) {
    // Downloads: choose the target in the download folder, accept, list it in m_downloadList and slide the bar
    // open. A request left unaccepted is cancelled by the engine.
}

void MainWindow::openDownloadFolder() {
    // Downloads: open the download folder with the desktop's file manager.
}

void MainWindow::hideDownloadBar() {
    slideClose(m_downloadBar, kBarSlideMs);
}

void MainWindow::printToPdf() {
    // Printing: the current page goes to "ruvo-print.pdf" in the download folder.
}

void MainWindow::showContextMenu(QWebEngineView*, const QPoint&) {
    // Context menu: open link in new tab, copy link, and the page's standard actions.
}

void MainWindow::toggleBookmark() {
    // Bookmarks: add or remove the current page in m_bookmarks, then updateBookmarkButtons().
}

void MainWindow::showBookmarksDialog() {
    // Bookmarks: the dialog listing m_bookmarks.
}

void MainWindow::updateBookmarkButtons() {
    // Bookmarks: the star shows star-fill.svg when the current page is bookmarked.
}

void MainWindow::pushBookmarkPins(QWebEngineView*) {
    // Bookmarks: write the pins into the new-tab page's #pins element.
}

void MainWindow::showPasswordsDialog() {
    // Vault: unlock or create the vault, then the saved-passwords dialog.
}

bool MainWindow::unlockVault() {
    // Vault: ask for the master password and unlock; true once the vault is open.
    showPasswordsDialog();
    return false;
}

void MainWindow::changeMasterPassword() {
    // Vault: the dialog that changes the master password.
}

void MainWindow::refreshVaultState() {
    // Vault: after a settings change, lock or restart the idle timer and refresh what shows the vault state.
}

void MainWindow::refreshPins() {
    // Bookmarks: rewrite the pins of every open new-tab page after an unlock.
}

void MainWindow::tryAutofill(QWebEngineView*) {
    // Vault: fill a saved login into the loaded page when autofill is on and the vault is open.
}

void MainWindow::installAutoLock() {
    // Vault: the idle timer (m_autoLockTimer, m_idleClock), the application event filter and the D-Bus sleep and
    // screen-lock signals connected to the three slots below.
}

void MainWindow::onPrepareForSleep(bool) {
    // Vault: lock before the computer sleeps when lockOnSleep is on.
}

void MainWindow::onScreenLockChanged(bool) {
    // Vault: lock when the screen locks.
}

void MainWindow::onSessionLock() {
    // Vault: lock when the session locks.
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Vault: user input restarts the idle clock of the auto-lock.
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // Session lock and suspend arrive over D-Bus on this platform, not as native window messages.
    return QMainWindow::nativeEvent(eventType, message, result);
}

void MainWindow::updateExtensionsButton() {
    // Extensions: the button shows in a normal window whose profile supports extensions and has them on.
    m_extensionsAction->setVisible(!m_anon && m_profile->supportsExtensions() && m_profile->extensionsEnabled());
}

void MainWindow::showExtensionsMenu() {
    // Extensions: the menu of active extensions and their popups (m_extensionPopup).
}

void MainWindow::toggleOnionize() {
    m_onionize->toggle();
}

void MainWindow::showOnionRoute() {
    m_onionRoute->toggle();
}

void MainWindow::startTorProbe() {
    if (m_torStatus)
        m_torStatus->startProbe();
}
