// Where the window meets behaviour that other layers own: navigation details, page tools, extensions and
// Onionize. Each hook does the least that keeps the window usable; its comment says what comes there.

#include "window/main_window.h"

#include "i18n/ui_text.h"
#include "theme/theme.h"
#include "web/browser_profile.h"
#include "window/window_motion.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineView>

namespace {
constexpr int kBarSlideMs = 140;
} // namespace

void MainWindow::updateLoadBar(QWebEngineView* view) {
    // Load progress of the current tab; freezing and discarding of background tabs hook in here as well.
    if (view != currentView())
        return;
    const QVariant progress = view->property("ruvoProgress");
    if (!progress.isValid()) {
        m_loadBar->hide();
        return;
    }
    m_loadBar->setValue(progress.toInt());
    m_loadBar->show();
}

void MainWindow::applyLowRamMode() {
    // Low-RAM mode: the 5000 ms sweep that freezes and discards background tabs (m_lowRamTimer) starts here.
}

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
    // Onionize: in a normal window this checks the bundle and the port and starts the Onionize window as a child
    // process. In a private or Onionize window, turning it off closes the window.
    if (m_anon)
        QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::showOnionRoute() {
    // Onionize: the route panel with the circuit read from Tor's control port.
}

void MainWindow::startTorProbe() {
    // Onionize: the exit probe through Tor, whose result fills m_torStatusLabel; only one probe at a time.
    if (!m_tor || m_probing)
        return;
    m_torStatusLabel->setText(uiText("torbar.checking"));
}

QWidget* MainWindow::createSettingsPage() {
    // Settings page: built from m_settings, m_profile and m_store. Until it lands the tab holds a short note.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 32, 32, 32);
    auto* title = new QLabel(uiText("settings"), page);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600; color: #f0f0f0;"));
    layout->addWidget(title);
    layout->addStretch();
    return page;
}
