#include "window/ruvo_page.h"

#include "cert_errors/certificate_errors.h"
#include "web/browser_profile.h"
#include "window/main_window.h"

#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

namespace {

CommandWay wayOf(QWebEnginePage::NavigationType type) {
    switch (type) {
    case QWebEnginePage::NavigationTypeTyped:
        return CommandWay::Typed;
    case QWebEnginePage::NavigationTypeLinkClicked:
        return CommandWay::Link;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return CommandWay::Form;
    case QWebEnginePage::NavigationTypeBackForward:
        return CommandWay::History;
    case QWebEnginePage::NavigationTypeReload:
        return CommandWay::Reload;
    case QWebEnginePage::NavigationTypeRedirect:
        return CommandWay::Redirect;
    default:
        return CommandWay::Other;
    }
}

} // namespace

RuvoPage::RuvoPage(QWebEngineProfile* profile, MainWindow* window, QObject* parent)
    : QWebEnginePage(profile, parent), m_window(window) {
    // An internal page counts as shown once its own load has succeeded. Neither url() nor the history tell: both
    // already name the target of a load the browser started, or of a step through the history that a web page
    // asked for, while the previous document is still live and can act.
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            m_showsInternalPage = info.url().scheme() == QLatin1String("qrc") && admitted(info.url());
    });
    // The engine asks here for a window that createWindow declined: one that an internal page asked for (a middle
    // click on a pin). It opens as the browser's own load in a new tab, so that the page there gets no handle on
    // this tab, which stays apart and keeps its commands.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        if (!m_window || !opensWindowsApart())
            return;
        const QUrl url = request.requestedUrl();
        QPointer<MainWindow> window = m_window;
        QTimer::singleShot(0, window, [window, url] {
            if (window)
                window->openInNewTab(url);
        });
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
    // window that any page opens never shows an internal page or runs a command. From now on each of the two pages
    // can reach the other. An internal page's request is declined here and opened apart (newWindowRequested).
    if (!m_window || opensWindowsApart())
        return nullptr;
    m_openedWindow = true;
    QWebEnginePage* page = m_window->newTab()->page();
    if (auto* opened = dynamic_cast<RuvoPage*>(page))
        opened->m_openedByPage = true;
    return page;
}

bool RuvoPage::opensWindowsApart() const {
    return showsInternalPage() && !reachable();
}

bool RuvoPage::admitted(const QUrl& url) const {
    return !m_admitted.isEmpty() && m_admitted.adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment);
}

bool RuvoPage::mayRun(BrowserCommand command, CommandWay way, bool isMainFrame) const {
    CommandRequest request;
    request.command = command;
    request.way = way;
    request.mainFrame = isMainFrame;
    request.tabApart = !reachable();
    if (way == CommandWay::PageLoad) {
        // The page asks by being loaded: the tab's own load, not a step back onto it, which a web page can ask for.
        if (m_admittedType == NavigationTypeBackForward)
            request.way = CommandWay::History;
        request.page = internalPageOf(m_admitted);
    } else if (showsInternalPage()) {
        request.page = internalPageOf(m_admitted);
    }
    return mayRunCommand(request);
}

bool RuvoPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // The load this page took over from the page it replaced was decided there.
    const bool takenOver = isMainFrame && type == NavigationTypeTyped && !m_takenOver.isEmpty() && url == m_takenOver;
    m_takenOver.clear();
    const bool accepted = takenOver || decideNavigation(url, type, isMainFrame);
    if (!accepted || !isMainFrame)
        return accepted;
    // The browser's own load of an internal page into a tab that another page can reach goes to a fresh page: the
    // handle or opener that page holds then reaches nothing, and the internal page may act.
    if (url.scheme() == QLatin1String("qrc") && type == NavigationTypeTyped && reachable()) {
        loadInFreshPage(url);
        return false;
    }
    m_admitted = url;
    m_admittedType = type;
    const bool first = !m_navigated;
    m_navigated = true;
    // From here on the document may be replaced by one that is not ours at any moment.
    if (url.scheme() != QLatin1String("qrc"))
        m_showsInternalPage = false;
    // A tab the browser opened has shown nothing yet: no one can act in its empty first document, so the internal
    // page it opens may act at once, before it has finished loading (the new-tab page's search form).
    else if (first && !m_openedByPage)
        m_showsInternalPage = true;
    return true;
}

void RuvoPage::loadInFreshPage(const QUrl& url) {
    // Not inside the engine's callback, and not in a slot of this page, which the window deletes.
    QPointer<MainWindow> window = m_window;
    QPointer<RuvoPage> self(this);
    QPointer<QWebEngineView> view = QWebEngineView::forPage(this);
    if (!window || !view)
        return;
    QTimer::singleShot(0, window, [window, self, view, url] {
        if (!window || !self || !view || view->page() != self)
            return;
        RuvoPage* fresh = window->renewPage(view);
        fresh->m_takenOver = url;
        fresh->load(url);
    });
}

bool RuvoPage::decideNavigation(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (url.scheme() == QLatin1String("ruvo")) {
        const BrowserCommand command = commandOf(url);
        if (mayRun(command, wayOf(type), isMainFrame))
            runCommand(command, url);
        return false;
    }

    if (url.scheme() == QLatin1String("qrc")) {
        if (isMainFrame && BlockedPage::isBlockedPage(url))
            return m_blockedPage.mayShow(url, type);
        return mayOpenInternalPage(type, isMainFrame);
    }
    const bool fromPage =
        type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted || type == NavigationTypeOther;
    if (isMainFrame && fromPage && showsInternalPage() && !reachable()) {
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
    default: // links, forms and scripts: only those of an internal page itself, in a tab no other page reaches
        return showsInternalPage() && !reachable();
    }
}

bool RuvoPage::showsInternalPage() const {
    return m_showsInternalPage;
}

void RuvoPage::runCommand(BrowserCommand command, const QUrl& url) {
    // Every command waits for the next event-loop turn, after the engine has finished cancelling this navigation:
    // no load, dialog or window starts inside its callback.
    if (!m_window)
        return;
    QPointer<MainWindow> window = m_window;
    switch (command) {
    case BrowserCommand::Search: {
        const QString text = searchTextOf(url);
        if (text.isEmpty())
            return;
        const QUrl target = m_window->searchUrlFor(text);
        QTimer::singleShot(0, this, [this, target] { load(target); });
        return;
    }
    case BrowserCommand::Onionize:
        QTimer::singleShot(0, this, [window] {
            if (window)
                window->toggleOnionize();
        });
        return;
    case BrowserCommand::Settings:
        QTimer::singleShot(0, this, [window] {
            if (window)
                window->openSettingsTab();
        });
        return;
    case BrowserCommand::Unlock:
        // Unlocking refreshes the pins of every tab.
        QTimer::singleShot(0, this, [window] {
            if (window && !window->isAnon())
                window->unlockVault();
        });
        return;
    case BrowserCommand::CertificateBack:
    case BrowserCommand::CertificateProceed: {
        // The explanation the tab shows names the failed load by its number.
        QPointer<QWebEngineView> view = QWebEngineView::forPage(this);
        const QUrl explanation = m_admitted;
        const bool proceed = command == BrowserCommand::CertificateProceed;
        QTimer::singleShot(0, this, [window, view, explanation, proceed] {
            if (!window || !view)
                return;
            if (proceed)
                window->m_certificateErrors->proceed(view, explanation);
            else
                window->m_certificateErrors->leave(view);
        });
        return;
    }
    case BrowserCommand::None:
        return;
    }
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
