/*
 * Builds and runs one browser window: two engine profiles, the vault and bookmark stores, a
 * toolbar, a column of bars around the tab widget, and helpers for tabs, downloads, permissions
 * and certificate errors. The constructor's order matters: settings load before the profiles take
 * them, the toolbar comes before the widgets that take its buttons, and the layout exists before
 * the anonymous banner is inserted into it. In a Tor window a TorWatch guards both profiles'
 * interceptors and stops every page once Tor stops holding. Language and theme changes retranslate
 * in place and rebuild the settings tab. Teardown saves, locks and removes every page before the
 * profiles go.
 */
#include "window/main_window.h"

#include "bookmarks_ui/bookmarks_ui.h"
#include "cert_errors/certificate_errors.h"
#include "downloads/download_manager.h"
#include "extensions/ui/extensions_button.h"
#include "i18n/ui_text.h"
#include "onionize/tor_session.h"
#include "onionize/tor_watch.h"
#include "onionize/ui/onionize_launcher.h"
#include "onionize/ui/tor_fail_line.h"
#include "page_tools/find_bar.h"
#include "page_tools/page_tools.h"
#include "permissions/permission_prompts.h"
#include "platform/file_ops.h"
#include "settings_ui/settings_page.h"
#include "storage/bookmarks_store.h"
#include "storage/vault_store.h"
#include "tabs/tab_features.h"
#include "theme/theme.h"
#include "vault_ui/vault_controller.h"
#include "web/browser_profile.h"
#include "window/window_motion.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// A file name in the writable application config folder; the vault and bookmark stores keep their
// files there.
QString appConfigFile(const char* name) {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/') + QLatin1String(name);
}

QPushButton* makeToolButton(QWidget* parent, const char* icon, const char* tip) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setFixedSize(36, 36);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    // NoFocus leaves keyboard focus where it was when the button is clicked.
    button->setFocusPolicy(Qt::NoFocus);
    setThemedIcon(button, QString::fromLatin1(icon));
    button->setToolTip(uiText(tip));
    return button;
}

} // namespace

