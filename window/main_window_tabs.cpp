// Tab lifecycle of the main window: opening, wiring, switching and closing tabs, the title and zoom.

#include "window/main_window.h"

#include "blocked_page/blocked_page.h"
#include "bookmarks_ui/bookmarks_ui.h"
#include "cert_errors/certificate_errors.h"
#include "i18n/ui_text.h"
#include "onionize/ui/tor_status.h"
#include "page_tools/page_tools.h"
#include "permissions/permission_prompts.h"
#include "tabs/tab_features.h"
#include "theme/theme.h"
#include "vault_ui/vault_controller.h"
#include "web/browser_profile.h"
#include "window/ruvo_page.h"

#include <QAuthenticator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWebEngineHistory>
#include <QWebEngineView>

#include <algorithm>

QWebEngineView* MainWindow::currentView() const {
    return m_tabs ? qobject_cast<QWebEngineView*>(m_tabs->currentWidget()) : nullptr;
}

QUrl MainWindow::newTabPageUrl() const {
    // The page's switch shows Onionize on only where traffic really goes through Tor.
    return QUrl(isOnionWindow() ? QStringLiteral("qrc:/newtab.html#onion") : QStringLiteral("qrc:/newtab.html"));
}

bool MainWindow::ownsView(QWebEngineView* view) const {
    return view && m_tabs && m_tabs->indexOf(view) >= 0;
}

QWebEngineView* MainWindow::newTab() {
    auto* view = new QWebEngineView(m_tabs);
    auto* page = new RuvoPage(m_profile->webProfile(), this, view);
    view->setPage(page);
    page->setBackgroundColor(themeBackgroundColor());
    setThemedStyleSheet(view, QStringLiteral("background:#0e0e0e;"));
    page->setAudioMuted(false);
    wireTab(view);
    wirePage(view);
    const int index = m_tabs->addTab(view, QIcon(QStringLiteral(":/ruvo-browser.png")), uiText("newtab"));
    m_tabs->setCurrentIndex(index);
    return view;
}

void MainWindow::openInNewTab(const QUrl& url) {
    newTab()->load(url);
}

void MainWindow::openNewTabPage() {
    if (m_anon)
        startTorProbe();
    newTab()->load(newTabPageUrl());
    // Typing right after opening a tab goes to the address bar, as in every browser.
    m_addressBar->setFocus(Qt::ShortcutFocusReason);
}

void MainWindow::applyLowRamMode() {
    m_tabFeatures->applyLowRamMode(m_settings.lowRamMode);
}

void MainWindow::wireTab(QWebEngineView* view) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWebEngineView::titleChanged, this, [this, view](const QString& title) {
        if (!ownsView(view) || handleTitleCommand(view, title))
            return;
        // A tab text marks its shortcut letter with "&"; a title's own "&" must show as it is.
        const QString text =
            title.isEmpty() ? uiText("newtab") : title.left(24).replace(QLatin1Char('&'), QLatin1String("&&"));
        m_tabs->setTabText(m_tabs->indexOf(view), text);
        if (view == currentView())
            updateWindowTitle(title);
    });
    connect(view, &QWebEngineView::urlChanged, this, [this, view](const QUrl& url) {
        if (!ownsView(view))
            return;
        // Only the browser's own switching page steers Onionize: a web page can put "onionize.html" into its URL,
        // and a window it opens shows that address even when the tab refused to go there. A step back onto the
        // page (which a web page can ask for) switches nothing again.
        const auto* page = dynamic_cast<const RuvoPage*>(view->page());
        if (internalPageOf(url) == InternalPage::Switching && page && page->admitted(url) &&
            page->mayRun(BrowserCommand::Onionize, CommandWay::PageLoad)) {
            toggleOnionize();
            return;
        }
        if (view != currentView())
            return;
        updateAddressBar(url);
        m_backButton->setEnabled(view->history()->canGoBack());
        m_forwardButton->setEnabled(view->history()->canGoForward());
        m_bookmarksUi->updateButtons();
    });
    connect(view, &QWebEngineView::iconChanged, this, [this, view] { updateTabIcon(view); });
    m_tabFeatures->watch(view);
    connect(view, &QWebEngineView::loadFinished, this, [this, view](bool ok) {
        if (!ownsView(view))
            return;
        if (ok && view->url().scheme() == QLatin1String("qrc"))
            view->page()->runJavaScript(langScript());
        updateTabIcon(view);
        if (ok) {
            m_bookmarksUi->pushPins(view);
            m_vaultUi->autofillLogin(view);
        }
    });
    m_pageTools->attach(view);
}

void MainWindow::wirePage(QWebEngineView* view) {
    if (m_torStatus)
        m_torStatus->watchView(view);
    m_tabFeatures->watchPage(view);
    m_pageTools->attachPage(view);
    m_permissions->attach(view);
    m_certificateErrors->attach(view);
    connect(view->page(), &QWebEnginePage::authenticationRequired, m_vaultUi.get(),
            &VaultController::onAuthenticationRequired);
}

