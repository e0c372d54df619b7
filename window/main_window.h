#pragma once

#include "storage/settings.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class BookmarksStore;
class BookmarksUi;
class BrowserProfile;
class CertificateErrors;
class DownloadManager;
class ExtensionsButton;
class OnionizeLauncher;
class OnionRoute;
class PageTools;
class PermissionPrompts;
class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QUrl;
class QWebEnginePage;
class QWebEngineView;
class RuvoPage;
class TorFailLine;
class TorSession;
class TorStatus;
class TorWatch;
class TabFeatures;
class VaultController;
class VaultStore;

/// The browser window: toolbar, thin bars and tabs of web views. It owns what it browses with: the settings, the
/// window profile and an always-ephemeral second profile, the vault and the bookmarks.
class MainWindow : public QMainWindow {
    Q_OBJECT
    // The page answers the internal commands of its internal pages with the window's own operations.
    friend class RuvoPage;

public:
    explicit MainWindow(bool anon, bool tor, QWidget* parent = nullptr);
    ~MainWindow() override;

    QWebEngineView* newTab();
    void openInNewTab(const QUrl& url);
    void openNewTabPage();
    void closeTab(int index);
    void updateWindowTitle(const QString& pageTitle);
    void updateAddressBar(const QUrl& url);
    void updateZoomAndMute();
    void zoomBy(double step);
    void retranslate();
    void onLanguageChanged();
    void openSettingsTab();
    void reloadSettingsTab();
    void applyTheme();
    /// Starts or stops the low-RAM sweep of background tabs from the current settings.
    void applyLowRamMode();
    void updateExtensionsButton();

    bool isAnon() const { return m_anon; }
    bool isTor() const { return m_tor; }
    const Settings& settings() const { return m_settings; }
    BrowserProfile* profile() const { return m_profile.get(); }
    BrowserProfile* secondProfile() const { return m_secondProfile.get(); }
    QTabWidget* tabs() const { return m_tabs; }
    QWebEngineView* currentView() const;
    /// The window search template: a private window's override when there is one, else the settings' template.
    QString searchTemplate() const;
    /// The search URL for a query; the DuckDuckGo template when the window's template gives no usable URL.
    QUrl searchUrlFor(const QString& text) const;
    /// The script that sets an internal page's language.
    static QString langScript();
    /// An Onionize window (started with "--tor") sends nothing until it watches the session's verified Tor, and
    /// again nothing once that Tor goes away.
    void watchTor(TorSession* session);
    /// Vault operations that the settings page and internal pages ask the window for.
    bool unlockVault();
    void changeMasterPassword();
    void refreshVaultState();
    VaultController* vaultUi() const { return m_vaultUi.get(); }
    BookmarksUi* bookmarksUi() const { return m_bookmarksUi.get(); }

public Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onScreenLockChanged(bool active);
    void onSessionLock();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // main_window.cpp
    void buildWidgets();
    void buildToolbar();
    void saveAndLock();
    // main_window_vault.cpp
    void installVaultAndBookmarks();
    void showAnonBanner();
    QString appName() const;
    QWidget* createSettingsPage();
    /// Only a window whose traffic goes through Tor is labelled as Onionize.
    bool isOnionWindow() const { return m_anon && m_tor; }
    // main_window_shortcuts.cpp
    void buildShortcuts();
    void cycleTab(int step);
    // main_window_tabs.cpp
    void wireTab(QWebEngineView* view);
    void wirePage(QWebEngineView* view);
    /// Gives the view a fresh page, wired as every tab's page, and lets the old one go.
    RuvoPage* renewPage(QWebEngineView* view);
    void onCurrentTabChanged(int index);
    void updateTabIcon(QWebEngineView* view);
    void updateOnionButton();
    bool ownsView(QWebEngineView* view) const;
    QUrl newTabPageUrl() const;
    void detachAndDelete(QWebEngineView* view);
    // main_window_navigation.cpp
    void onAddressEntered();
    bool handleTitleCommand(QWebEngineView* view, const QString& title);
    // main_window_hooks.cpp: behaviour that other parts of the window fill in.
    void toggleMute();
    void toggleOnionize();
    void showOnionRoute();
    void startTorProbe();

    SettingsStore m_store;
    Settings m_settings;
    std::unique_ptr<BrowserProfile> m_profile;
    std::unique_ptr<BrowserProfile> m_secondProfile;
    std::unique_ptr<VaultStore> m_vault;
    std::unique_ptr<BookmarksStore> m_bookmarks;
    // Declared after the stores so that they are destroyed first: they use the stores to the end.
    std::unique_ptr<VaultController> m_vaultUi;
    std::unique_ptr<BookmarksUi> m_bookmarksUi;
    bool m_anon = false;
    bool m_tor = false;
    QLabel* m_torStatusLabel = nullptr;
    TorStatus* m_torStatus = nullptr;
    OnionRoute* m_onionRoute = nullptr;
    OnionizeLauncher* m_onionize = nullptr;
    TorWatch* m_torWatch = nullptr;
    TorFailLine* m_torFailLine = nullptr;
    QLineEdit* m_addressBar = nullptr;
    QPushButton* m_backButton = nullptr;
    QPushButton* m_forwardButton = nullptr;
    QPushButton* m_reloadButton = nullptr;
    QPushButton* m_newTabButton = nullptr;
    QPushButton* m_starButton = nullptr;
    QPushButton* m_bookmarksButton = nullptr;
    QPushButton* m_passwordsButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QPushButton* m_extensionsButton = nullptr;
    QAction* m_extensionsAction = nullptr;
    ExtensionsButton* m_extensions = nullptr;
    QPushButton* m_muteButton = nullptr;
    QPushButton* m_onionButton = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QTabWidget* m_tabs = nullptr;
    QProgressBar* m_loadBar = nullptr;
    TabFeatures* m_tabFeatures = nullptr;
    DownloadManager* m_downloads = nullptr; // the download bar
    PageTools* m_pageTools = nullptr;       // the find bar, printing, context menu and full screen
    PermissionPrompts* m_permissions = nullptr;
    CertificateErrors* m_certificateErrors = nullptr;
};