MainWindow::MainWindow(bool anon, bool tor, QWidget* parent) : QMainWindow(parent) {
    m_settings = Settings::defaults();
    m_store.load(m_settings);
    // A persistent main profile is asked for when logins are kept or extensions are on. The second
    // profile's arguments never depend on the settings.
    const bool persistent = m_settings.keepLogins || m_settings.extensionsOn;
    m_profile = std::make_unique<BrowserProfile>(anon, persistent);
    m_secondProfile = std::make_unique<BrowserProfile>(true, false);
    m_vault = std::make_unique<VaultStore>(appConfigFile("vault.bin"), m_settings.lowRamMode);
    m_bookmarks = std::make_unique<BookmarksStore>(appConfigFile("bookmarks.json"));
    m_anon = anon;
    m_tor = tor;
    if (m_tor) {
        // The engine sends everything to 127.0.0.1:9250: until a verified Tor holds it, nothing may go there.
        m_torWatch = new TorWatch(this);
        m_torWatch->guard(m_profile->interceptor());
        m_torWatch->guard(m_secondProfile->interceptor());
        // The handler uses m_torStatusLabel and m_tabs, which buildWidgets creates later in this
        // constructor.
        connect(m_torWatch, &TorWatch::holdingChanged, this, [this](bool holding) {
            // The status line speaks of a Tor connection; while there is none the fail line speaks instead.
            m_torStatusLabel->setVisible(holding && isOnionWindow());
            if (holding)
                return;
            // Once the hold is lost, every view under the tab widget is stopped, including views
            // nested below the tab pages, since findChildren searches the whole tree.
            const auto views = m_tabs->findChildren<QWebEngineView*>();
            for (QWebEngineView* view : views)
                view->stop();
        });
    }
    // The launcher gets callbacks rather than values, so it reads the tab count and the search
    // template at the moment it needs them.
    m_onionize = new OnionizeLauncher(
        this, isOnionWindow(), [this] { return m_tabs->count(); }, [this] { return searchTemplate(); });
    // A refused open sets the toolbar's Onionize button back to the window's state.
    connect(m_onionize, &OnionizeLauncher::openRefused, this, &MainWindow::updateOnionButton);

    setWindowTitle(appName());
    setWindowIcon(QIcon(QStringLiteral(":/ruvo-browser.png")));
    fitToScreen(this, 1280, 800);
    hardenFile(m_store.iniPath());
    // Both profiles take the settings before any tab exists, so the first page already loads under
    // them.
    m_profile->applySettings(m_settings);
    m_secondProfile->applySettings(m_settings);
    setActiveTheme(m_settings.theme);
    applyTheme();

    // The anonymous banner below is inserted into the layout that buildWidgets sets up, so this
    // call must come first.
    buildWidgets();
    buildShortcuts();
    installVaultAndBookmarks();
    // Anonymous windows hide the password, bookmark-star and bookmarks buttons and show a banner
    // at the top.
    if (m_anon) {
        for (QPushButton* button : {m_passwordsButton, m_starButton, m_bookmarksButton})
            setToolbarWidgetVisible(button, false);
        showAnonBanner();
    }
    // Downloads from either profile go to the same manager and its bar.
    for (BrowserProfile* p : {m_profile.get(), m_secondProfile.get()})
        connect(p->webProfile(), &QWebEngineProfile::downloadRequested, m_downloads, &DownloadManager::handleRequest);
    if (!m_anon && m_profile->supportsExtensions()) {
        connect(m_profile.get(), &BrowserProfile::extensionsChanged, this, &MainWindow::updateExtensionsButton);
        connect(m_profile.get(), &BrowserProfile::extensionStateChanged, this, &MainWindow::updateExtensionsButton);
    }

    // The first tab opens on the new-tab page before any Tor probe starts.
    newTab()->load(newTabPageUrl());
    if (m_tor)
        startTorProbe();
    applyLowRamMode();
    updateExtensionsButton();
}

MainWindow::~MainWindow() {
    // Windows session notifications do not exist on this platform.
    saveAndLock();
    // Running downloads are cancelled and the profile is wiped according to the user's settings
    // before any page goes.
    m_downloads->cancelAll();
    m_profile->wipe(m_settings);
    m_extensions->closePopup();

    // The engine does not survive a profile that dies before its pages: every page goes now, the profiles only
    // when the members are destroyed after this body.
    disconnect(m_tabs, nullptr, this, nullptr);
    const auto views = m_tabs->findChildren<QWebEngineView*>();
    for (QWebEngineView* view : views) {
        disconnect(view, nullptr, this, nullptr);
        // A view flagged ruvoDetached keeps its page. Any other view has its page disconnected and
        // taken off, and then every page parented directly to the view is deleted.
        if (!view->property("ruvoDetached").toBool()) {
            disconnect(view->page(), nullptr, this, nullptr);
            view->setPage(nullptr);
        }
        qDeleteAll(view->findChildren<QWebEnginePage*>(Qt::FindDirectChildrenOnly));
    }
    // Deleting the tab widget here destroys its views before the profile members go; the pointer
    // is nulled because it would otherwise dangle.
    delete m_tabs;
    m_tabs = nullptr;
}

// Called from both closeEvent and the destructor.
void MainWindow::saveAndLock() {
    m_store.save(m_settings);
    m_vaultUi->lockVault(false);
    m_tabFeatures->forgetClosedTabs();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    saveAndLock();
    QMainWindow::closeEvent(event);
}

QString MainWindow::appName() const {
    if (!m_anon)
        return uiText("app.name");
    return uiText(m_tor ? "app.anon" : "app.private");
}

void MainWindow::watchTor(TorSession* session) {
    // Does nothing in a window without Tor, which has no watch, or when no session is given.
    if (!m_torWatch || !session)
        return;
    m_torFailLine->setSession(session);
    m_torWatch->watch(session->torPid());
}