RuvoPage* MainWindow::renewPage(QWebEngineView* view) {
    QPointer<QWebEnginePage> old = view->page();
    auto* page = new RuvoPage(old->profile(), this, view);
    page->setBackgroundColor(old->backgroundColor());
    page->setAudioMuted(old->isAudioMuted());
    disconnect(old, nullptr, this, nullptr);
    view->setPage(page);
    // Its document and every handle other pages hold on it end with it.
    if (old)
        old->deleteLater();
    wirePage(view);
    return page;
}

void MainWindow::updateTabIcon(QWebEngineView* view) {
    if (!ownsView(view))
        return;
    QIcon icon = view->url().scheme() == QLatin1String("qrc") ? QIcon() : view->icon();
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/ruvo-browser.png"));
    m_tabs->setTabIcon(m_tabs->indexOf(view), icon);
}

void MainWindow::onCurrentTabChanged(int) {
    QWebEngineView* view = currentView();
    m_tabFeatures->currentChanged(view);
    if (view) {
        updateAddressBar(view->url());
        updateWindowTitle(view->title());
        m_backButton->setEnabled(view->history()->canGoBack());
        m_forwardButton->setEnabled(view->history()->canGoForward());
        m_bookmarksUi->updateButtons();
    } else {
        // The settings tab has no address, no page title and no history of its own.
        updateAddressBar(QUrl());
        updateWindowTitle(QString());
        m_backButton->setEnabled(false);
        m_forwardButton->setEnabled(false);
    }
    // Also for the settings tab, whose label then reads 100%.
    updateZoomAndMute();
    updateOnionButton();
}

void MainWindow::updateOnionButton() {
    // A private window without Tor is labelled private, never as Onionize.
    m_onionButton->setChecked(isOnionWindow());
    if (m_anon) {
        m_onionButton->setText(uiText(m_tor ? "onion.on" : "anon.private"));
        m_onionButton->setToolTip(uiText(m_tor ? "onion.route.tip" : "anon.private.tip"));
    } else {
        m_onionButton->setText(uiText("onionize"));
        m_onionButton->setToolTip(uiText("onion.tip"));
    }
}

void MainWindow::detachAndDelete(QWebEngineView* view) {
    QWebEnginePage* page = view->page();
    disconnect(view, nullptr, this, nullptr);
    disconnect(page, nullptr, this, nullptr);
    view->setPage(nullptr);
    // A detached view must not be asked for its page again: QWebEngineView would make a default one.
    view->setProperty("ruvoDetached", true);
    page->deleteLater();
    view->deleteLater();
}

void MainWindow::closeTab(int index) {
    if (index < 0 || index >= m_tabs->count())
        return;
    m_tabFeatures->tabClosing(index);
    QWidget* widget = m_tabs->widget(index);
    m_tabs->removeTab(index);
    if (auto* view = qobject_cast<QWebEngineView*>(widget))
        detachAndDelete(view);
    else
        widget->deleteLater();
    if (m_tabs->count() == 0)
        newTab()->load(newTabPageUrl());
}

void MainWindow::updateWindowTitle(const QString& pageTitle) {
    const QString name = appName();
    setWindowTitle(pageTitle.isEmpty() ? name : pageTitle + QStringLiteral(" · ") + name);
}

void MainWindow::updateAddressBar(const QUrl& url) {
    // The blocked page stands for the address it blocked, which stays in the bar to be edited or tried again.
    if (BlockedPage::isBlockedPage(url)) {
        m_addressBar->setText(BlockedPage::blockedAddress(url).toString());
        return;
    }
    m_addressBar->setText(url.scheme() == QLatin1String("qrc") ? QString() : url.toString());
}

void MainWindow::zoomBy(double step) {
    QWebEngineView* view = currentView();
    if (!view)
        return;
    double factor = view->zoomFactor() + step;
    factor = std::min(factor, 3.0);
    factor = std::max(factor, 0.5);
    view->setZoomFactor(factor);
    updateZoomAndMute();
}

void MainWindow::updateZoomAndMute() {
    QWebEngineView* view = currentView();
    if (!view) {
        m_zoomLabel->setText(QStringLiteral("100%"));
        return;
    }
    // A small epsilon keeps 0.9 (stored as 0.8999...) from showing as 89%.
    m_zoomLabel->setText(QString::number(int(view->zoomFactor() * 100 + 1e-4)) + QLatin1Char('%'));
    const bool muted = view->page()->isAudioMuted();
    setThemedIcon(m_muteButton,
                  muted ? QStringLiteral(":/icons/speaker-off.svg") : QStringLiteral(":/icons/speaker.svg"));
    m_muteButton->setToolTip(uiText(muted ? "unmute" : "mute"));
}
