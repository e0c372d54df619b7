#pragma once

#include "crypto/secure_buffer.h"

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

/// The user's settings, one field per key of the INI file, plus the unstored lock flag.
struct Settings {
    bool savePasswords = true;
    bool bookmarksEnabled = false;
    bool showBookmarksOnHome = true;
    bool clearCookiesOnExit = true;
    bool clearCacheOnExit = true;
    bool blockPopups = true;
    bool keepLogins = false;
    bool autofillLogins = true;
    bool httpsOnly = false;
    bool ruvoFilter = true;
    bool ubolLists = true;
    // The five sensitive values: sealed in "settings.bin" once a vault exists.
    QString filterExtra;
    QString filterAllow;
    QString searchTemplate;
    QString searchEngine = QStringLiteral("ddg");
    QString downloadDir;
    QString language = QStringLiteral("system");
    QString theme = QStringLiteral("ruvo");
    bool lowRamMode = false;
    bool extensionsOn = false;
    QStringList enabledExtensions;
    bool lockBookmarks = true;
    int autoLockMinutes = 15;
    bool lockOnSleep = true;

    /// True while "settings.bin" exists but has not been opened in this session.
    bool sensitiveLocked = false;

    /// A record holding the defaults (search template and download folder filled in).
    static Settings defaults();
};

/// Keeps the settings in the user's INI file, and the five sensitive ones sealed in "settings.bin" once a vault
/// key has been applied.
class SettingsStore {
public:
    SettingsStore();
    /// For tests and tools: an explicit INI file and sealed-settings path.
    SettingsStore(const QString& iniPath, const QString& sealedPath);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    void load(Settings& record);
    void save(const Settings& record);
    /// Takes the vault's settings subkey, opens or creates "settings.bin" and makes the sensitive fields current.
    [[nodiscard]] bool unlockSensitive(const SecureBuffer& subkey, Settings& record);
    /// Forgets the key; true (and the record marked locked) when "settings.bin" exists.
    bool lockSensitive(Settings& record);
    bool hasSealedSettings() const;
    bool hasKey() const { return !m_key.isEmpty(); }

    QString iniPath() const;
    QString sealedPath() const { return m_sealedPath; }

    static const QStringList& sensitiveKeys();

private:
    bool sealSensitive(const Settings& record);
    void removeSensitiveKeys();

    std::unique_ptr<QSettings> m_ini;
    QString m_sealedPath;
    SecureBuffer m_key;
};

/// The platform's download folder.
QString defaultDownloadDir();
