#include "window/ruvo_page.h"

#include "window/main_window.h"

#include <QTimer>

RuvoPage::RuvoPage(QWebEngineProfile* profile, MainWindow* window, QObject* parent)
    : QWebEnginePage(profile, parent), m_window(window) {}

bool RuvoPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // Internal commands ("ruvo://search", "ruvo://onionize", "ruvo://unlock") are answered by the shell and never
    // loaded. Only the main frame of an internal page may issue them, never a web page. They run on the next
    // event-loop turn, outside this engine callback.
    if (url.scheme() == QLatin1String("ruvo")) {
        if (isMainFrame && m_window && this->url().scheme() == QLatin1String("qrc")) {
            QPointer<RuvoPage> page(this);
            QPointer<MainWindow> window(m_window);
            QTimer::singleShot(0, m_window, [page, window, url] {
                if (page && window)
                    window->runInternalCommand(page, url);
            });
        }
        return false;
    }
    // The HTTPS-only upgrade of plain http navigations comes here with the navigation layer.
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}
