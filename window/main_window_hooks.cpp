// Where the window meets behaviour that other layers own: navigation details, page tools, extensions and
// Onionize. Each hook does the least that keeps the window usable; its comment says what comes there.

#include "window/main_window.h"

#include "i18n/ui_text.h"
#include "onionize/ui/onionize_launcher.h"
#include "theme/theme.h"
#include "web/browser_profile.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineView>

void MainWindow::toggleMute() {
    if (QWebEngineView* view = currentView()) {
        view->page()->setAudioMuted(!view->page()->isAudioMuted());
        updateZoomAndMute();
    }
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // Session lock and suspend arrive over D-Bus on this platform, not as native window messages.
    return QMainWindow::nativeEvent(eventType, message, result);
}

void MainWindow::toggleOnionize() {
    m_onionize->toggle();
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
