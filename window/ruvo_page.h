#pragma once

#include "blocked_page/blocked_page.h"

#include <QPointer>
#include <QWebEnginePage>

class MainWindow;

/// The page of one tab. It sees every navigation first: internal "ruvo:" commands are answered by the shell and
/// never reach the engine, a navigation the request filter would block shows the blocked page instead, plain http
/// navigations are upgraded while HTTPS-only is on, and every window a page asks for becomes a new current tab.
class RuvoPage : public QWebEnginePage {
public:
    RuvoPage(QWebEngineProfile* profile, MainWindow* window, QObject* parent);
    ~RuvoPage() override;

    MainWindow* window() const { return m_window; }

    /// The search text of a "ruvo://search" command: the first "q=" part of the still-encoded query, "+" read as a
    /// blank, then percent-decoded and trimmed. Empty when there is none.
    static QString searchTextOf(const QUrl& command);

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    bool runInternalCommand(const QUrl& url, bool isMainFrame);
    const UrlInterceptor* requestFilter() const;

    QPointer<MainWindow> m_window;
    BlockedPage m_blockedPage;
};