void MainWindow::buildWidgets() {
    buildToolbar();

    m_loadBar = new QProgressBar(this);
    m_loadBar->setObjectName(QStringLiteral("loadBar"));
    m_loadBar->setRange(0, 100);
    m_loadBar->setTextVisible(false);
    m_loadBar->setFixedHeight(2);
    setThemedStyleSheet(m_loadBar, QStringLiteral("QProgressBar#loadBar { background: transparent; border: 0; }"
                                                  "QProgressBar#loadBar::chunk { background: #e6c07b; }"));
    // The bar keeps its height while hidden, so the page below does not shift as loads start and
    // end.
    QSizePolicy keepSize = m_loadBar->sizePolicy();
    keepSize.setRetainSizeWhenHidden(true);
    m_loadBar->setSizePolicy(keepSize);
    m_loadBar->hide();

    m_torStatusLabel = new QLabel(this);
    m_torStatusLabel->setWordWrap(true);
    setThemedStyleSheet(m_torStatusLabel, QStringLiteral("color:#e6c07b;padding:8px 14px;background:#1a1510;border-"
                                                         "bottom:1px solid #2a2010;font-size:12px;font-weight:600;"));
    // Only an Onionize window ever gets a status text; an empty line would show as a blank strip.
    m_torStatusLabel->setVisible(m_anon && m_tor);

    m_tabs = new QTabWidget(this);
    m_tabs->setTabsClosable(true);
    m_tabs->setDocumentMode(true);
    m_tabs->setMovable(true);
    m_tabs->setIconSize(QSize(16, 16));
    m_tabs->setFocusPolicy(Qt::NoFocus);
    QTabBar* bar = m_tabs->tabBar();
    bar->setExpanding(false);
    bar->setDocumentMode(true);
    bar->setDrawBase(false);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setElideMode(Qt::ElideRight);

    m_downloads = new DownloadManager(m_settings, this);
    m_pageTools = new PageTools(this, m_tabs, [this] { return m_downloads->folder(); });
    connect(m_pageTools, &PageTools::openInNewTabRequested, this, &MainWindow::openInNewTab);
    connect(m_pageTools, &PageTools::pdfSaved, m_downloads, &DownloadManager::addSavedFile);
    // Private and Onionize windows answer no site's request for a device or a notification.
    m_permissions = new PermissionPrompts(!m_anon, m_profile->webProfile(), m_tabs, this);
    using Bypass = CertificateErrors::Bypass;
    // Certificate errors can never be bypassed in an anonymous Tor window; every other window
    // allows it.
    m_certificateErrors =
        new CertificateErrors(m_anon && m_tor ? Bypass::NeverInOnionize : Bypass::Allowed, newTabPageUrl(), this);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Top to bottom: load bar, find bar, permission bar, Tor status, the fail line of a Tor
    // window, the tabs taking all spare height, and the download bar.
    layout->addWidget(m_loadBar);
    layout->addWidget(m_pageTools->findBar());
    layout->addWidget(m_permissions->bar());
    layout->addWidget(m_torStatusLabel);
    if (m_torWatch) {
        m_torFailLine = new TorFailLine(m_torWatch, this);
        connect(m_torFailLine, &TorFailLine::closeRequested, this, &QWidget::close);
        layout->addWidget(m_torFailLine);
    }
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_downloads->bar());
    setCentralWidget(central);

    // TabFeatures takes the reload button, so buildToolbar must have run already; it opens and
    // closes tabs only through these two callbacks.
    m_tabFeatures = new TabFeatures(
        m_tabs, [this] { return newTab(); }, [this](int index) { closeTab(index); }, m_loadBar, m_reloadButton, this);
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::onCurrentTabChanged);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &MainWindow::closeTab);
}

