#include "window/ruvo_page.h"

#include "web/browser_profile.h"
#include "window/main_window.h"

#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

RuvoPage::RuvoPage(QWebEngineProfile* profile, MainWindow* window, QObject* parent)
    : QWebEnginePage(profile, parent), m_window(window) {
    // An internal page counts as shown once its own load has succeeded. Neither url() nor the history tell: both
    // already name the target of a load the browser started, or of a step through the history that a web page
    // asked for, while the previous document is still live and can act.
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            m_showsInternalPage = info.url().scheme() == QLatin1String("qrc") && admitted(info.url());
    });
}

RuvoPage::~RuvoPage() = default;

QString RuvoPage::searchTextOf(const QUrl& command) {
    // Split before decoding: a form sends a typed "&" as "%26" and a typed "+" as "%2B", so only the encoded query
    // tells the separators from the text.
    const QStringList parts = command.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    for (const QString& part : parts) {
        if (!part.startsWith(QLatin1String("q=")))
            continue;
        QString encoded = part.mid(2);
        encoded.replace(QLatin1Char('+'), QLatin1Char(' '));
        return QUrl::fromPercentEncoding(encoded.toUtf8()).trimmed();
    }
    return QString();
}

QWebEnginePage* RuvoPage::createWindow(WebWindowType) {
    // Tabs, background tabs, windows and dialogs alike open as a new current tab of this window. The new tab's
    // first navigation comes to its own acceptNavigationRequest with an empty history, as a page's request: a
    // window that any page opens never shows an internal page or runs a command.
    if (!m_window)
        return nullptr;
    QWebEnginePage* page = m_window->newTab()->page();
    if (auto* opened = dynamic_cast<RuvoPage*>(page))
        opened->m_openedByPage = true;
    return page;
}

bool RuvoPage::admitted(const QUrl& url, bool historySteps) const {
    if (!historySteps && m_admittedType == NavigationTypeBackForward)
        return false;
    return !m_admitted.isEmpty() && m_admitted.adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment);
}

bool RuvoPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    const bool accepted = decideNavigation(url, type, isMainFrame);
    if (accepted && isMainFrame) {
        m_admitted = url;
        m_admittedType = type;
        const bool first = !m_navigated;
        m_navigated = true;
        // From here on the document may be replaced by one that is not ours at any moment.
        if (url.scheme() != QLatin1String("qrc"))
            m_showsInternalPage = false;
        // A tab the browser opened has shown nothing yet: no one can act in its empty first document, so the
        // internal page it opens may act at once, before it has finished loading (the new-tab page's search form).
        else if (first && !m_openedByPage)
            m_showsInternalPage = true;
    }
    return accepted;
}

bool RuvoPage::decideNavigation(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (url.scheme() == QLatin1String("ruvo")) {
        // A redirect comes from a web server while the page may still show the internal page it is leaving: it is
        // never a command of that page.
        if (type == NavigationTypeRedirect)
            return false;
        return runInternalCommand(url, isMainFrame);
    }

    if (url.scheme() == QLatin1String("qrc")) {
        if (isMainFrame && BlockedPage::isBlockedPage(url))
            return m_blockedPage.mayShow(url, type);
        return mayOpenInternalPage(type, isMainFrame);
    }
    const bool fromPage =
        type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted || type == NavigationTypeOther;
    if (isMainFrame && fromPage && showsInternalPage()) {
        // An internal page's link to a web address opens as the browser's own load, so that the web page starts
        // in a browsing context group of its own: it never holds a handle (an opener, a named window) through
        // which it could steer a tab that shows, or goes back to, an internal page.
        QTimer::singleShot(0, this, [this, url] { load(url); });
        return false;
    }
    if (isMainFrame) {
        const QUrl blocked = m_blockedPage.replacementFor(requestFilter(), url, type, this->url());
        if (!blocked.isEmpty()) {
            QTimer::singleShot(0, this, [this, blocked] { load(blocked); });
            return false;
        }
    }

    if (url.scheme() != QLatin1String("http") || !m_window || !m_window->settings().httpsOnly)
        return true;
    // The upgrade loads the https form into the whole page, which only fits a main-frame navigation. A plain-http
    // sub-frame under HTTPS-only is refused rather than let through unencrypted.
    if (!isMainFrame)
        return false;
    QUrl secure = url;
    secure.setScheme(QStringLiteral("https"));
    load(secure);
    return false;
}

bool RuvoPage::mayOpenInternalPage(NavigationType type, bool isMainFrame) const {
    // The internal pages carry the browser's privileges (commands, certificate exceptions, Onionize). No frame
    // shows one, and no web page opens, frames or redirects to one.
    if (!isMainFrame)
        return false;
    switch (type) {
    case NavigationTypeTyped: // the browser's own loads: the address bar, new tabs, explanation pages
    case NavigationTypeReload:
    case NavigationTypeBackForward: // only to entries that this tab's history already holds
        return true;
    case NavigationTypeRedirect:
        return false;
    default: // links, forms and scripts: only those of an internal page itself
        return showsInternalPage();
    }
}

bool RuvoPage::showsInternalPage() const {
    return m_showsInternalPage;
}

bool RuvoPage::runInternalCommand(const QUrl& url, bool isMainFrame) {
    // Only the main frame of an internal page may issue commands; a web page (or a frame inside ours) cannot.
    if (!isMainFrame || !showsInternalPage() || !m_window)
        return false;
    const QString command = url.host(QUrl::FullyDecoded);
    if (command == QLatin1String("search")) {
        const QString text = searchTextOf(url);
        if (text.isEmpty())
            return false;
        // The load waits for the next event-loop turn, after the engine has finished cancelling this navigation.
        const QUrl target = m_window->searchUrlFor(text);
        QTimer::singleShot(0, this, [this, target] { load(target); });
    } else if (command == QLatin1String("onionize")) {
        // Its checks and dialogs wait for the next event-loop turn, outside the engine's callback.
        QPointer<MainWindow> window = m_window;
        QTimer::singleShot(0, this, [window] {
            if (window)
                window->toggleOnionize();
        });
    } else if (command == QLatin1String("settings")) {
        QPointer<MainWindow> window = m_window;
        QTimer::singleShot(0, this, [window] {
            if (window)
                window->openSettingsTab();
        });
    } else if (command == QLatin1String("unlock")) {
        // Unlocking refreshes the pins of every tab.
        QPointer<MainWindow> window = m_window;
        QTimer::singleShot(0, this, [window] {
            if (window && !window->isAnon())
                window->unlockVault();
        });
    }
    return false;
}

const UrlInterceptor* RuvoPage::requestFilter() const {
    if (!m_window)
        return nullptr;
    for (const BrowserProfile* browserProfile : {m_window->profile(), m_window->secondProfile()}) {
        if (browserProfile && browserProfile->webProfile() == profile())
            return browserProfile->interceptor();
    }
    return nullptr;
}
