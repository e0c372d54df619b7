#pragma once

// The settings screen: one centred column of cards in the settings tab. It edits the window's settings record in
// place; every change is applied at once and saved, there is no OK button. What it needs from the window (opening a
// tab, rebuilding itself after a language or theme change, vault dialogs, refreshing toolbar buttons) it asks for
// through its signals, which the window connects.

#include <QWidget>

class BrowserProfile;
class DefaultBrowser;
class ExtensionCard;
class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QVBoxLayout;
class SettingsStore;
class SwitchBox;
class TorBundleUpdate;
struct Settings;

class SettingsPage : public QWidget {
    Q_OBJECT
    // The extensions card is built from the page's building blocks and edits its record.
    friend class ExtensionCard;

public:
    /// Builds the whole page from the record. viaTor: the window is an Onionize window, so the release check goes
    /// through its Tor.
    SettingsPage(Settings* settings, BrowserProfile* profile, SettingsStore* store, bool viaTor,
                 QWidget* parent = nullptr);
    /// Saves a list edit that is still waiting for its save.
    ~SettingsPage() override;

    /// Copies every control into the record, applies it to the profile, saves it and tells the window.
    void applyFromControls();
    /// Shows a status text in the hint style, or in the error style when `error`.
    static void showStatus(QLabel* label, const QString& text, bool error);
    /// A button caption shows every "&" of the text itself instead of taking it as a mnemonic marker.
    static QString escapeMnemonic(const QString& text);

Q_SIGNALS:
    void openUrlRequested(const QUrl& url);
    /// The language changed and was applied: the window retranslates itself and rebuilds this page.
    void languageChanged();
    /// The theme changed and was saved and made active: the window re-themes itself and rebuilds this page.
    void themeChanged();
    /// After every apply: the window refreshes what follows the settings (bookmark and extension buttons, low-RAM
    /// mode, the vault state).
    void settingsApplied();
    void clearNowRequested();
    void unlockVaultRequested();
    void changeMasterPasswordRequested();

private:
    // settings_page.cpp: frame and building blocks
    /// A card appended to the column; its layout, for the card's rows.
    QVBoxLayout* addSection(const QString& title, SwitchBox** headerSwitch = nullptr, bool state = false);
    SwitchBox* addToggleRow(QBoxLayout* layout, const QString& title, bool state, const QString& description = {});
    QFrame* addDivider(QBoxLayout* layout);
    QLabel* addFieldLabel(QBoxLayout* layout, const QString& text);
    QLabel* addHint(QBoxLayout* layout, const QString& text, const char* objectName = "hint");
    QWidget* addGroup(QBoxLayout* layout, SwitchBox* follows);
    QPushButton* addButton(QBoxLayout* layout, const QString& text);
    QLabel* addLockedHint(QBoxLayout* layout);
    void connectSwitches();
    void copyControlsIntoRecord();
    void applyListEdit();
    void updateKeepLoginsHint();
    // settings_page_cards.cpp: the cards, in page order
    void buildLanguageCard();
    void buildThemeCard();
    void buildPrivacyCard();
    /// A titled editor of a user host list with its check; null (and a note instead) while the vault is locked.
    QPlainTextEdit* addHostList(QBoxLayout* layout, const QString& title, QString Settings::*list,
                                const QString& placeholder, int height);
    void buildPasswordsCard();
    void buildVaultLockCard();
    void buildBookmarksCard();
    void buildSearchCard();
    void updateSearchControls();
    void commitSearchTemplate();
    void buildFilesCard();
    void chooseDownloadFolder();
    void buildPerformanceCard();
    void buildOnionizeCard();
    void buildAboutCard();
    void buildDefaultBrowserRow(QVBoxLayout* layout);
    void showDefaultBrowserState();
    void buildFooter();
    // settings_page_updates.cpp: the update actions of the Onionize and About cards
    void checkForRelease();
    void checkLatestTor();
    void updateTor(const QString& scriptPath);

    Settings* m_settings;
    BrowserProfile* m_profile;
    SettingsStore* m_store;
    bool m_viaTor;
    QVBoxLayout* m_content = nullptr;
    QList<QFrame*> m_cards;
    QTimer* m_listSaveTimer = nullptr;

    SwitchBox* m_clearCookies = nullptr;
    SwitchBox* m_clearCache = nullptr;
    SwitchBox* m_blockPopups = nullptr;
    SwitchBox* m_keepLogins = nullptr;
    SwitchBox* m_httpsOnly = nullptr;
    SwitchBox* m_filter = nullptr;
    SwitchBox* m_ubol = nullptr;
    SwitchBox* m_savePasswords = nullptr;
    SwitchBox* m_autofill = nullptr;
    SwitchBox* m_lockOnSleep = nullptr;
    SwitchBox* m_bookmarksOn = nullptr;
    SwitchBox* m_showBookmarks = nullptr;
    SwitchBox* m_lockBookmarks = nullptr;
    SwitchBox* m_lowRam = nullptr;
    SwitchBox* m_extensions = nullptr; // the extensions card's header switch, when that card has one
    ExtensionCard* m_extensionCard = nullptr;
    QLabel* m_keepLoginsRestartHint = nullptr;

    // The sensitive controls exist only while the sealed values are open.
    QPlainTextEdit* m_filterExtraEdit = nullptr;
    QPlainTextEdit* m_filterAllowEdit = nullptr;
    QComboBox* m_searchEngineCombo = nullptr;
    QWidget* m_customTemplateBox = nullptr;
    QLineEdit* m_customTemplateEdit = nullptr;
    QString m_acceptedTemplate;
    QLabel* m_searchRefused = nullptr;
    QLabel* m_searchFallbackHint = nullptr;
    QLabel* m_downloadDirLabel = nullptr;
    QLabel* m_downloadDirError = nullptr;
    QPushButton* m_chooseFolderButton = nullptr;
    QSpinBox* m_autoLockSpin = nullptr;

    QLabel* m_torStatus = nullptr;
    QLabel* m_torOutput = nullptr;
    QPushButton* m_updateTorButton = nullptr;
    TorBundleUpdate* m_torUpdate = nullptr;
    QPushButton* m_updateCheckButton = nullptr;
    QLabel* m_updateResultLabel = nullptr;
    DefaultBrowser* m_defaultBrowser = nullptr;
    QPushButton* m_makeDefaultButton = nullptr;
    QLabel* m_defaultBrowserState = nullptr;
    QLabel* m_defaultBrowserError = nullptr;
};

/// The page's style sheet for the dark design; the page recolours it for the active theme.
QString settingsPageStyleSheet();