void MainWindow::buildToolbar() {
    m_backButton = makeToolButton(this, ":/icons/back.svg", "back");
    m_forwardButton = makeToolButton(this, ":/icons/forward.svg", "forward");
    m_reloadButton = makeToolButton(this, ":/icons/reload.svg", "reload");
    m_newTabButton = makeToolButton(this, ":/icons/plus.svg", "newtab");
    m_starButton = makeToolButton(this, ":/icons/star.svg", "bookmark.page");
    m_bookmarksButton = makeToolButton(this, ":/icons/bookmarks.svg", "bookmarks");
    m_passwordsButton = makeToolButton(this, ":/icons/key.svg", "settings.passwords");
    m_settingsButton = makeToolButton(this, ":/icons/settings.svg", "settings");
    m_extensionsButton = makeToolButton(this, ":/icons/puzzle.svg", "ext.button");
    m_muteButton = makeToolButton(this, ":/icons/speaker.svg", "mute");

    m_addressBar = new QLineEdit(this);
    m_addressBar->setPlaceholderText(uiText("search.placeholder"));

    m_onionButton = new QPushButton(uiText("onionize"), this);
    m_onionButton->setObjectName(QStringLiteral("onionBtn"));
    m_onionButton->setCheckable(true);
    m_onionButton->setCursor(Qt::PointingHandCursor);
    // Called before the toolbar exists, so the button shows the window's state from the start.
    updateOnionButton();

    m_zoomLabel = new QLabel(QStringLiteral("100%"), this);
    m_zoomLabel->setFixedWidth(44);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    setThemedStyleSheet(m_zoomLabel, QStringLiteral("color:#9a9a9a; font-size:12px;"));

    auto* toolbar = new QToolBar(this);
    toolbar->setMovable(false);
    toolbar->addWidget(m_backButton);
    toolbar->addWidget(m_forwardButton);
    toolbar->addWidget(m_reloadButton);
    toolbar->addWidget(m_newTabButton);
    toolbar->addWidget(m_addressBar);
    toolbar->addWidget(m_onionButton);
    toolbar->addWidget(m_zoomLabel);
    toolbar->addWidget(m_muteButton);
    toolbar->addWidget(m_starButton);
    toolbar->addWidget(m_bookmarksButton);
    toolbar->addWidget(m_passwordsButton);
    // The extensions action starts hidden, and ExtensionsButton gets the action along with the
    // button.
    m_extensionsAction = toolbar->addWidget(m_extensionsButton);
    m_extensionsAction->setVisible(false);
    m_extensions = new ExtensionsButton(this, m_extensionsButton, m_extensionsAction, m_profile.get(), &m_settings,
                                        m_anon, [this] { return currentView() ? currentView()->page() : nullptr; });
    connect(m_extensions, &ExtensionsButton::openUrlRequested, this, &MainWindow::openInNewTab);
    connect(m_extensions, &ExtensionsButton::manageRequested, this, &MainWindow::openSettingsTab);
    toolbar->addWidget(m_settingsButton);
    addToolBar(Qt::TopToolBarArea, toolbar);
    setToolbarWidgetVisible(m_starButton, m_settings.bookmarksEnabled);
    setToolbarWidgetVisible(m_bookmarksButton, m_settings.bookmarksEnabled);

    // Turns a QWebEngineView member function into a slot that calls it on the current view, and
    // does nothing when there is no current view.
    auto inCurrentView = [this](auto action) {
        return [this, action] {
            if (QWebEngineView* view = currentView())
                (view->*action)();
        };
    };
    connect(m_backButton, &QPushButton::clicked, this, inCurrentView(&QWebEngineView::back));
    connect(m_forwardButton, &QPushButton::clicked, this, inCurrentView(&QWebEngineView::forward));
    connect(m_newTabButton, &QPushButton::clicked, this, &MainWindow::openNewTabPage);
    connect(m_settingsButton, &QPushButton::clicked, this, &MainWindow::openSettingsTab);
    connect(m_muteButton, &QPushButton::clicked, this, &MainWindow::toggleMute);
    connect(m_addressBar, &QLineEdit::returnPressed, this, &MainWindow::onAddressEntered);
    connect(m_onionButton, &QPushButton::clicked, this, [this] {
        // A click has already toggled this checkable button, so it is set back to the window's
        // actual state. Anonymous windows show the onion route, and other windows toggle Onionize.
        m_onionButton->setChecked(isOnionWindow());
        if (m_anon)
            showOnionRoute();
        else
            toggleOnionize();
    });
}

