#include "window/ruvo_page.h"

#include "web/browser_profile.h"
#include "window/main_window.h"

#include <QTimer>
#include <QWebEngineView>

RuvoPage::RuvoPage(QWebEngineProfile* profile, MainWindow* window, QObject* parent)
    : QWebEnginePage(profile, parent), m_window(window) {}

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
    // Tabs, background tabs, windows and dialogs alike open as a new current tab of this window.
    if (!m_window)
        return nullptr;
    return m_window->newTab()->page();
}

bool RuvoPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (url.scheme() == QLatin1String("ruvo")) {
        // A redirect comes from a web server while the page may still show the internal page it is leaving: it is
        // never a command of that page.
        if (type == NavigationTypeRedirect)
            return false;
        return runInternalCommand(url, isMainFrame);
    }

    if (isMainFrame && BlockedPage::isBlockedPage(url))
        return m_blockedPage.mayShow(url, type);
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

bool RuvoPage::runInternalCommand(const QUrl& url, bool isMainFrame) {
    // Only the main frame of an internal page may issue commands; a web page (or a frame inside ours) cannot.
    if (!isMainFrame || this->url().scheme() != QLatin1String("qrc") || !m_window)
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
