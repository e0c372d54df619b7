#pragma once

// The Extensions card of the settings page: extensions on or off as a whole, installing from a folder or a
// package file, and one row per installed extension with its switch and a remove button. It is the one card whose
// content changes while the page is open: it follows the profile's extension signals.

#include <QObject>

class BrowserProfile;
class QLabel;
class QVBoxLayout;
class SettingsPage;
class SwitchBox;
struct ExtensionInfo;
struct Settings;

class ExtensionCard : public QObject {
    Q_OBJECT
public:
    /// Appends the card to the page's column, in the form the window's profile allows: a note only in private
    /// and Onionize windows, the switch and a restart note while the profile is in memory, everything on disk.
    explicit ExtensionCard(SettingsPage* page);

    /// The card's header switch (bound to extensionsOn), or null in a private window.
    SwitchBox* headerSwitch() const { return m_switch; }
    QLabel* status() const { return m_status; }

    /// An empty path (a cancelled dialog) does nothing; the outcome arrives through showInstallResult.
    void startInstall(const QString& path);
    void showInstallResult(const QString& id, const QString& name, const QString& error);
    void rebuildExtensionList();
    /// Adds the id to the enabled list (once) or takes every occurrence out, then applies the page.
    void setExtensionWanted(const QString& id, bool wanted);

private:
    void buildFull(QVBoxLayout* card);
    void addRow(const ExtensionInfo& extension);
    void confirmRemove(const QString& id, const QString& title);

    SettingsPage* m_page;
    Settings* m_settings;
    BrowserProfile* m_profile;
    SwitchBox* m_switch = nullptr;
    QLabel* m_status = nullptr;
    QVBoxLayout* m_list = nullptr;
};
