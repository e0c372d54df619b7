#include "window/ruvo_page.h"

#include "window/main_window.h"

RuvoPage::RuvoPage(QWebEngineProfile* profile, MainWindow* window, QObject* parent)
    : QWebEnginePage(profile, parent), m_window(window) {}

bool RuvoPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // Internal commands ("ruvo://search", "ruvo://onionize", "ruvo://unlock") are the shell's to answer, and the
    // HTTPS-only upgrade belongs here too; until the navigation layer lands they are simply not loaded.
    if (url.scheme() == QLatin1String("ruvo"))
        return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}