void MainWindow::showAnonBanner() {
    auto* banner = new QLabel(uiText(m_tor ? "anon.banner.tor" : "anon.banner"), this);
    banner->setObjectName(QStringLiteral("anonBanner"));
    banner->setWordWrap(true);
    setThemedStyleSheet(banner,
                        QStringLiteral("background:#1a1510; color:#e8d8b0; padding:10px 14px; border-bottom:1px "
                                       "solid #2a2010; font-size:12px;"));
    // Index 0 puts the banner above the load bar; the central widget's layout must already exist.
    qobject_cast<QVBoxLayout*>(centralWidget()->layout())->insertWidget(0, banner);
}

void MainWindow::retranslate() {
    setWindowTitle(appName());
    m_addressBar->setPlaceholderText(uiText("search.placeholder"));
    // Each toolbar tooltip is read again from the same key it was given in buildToolbar.
    const std::pair<QPushButton*, const char*> tips[] = {{m_backButton, "back"},
                                                         {m_forwardButton, "forward"},
                                                         {m_reloadButton, "reload"},
                                                         {m_newTabButton, "newtab"},
                                                         {m_starButton, "bookmark.page"},
                                                         {m_bookmarksButton, "bookmarks"},
                                                         {m_passwordsButton, "settings.passwords"},
                                                         {m_settingsButton, "settings"},
                                                         {m_extensionsButton, "ext.button"},
                                                         {m_muteButton, "mute"}};
    for (const auto& [button, key] : tips)
        button->setToolTip(uiText(key));
    updateOnionButton();
    if (m_torFailLine)
        m_torFailLine->retranslate();
    m_pageTools->retranslate();
    m_downloads->retranslate();
    m_permissions->retranslate();
    m_tabFeatures->retranslate();

    // New-tab titles in the built-in languages. A tab whose title is empty or one of these is
    // treated as a new tab and takes the current language's name.
    static const QStringList newTabTitles{QStringLiteral("New Tab"), QStringLiteral("Neuer Tab"),
                                          QStringLiteral("Nouvel onglet"), QStringLiteral("Nuova scheda"),
                                          QStringLiteral("新标签页")};
    for (int i = 0; i < m_tabs->count(); ++i) {
        QWidget* page = m_tabs->widget(i);
        // The settings tab is matched by its object name, since its title is not a page title.
        if (page->objectName() == QLatin1String("settingsPage")) {
            m_tabs->setTabText(i, uiText("settings"));
            continue;
        }
        auto* view = qobject_cast<QWebEngineView*>(page);
        if (!view)
            continue;
        // Only the browser's own qrc pages are told the new language through langScript; web pages
        // are left alone.
        if (view->url().scheme() == QLatin1String("qrc"))
            view->page()->runJavaScript(langScript());
        const QString title = view->title();
        if (title.isEmpty() || newTabTitles.contains(title))
            m_tabs->setTabText(i, uiText("newtab"));
    }
}

void MainWindow::onLanguageChanged() {
    retranslate();
    // After retranslating, the settings page is removed and built anew so its widgets take the new
    // language. Removal must come first, because openSettingsTab would otherwise just select the
    // old tab.
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->widget(i)->objectName() == QLatin1String("settingsPage")) {
            QWidget* old = m_tabs->widget(i);
            m_tabs->removeTab(i);
            // deleteLater rather than delete, since this may run from a signal sent by that very
            // page.
            old->deleteLater();
            break;
        }
    }
    // The new settings tab is appended at the end and made current; it opens even when none was
    // open before.
    openSettingsTab();
}

