#pragma once

#include "storage/settings.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class BookmarksStore;
class BrowserProfile;
class OnionizeLauncher;
class OnionRoute;
class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QUrl;
class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineView;
class TorFailLine;
class TorSession;
class TorStatus;
class TorWatch;
class TabFeatures;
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

public Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onScreenLockChanged(bool active);
    void onSessionLock();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // main_window.cpp
    void buildWidgets();
    void buildToolbar();
    void buildFindBar();
    void buildDownloadBar();
    void saveAndLock();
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
    void openFindBar();
    void closeFindBar();
    void findInPage(bool backward);
    void onDownloadRequested(QWebEngineDownloadRequest* download);
    void openDownloadFolder();
    void hideDownloadBar();
    void printToPdf();
    void showContextMenu(QWebEngineView* view, const QPoint& pos);
    void toggleBookmark();
    void showBookmarksDialog();
    void updateBookmarkButtons();
    void pushBookmarkPins(QWebEngineView* view);
    void showPasswordsDialog();
    bool unlockVault();
    void changeMasterPassword();
    void refreshVaultState();
    void refreshPins();
    void tryAutofill(QWebEngineView* view);
    void installAutoLock();
    void updateExtensionsButton();
    void showExtensionsMenu();
    void toggleOnionize();
    void showOnionRoute();
    void startTorProbe();

    SettingsStore m_store;
    Settings m_settings;
    std::unique_ptr<BrowserProfile> m_profile;
    std::unique_ptr<BrowserProfile> m_secondProfile;
    std::unique_ptr<VaultStore> m_vault;
    std::unique_ptr<BookmarksStore> m_bookmarks;
    bool m_anon = false;
    bool m_tor = false;
    QLabel* m_torStatusLabel = nullptr;
    TorStatus* m_torStatus = nullptr;
    OnionRoute* m_onionRoute = nullptr;
    OnionizeLauncher* m_onionize = nullptr;
    TorWatch* m_torWatch = nullptr;
    TorFailLine* m_torFailLine = nullptr;
    QTimer* m_autoLockTimer = nullptr;
    QElapsedTimer m_idleClock;
    bool m_wtsRegistered = false;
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
    QPointer<QWidget> m_extensionPopup;
    QPushButton* m_muteButton = nullptr;
    QPushButton* m_onionButton = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_findBar = nullptr;
    QProgressBar* m_loadBar = nullptr;
    QLineEdit* m_findEdit = nullptr;
    QWidget* m_downloadBar = nullptr;
    QListWidget* m_downloadList = nullptr;
    TabFeatures* m_tabFeatures = nullptr;
};
