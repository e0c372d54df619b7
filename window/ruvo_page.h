#pragma once

#include "blocked_page/blocked_page.h"

#include <QPointer>
#include <QWebEnginePage>

class MainWindow;

/// The page of one tab. It sees every navigation first: internal "ruvo:" commands are answered by the shell and
/// never reach the engine, the browser's own pages ("qrc:") open only when the browser or one of those pages asks
/// for them, a navigation the request filter would block shows the blocked page instead, plain http navigations are
/// upgraded while HTTPS-only is on, and every window a page asks for becomes a new current tab.
class RuvoPage : public QWebEnginePage {
public:
    RuvoPage(QWebEngineProfile* profile, MainWindow* window, QObject* parent);
    ~RuvoPage() override;

    MainWindow* window() const { return m_window; }

    /// The search text of a "ruvo://search" command: the first "q=" part of the still-encoded query, "+" read as a
    /// blank, then percent-decoded and trimmed. Empty when there is none.
    static QString searchTextOf(const QUrl& command);

    /// Whether the last main-frame navigation this tab let start went to url (the fragment aside, which a page sets
    /// on itself), not counting steps through the history when historySteps is false. A tab that a web page opened
    /// shows its first address before the navigation is decided, and keeps showing it after a refusal, so the
    /// address alone proves nothing.
    bool admitted(const QUrl& url, bool historySteps = true) const;
    /// Whether the document the tab shows now is an internal page that loaded. While a load or a step through the
    /// history is under way it may not be, and the answer is no.
    bool showsInternalPage() const;

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    bool decideNavigation(const QUrl& url, NavigationType type, bool isMainFrame);
    bool mayOpenInternalPage(NavigationType type, bool isMainFrame) const;
    bool runInternalCommand(const QUrl& url, bool isMainFrame);
    const UrlInterceptor* requestFilter() const;

    QPointer<MainWindow> m_window;
    BlockedPage m_blockedPage;
    QUrl m_admitted; // the last main-frame navigation this tab let start
    NavigationType m_admittedType = NavigationTypeOther;
    bool m_showsInternalPage = false;
    bool m_navigated = false;    // a main-frame navigation has been let start
    bool m_openedByPage = false; // a page asked for this tab, and can reach its first document
};