QWidget* MainWindow::createSettingsPage() {
    auto* page = new SettingsPage(&m_settings, m_profile.get(), &m_store, m_tor);
    connect(page, &SettingsPage::openUrlRequested, this, &MainWindow::openInNewTab);
    connect(page, &SettingsPage::languageChanged, this, &MainWindow::onLanguageChanged);
    // A theme change reapplies the theme, then rebuilds texts and the settings page as a language
    // change does.
    connect(page, &SettingsPage::themeChanged, this, [this] {
        applyTheme();
        onLanguageChanged();
    });
    connect(page, &SettingsPage::settingsApplied, this, [this] {
        m_bookmarksUi->updateButtons();
        applyLowRamMode();
        updateExtensionsButton();
        refreshVaultState();
    });
    connect(page, &SettingsPage::clearNowRequested, this, [this] {
        // A copy with both clear flags forced on, so "clear now" wipes cookies and cache at once
        // without touching the user's on-exit choices in m_settings.
        Settings everything = m_settings;
        everything.clearCookiesOnExit = true;
        everything.clearCacheOnExit = true;
        m_profile->wipe(everything);
        QMessageBox::information(this, uiText("settings.privacy"), uiText("wipe.done"), QMessageBox::Ok);
    });
    connect(page, &SettingsPage::unlockVaultRequested, this, &MainWindow::unlockVault);
    connect(page, &SettingsPage::changeMasterPasswordRequested, this, &MainWindow::changeMasterPassword);
    return page;
}

void MainWindow::openSettingsTab() {
    // There is at most one settings tab: an existing one, found by object name, is selected
    // instead of opening another.
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->widget(i)->objectName() == QLatin1String("settingsPage")) {
            m_tabs->setCurrentIndex(i);
            return;
        }
    }
    // The page sits in a scroll area, and the scroll area carries the settingsPage name that every
    // lookup in this window matches.
    auto* scroll = new QScrollArea(m_tabs);
    scroll->setObjectName(QStringLiteral("settingsPage"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setThemedStyleSheet(
        scroll, QStringLiteral("QScrollArea { background: #0e0e0e; border: 0; }QScrollArea > QWidget > QWidget { "
                               "background: #0e0e0e; }QScrollBar:vertical { background: transparent; width: 10px; "
                               "margin: 4px 2px; }QScrollBar::handle:vertical { background: #2c2c2c; border-radius: "
                               "3px; min-height: 40px; }QScrollBar::handle:vertical:hover { background: #3a3a3a; "
                               "}QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; "
                               "}QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: "
                               "transparent; }"));
    scroll->setWidget(createSettingsPage());
    const int index = m_tabs->addTab(scroll, themedIcon(QStringLiteral(":/icons/settings.svg")), uiText("settings"));
    m_tabs->setCurrentIndex(index);
}

void MainWindow::updateExtensionsButton() {
    m_extensions->update();
}

void MainWindow::reloadSettingsTab() {
    // Does nothing when no settings tab is open. Example: with tabs A, S, B and B current, S is
    // removed, the new page lands at the end (A, B, S'), is moved back to index 1 (A, S', B), and
    // B is made current again. If S was current, the new page stays current.
    int index = -1;
    for (int i = 0; i < m_tabs->count() && index < 0; ++i) {
        if (m_tabs->widget(i)->objectName() == QLatin1String("settingsPage"))
            index = i;
    }
    if (index < 0)
        return;
    QWidget* remembered = m_tabs->currentWidget();
    QWidget* old = m_tabs->widget(index);
    m_tabs->removeTab(index);
    old->deleteLater();
    openSettingsTab();
    m_tabs->tabBar()->moveTab(m_tabs->count() - 1, index);
    if (remembered != old)
        m_tabs->setCurrentWidget(remembered);
}

QString MainWindow::langScript() {
    // The pages only distinguish Windows from everything else; this build is not Windows.
    return QStringLiteral("if (window.ruvoApplyLang) window.ruvoApplyLang('%1','linux');").arg(uiLanguage());
}
