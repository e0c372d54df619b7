#pragma once

#include "blocked_page/blocked_page.h"
#include "window/command_gate.h"

#include <QPointer>
#include <QWebEnginePage>

class MainWindow;

/// The page of one tab. It sees every navigation first: internal "ruvo:" commands are answered by the shell and
/// never reach the engine, the browser's own pages ("qrc:") open only when the browser or one of those pages asks
/// for them, a navigation the request filter would block shows the blocked page instead, plain http navigations are
/// upgraded while HTTPS-only is on, and every window a page asks for becomes a new current tab.
///
/// A page that another page can reach (it was opened as a window, or it opened one) never carries an internal page
/// the browser loads: the tab gets a fresh page for it, which no handle or opener reaches.
class RuvoPage : public QWebEnginePage {
public:
    RuvoPage(QWebEngineProfile* profile, MainWindow* window, QObject* parent);
    ~RuvoPage() override;

    MainWindow* window() const { return m_window; }

    /// The search text of a "ruvo://search" command: the first "q=" part of the still-encoded query, "+" read as a
    /// blank, then percent-decoded and trimmed. Empty when there is none.
    static QString searchTextOf(const QUrl& command);

    /// Whether the last main-frame navigation this tab let start went to url (the fragment aside, which a page sets
    /// on itself). A tab that a web page opened shows its first address before the navigation is decided, and keeps
    /// showing it after a refusal, so the address alone proves nothing.
    bool admitted(const QUrl& url) const;
    /// Whether the document the tab shows now is an internal page that loaded. While a load or a step through the
    /// history is under way it may not be, and the answer is no.
    bool showsInternalPage() const;
    /// Whether another page holds, or held, a handle on this one: it was opened as a window, or opened one.
    bool reachable() const { return m_openedByPage || m_openedWindow; }
    /// Whether `command`, asked for in `way`, may run in this tab now (see mayRunCommand). For PageLoad the page is
    /// the one the tab's last navigation went to.
    bool mayRun(BrowserCommand command, CommandWay way, bool isMainFrame = true) const;

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    bool decideNavigation(const QUrl& url, NavigationType type, bool isMainFrame);
    bool mayOpenInternalPage(NavigationType type, bool isMainFrame) const;
    /// Whether a window this page asks for opens as the browser's own load, apart from it: an internal page's.
    bool opensWindowsApart() const;
    void runCommand(BrowserCommand command, const QUrl& url);
    void loadInFreshPage(const QUrl& url);
    const UrlInterceptor* requestFilter() const;

    QPointer<MainWindow> m_window;
    BlockedPage m_blockedPage;
    QUrl m_admitted; // the last main-frame navigation this tab let start
    NavigationType m_admittedType = NavigationTypeOther;
    QUrl m_takenOver; // the browser's load this page took over from the page it replaced
    bool m_showsInternalPage = false;
    bool m_navigated = false;    // a main-frame navigation has been let start
    bool m_openedByPage = false; // a page asked for this tab, and holds a handle on it
    bool m_openedWindow = false; // this page opened a window, which holds it as its opener
};
