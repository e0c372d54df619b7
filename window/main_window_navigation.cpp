// Navigation of the main window: the address bar, the window's search template and the page-title command.

#include "window/main_window.h"

#include "web/search.h"
#include "window/navigation.h"
#include "window/ruvo_page.h"

#include <QLineEdit>
#include <QTimer>
#include <QWebEngineView>

namespace {
const QString kOnionToggleTitle = QStringLiteral("ruvo-onion-toggle");
} // namespace

QUrl addressBarTarget(const QString& typed, bool httpsOnly, const QUrl& newTabPage,
                      const std::function<QUrl(const QString&)>& searchUrlFor) {
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return QUrl();
    // The user-input conversion alone tells an address from a search: a host, an IP address, "localhost", a host
    // with a port or a single word come back as http(s); text it rejects or gives another scheme (a file path,
    // "ftp.example.org") is searched. "about:" addresses stay what they are, and open the new-tab page below.
    const QUrl converted = QUrl::fromUserInput(text);
    const QString scheme = converted.scheme();
    const bool address = converted.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                                                 scheme == QLatin1String("about"));
    QUrl target = address ? converted : searchUrlFor(text);
    if (httpsOnly && target.scheme() == QLatin1String("http"))
        target.setScheme(QStringLiteral("https"));
    if (!target.isValid() || target.isEmpty() || target.scheme() == QLatin1String("about"))
        return newTabPage;
    return target;
}

QString MainWindow::searchTemplate() const {
    // Private windows never read the sensitive settings; an Onionize child learns its parent's template through
    // the override instead.
    if (m_anon && !searchOverride().isEmpty())
        return searchOverride();
    return effectiveSearchTemplate(m_settings);
}

QUrl MainWindow::searchUrlFor(const QString& text) const {
    const QUrl url = buildSearchUrl(searchTemplate(), text);
    if (!url.isValid() || url.host().isEmpty())
        return buildSearchUrl(kDuckDuckGoTemplate, text);
    return url;
}

void MainWindow::onAddressEntered() {
    // The settings tab has no address to go to.
    QWebEngineView* view = currentView();
    if (!view)
        return;
    const QUrl target = addressBarTarget(m_addressBar->text(), m_settings.httpsOnly, newTabPageUrl(),
                                         [this](const QString& text) { return searchUrlFor(text); });
    if (target.isEmpty())
        return;
    view->load(target);
    view->setFocus();
}

bool MainWindow::handleTitleCommand(QWebEngineView* view, const QString& title) {
    // The new-tab page's Onionize switch asks through its title. Only internal pages may do so: a web page that
    // sets such a title must not open or close Onionize windows. Its title is then simply not shown.
    if (!title.startsWith(kOnionToggleTitle))
        return false;
    // Not the address: a window a web page opened shows the internal address it asked for even when the
    // navigation there was refused, while its opener still writes into its blank document.
    const auto* page = dynamic_cast<const RuvoPage*>(view->page());
    if (page && page->mayRun(BrowserCommand::Onionize, CommandWay::Title))
        QTimer::singleShot(0, this, [this] { toggleOnionize(); });
    return true;
}
