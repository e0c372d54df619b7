#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>

class UrlInterceptor;
struct FilterVerdict;

/// The blocked page of one tab ("qrc:/blocked.html"): when the request filter would block a main-frame navigation,
/// the tab shows this page, which says what was blocked and why, instead of the engine's error page.
///
/// The facts travel in the page's address, and the page shows them as text only. Web pages cannot open it: only
/// the load that replaces a blocked navigation, and history entries made by such loads, may show it.
class BlockedPage {
public:
    static const QUrl& address();
    /// The page for a blocked navigation to url.
    static QUrl pageFor(const QUrl& url, const FilterVerdict& verdict);
    static bool isBlockedPage(const QUrl& url);
    /// The address whose navigation a blocked page replaced, for the address bar.
    static QUrl blockedAddress(const QUrl& page);

    /// For every main-frame navigation of the tab (redirects included): the blocked page to load instead when
    /// filter would block url, else an empty URL. current is the tab's address while the navigation starts.
    QUrl replacementFor(const UrlInterceptor* filter, const QUrl& url, QWebEnginePage::NavigationType type,
                        const QUrl& current);
    /// Whether a main-frame navigation to the blocked page may go on: the load replacementFor asked for, a reload
    /// or a step through history, but nothing a web page starts.
    bool mayShow(const QUrl& url, QWebEnginePage::NavigationType type);

private:
    QString m_context; // the host the current navigation is made from, kept across its redirects
    QUrl m_expected;   // the blocked page the tab is about to load
};
