// Where the window meets behaviour that other layers own: navigation details, page tools, extensions and
// Onionize. Each hook does the least that keeps the window usable; its comment says what comes there.

#include "window/main_window.h"

#include "onionize/ui/onion_route.h"
#include "onionize/ui/onionize_launcher.h"
#include "onionize/ui/tor_status.h"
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
    m_onionRoute->toggle();
}

void MainWindow::startTorProbe() {
    if (m_torStatus)
        m_torStatus->startProbe();
}
