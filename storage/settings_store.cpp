/*
 * Loads and saves the settings record in the INI file, with five sensitive values that move into a
 * sealed "settings.bin" once a vault key is applied. load starts from defaults and reads the INI
 * keys; when the sealed file exists, the sensitive fields keep their defaults and the record is
 * marked locked until unlockSensitive opens the file. unlockSensitive either reads the sealed
 * values into the record or, with no sealed file, seals the record's current values and strips
 * them from the INI file, keeping a ".plain.bak" copy. Because that path seals whatever the record
 * holds, load must run before unlockSensitive.
 */
#include "storage/settings.h"

#include "crypto/seal.h"
#include "platform/data_locations.h"
#include "platform/file_ops.h"
#include "storage/store_files.h"
#include "web/search.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Passed with the key to every seal and open of the settings file, so both calls must use this
// same value.
const QByteArray kSettingsLabel = QByteArrayLiteral("ruvo/settings");

// The booleans from "savePasswords" to "ubolLists", in file order.
struct BoolKey {
    const char* key;
    bool Settings::*field;
};
// Drives both load and save, so a boolean listed here is read and written under the same key. Its
// default is whatever the record already holds.
constexpr BoolKey kBoolKeys[] = {
    {"savePasswords", &Settings::savePasswords},
    {"bookmarksEnabled", &Settings::bookmarksEnabled},
    {"showBookmarksOnHome", &Settings::showBookmarksOnHome},
    {"clearCookiesOnExit", &Settings::clearCookiesOnExit},
    {"clearCacheOnExit", &Settings::clearCacheOnExit},
    {"blockPopups", &Settings::blockPopups},
    {"keepLogins", &Settings::keepLogins},
    {"autofillLogins", &Settings::autofillLogins},
    {"httpsOnly", &Settings::httpsOnly},
    {"ruvoFilter", &Settings::ruvoFilter},
    {"ubolLists", &Settings::ubolLists},
};

// Any value but "system" or "light", including a missing key read as an empty string, becomes
// "ruvo".
QString normaliseTheme(const QString& theme) {
    return (theme == u"system" || theme == u"light") ? theme : QStringLiteral("ruvo");
}

// A value that is not an integer gives the default of 15; others are clamped to 0..720, so 1000
// becomes 720 and -5 becomes 0.
int clampAutoLock(const QVariant& stored) {
    bool ok = false;
    const int minutes = stored.toInt(&ok);
    if (!ok)
        return Settings{}.autoLockMinutes;
    return std::clamp(minutes, 0, 720);
}

QString downloadDirOrDefault(const QString& dir) {
    return dir.isEmpty() ? defaultDownloadDir() : dir;
}

} // namespace

QString defaultDownloadDir() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Falls back to the home folder + "/Downloads" when the platform reports no download location.
    return dir.isEmpty() ? QDir::homePath() + QStringLiteral("/Downloads") : dir;
}

// Settings{} leaves searchTemplate and downloadDir empty; they are filled here because they come
// from a constant and a function call.
Settings Settings::defaults() {
    Settings s;
    s.searchTemplate = kDuckDuckGoTemplate;
    s.downloadDir = defaultDownloadDir();
    return s;
}

// Used to strip these keys from the INI file once they are sealed.
const QStringList& SettingsStore::sensitiveKeys() {
    static const QStringList keys = {QStringLiteral("filterExtra"), QStringLiteral("filterAllow"),
                                     QStringLiteral("searchTemplate"), QStringLiteral("searchEngine"),
                                     QStringLiteral("downloadDir")};
    return keys;
}

SettingsStore::SettingsStore()
    : m_ini(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ruvo"),
                                        QStringLiteral("RuvoBrowser"))),
      m_sealedPath(dataRoot() + QStringLiteral("/settings.bin")) {
    shredStaleTemporaries(m_sealedPath);
}

SettingsStore::SettingsStore(const QString& iniPath, const QString& sealedPath)
    : m_ini(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)), m_sealedPath(sealedPath) {
    shredStaleTemporaries(m_sealedPath);
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::iniPath() const {
    return m_ini->fileName();
}

bool SettingsStore::hasSealedSettings() const {
    return pathExists(m_sealedPath);
}

void SettingsStore::load(Settings& record) {
    // Starting from defaults means every key absent from the INI file keeps its default value.
    record = Settings::defaults();
    QSettings& ini = *m_ini;
    for (const BoolKey& b : kBoolKeys)
        record.*b.field = ini.value(QLatin1String(b.key), record.*b.field).toBool();

    if (hasSealedSettings()) {
        // Sealed values stay sealed until the vault is unlocked; the INI file is not consulted for them.
        record.sensitiveLocked = true;
    } else {
        record.filterExtra = ini.value(QStringLiteral("filterExtra")).toString();
        record.filterAllow = ini.value(QStringLiteral("filterAllow")).toString();
        // The engine is normalised against the template read just before, so the template must be
        // loaded first.
        record.searchTemplate = ini.value(QStringLiteral("searchTemplate"), kDuckDuckGoTemplate).toString();
        record.searchEngine =
            normaliseSearchEngine(ini.value(QStringLiteral("searchEngine")).toString(), record.searchTemplate);
        record.downloadDir = downloadDirOrDefault(ini.value(QStringLiteral("downloadDir")).toString());
    }

    record.language = ini.value(QStringLiteral("language"), record.language).toString();
    record.theme = normaliseTheme(ini.value(QStringLiteral("theme")).toString());
    record.lowRamMode = ini.value(QStringLiteral("lowRamMode"), record.lowRamMode).toBool();
    record.extensionsOn = ini.value(QStringLiteral("extensionsOn"), record.extensionsOn).toBool();
    record.enabledExtensions = ini.value(QStringLiteral("enabledExtensions")).toStringList();
    record.lockBookmarks = ini.value(QStringLiteral("lockBookmarks"), record.lockBookmarks).toBool();
    // Only a stored key is clamped; without one the default of 15 minutes stays.
    if (ini.contains(QStringLiteral("autoLockMinutes")))
        record.autoLockMinutes = clampAutoLock(ini.value(QStringLiteral("autoLockMinutes")));
    record.lockOnSleep = ini.value(QStringLiteral("lockOnSleep"), record.lockOnSleep).toBool();

    // The download folder is created on every load, including the default folder when the sealed
    // values are still locked.
    QDir().mkpath(record.downloadDir);
    // keepLogins overrides clearCookiesOnExit in the loaded record only.
    if (record.keepLogins)
        record.clearCookiesOnExit = false;
}

void SettingsStore::save(const Settings& record) {
    QSettings& ini = *m_ini;
    for (const BoolKey& b : kBoolKeys)
        ini.setValue(QLatin1String(b.key), record.*b.field);

    // Once a key is held or a sealed file exists, the sensitive keys are removed from the INI
    // file. They are resealed only when a key is held and the record is not locked, so a locked
    // record's default values never replace the sealed ones.
    if (hasSealedSettings() || hasKey()) {
        removeSensitiveKeys();
        if (hasKey() && !record.sensitiveLocked)
            (void)sealSensitive(record);
    } else {
        ini.setValue(QStringLiteral("filterExtra"), record.filterExtra);
        ini.setValue(QStringLiteral("filterAllow"), record.filterAllow);
        ini.setValue(QStringLiteral("searchTemplate"), record.searchTemplate);
        ini.setValue(QStringLiteral("searchEngine"), record.searchEngine);
        ini.setValue(QStringLiteral("downloadDir"), record.downloadDir);
    }

    // Keys of an old proxy feature: nothing reads them any more.
    ini.remove(QStringLiteral("useTorForAnon"));
    ini.remove(QStringLiteral("torHost"));
    ini.remove(QStringLiteral("torPort"));

    ini.setValue(QStringLiteral("language"), record.language);
    ini.setValue(QStringLiteral("theme"), record.theme);
    ini.setValue(QStringLiteral("lowRamMode"), record.lowRamMode);
    ini.setValue(QStringLiteral("extensionsOn"), record.extensionsOn);
    ini.setValue(QStringLiteral("enabledExtensions"), record.enabledExtensions);
    ini.setValue(QStringLiteral("lockBookmarks"), record.lockBookmarks);
    ini.setValue(QStringLiteral("autoLockMinutes"), record.autoLockMinutes);
    ini.setValue(QStringLiteral("lockOnSleep"), record.lockOnSleep);

    // The settings library would make a missing folder readable by everyone.
    (void)makePrivateFolder(QFileInfo(iniPath()).absolutePath());
    // Synced before hardenFile so that the written file exists when it is hardened.
    ini.sync();
    hardenFile(iniPath());
}

// Seals the five values as one compact JSON object and wipes the plaintext afterwards; an empty
// container counts as failure and nothing is written.
bool SettingsStore::sealSensitive(const Settings& record) {
    QJsonObject object;
    object.insert(QStringLiteral("filterExtra"), record.filterExtra);
    object.insert(QStringLiteral("filterAllow"), record.filterAllow);
    object.insert(QStringLiteral("searchTemplate"), record.searchTemplate);
    object.insert(QStringLiteral("searchEngine"), record.searchEngine);
    object.insert(QStringLiteral("downloadDir"), record.downloadDir);
    QByteArray plaintext = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const QByteArray container = sealContainer(m_key, kSettingsLabel, plaintext);
    cleanse(plaintext);
    return !container.isEmpty() && writePrivateFile(m_sealedPath, container);
}

void SettingsStore::removeSensitiveKeys() {
    for (const QString& key : sensitiveKeys())
        m_ini->remove(key);
}

bool SettingsStore::unlockSensitive(const SecureBuffer& subkey, Settings& record) {
    // A subkey that cannot be assigned or is empty fails with no key kept.
    if (!m_key.assign(subkey.data(), subkey.size()) || m_key.isEmpty())
        return m_key.clear(), false;

    if (hasSealedSettings()) {
        QString why;
        QByteArray container = readFileBytes(m_sealedPath, nullptr, &why);
        QByteArray plaintext;
        // Missing values fall back to the defaults: the DuckDuckGo template for the search and the
        // platform folder for downloads. The ".plain.bak" is shredded only when the contents
        // parsed as an object.
        if (openContainer(m_key, kSettingsLabel, container, plaintext)) {
            const QJsonDocument doc = QJsonDocument::fromJson(plaintext);
            cleanse(plaintext);
            if (doc.isObject())
                shredWithBackups(iniPath() + QStringLiteral(".plain.bak"));
            const QJsonObject object = doc.object();
            record.filterExtra = object.value(QStringLiteral("filterExtra")).toString();
            record.filterAllow = object.value(QStringLiteral("filterAllow")).toString();
            record.searchTemplate = object.value(QStringLiteral("searchTemplate")).toString(kDuckDuckGoTemplate);
            record.searchEngine =
                normaliseSearchEngine(object.value(QStringLiteral("searchEngine")).toString(), record.searchTemplate);
            record.downloadDir = downloadDirOrDefault(object.value(QStringLiteral("downloadDir")).toString());
            QDir().mkpath(record.downloadDir);
            record.sensitiveLocked = false;
            // A successful open returns without rewriting the sealed file.
            return true;
        }
        // Wrong key or damaged file: keep it aside, never overwrite it. When it cannot be moved (every backup name
        // taken), stay locked rather than replace it.
        if (moveAsideUnreadable(m_sealedPath, why).isEmpty())
            return m_key.clear(), false;
    } else {
        // With no sealed file, when any sensitive key is in the INI file, that file is synced and
        // copied to ".plain.bak" before those keys are removed below.
        bool plainValues = false;
        for (const QString& key : sensitiveKeys())
            plainValues = plainValues || m_ini->contains(key);
        if (plainValues) {
            m_ini->sync();
            (void)copyToBackup(iniPath(), QStringLiteral(".plain.bak"));
        }
    }

    // Reached also after an unreadable sealed file was moved aside, creating a new sealed file
    // from the record's current values. Sealing comes before the INI keys are removed, so a failed
    // seal leaves the plain values in place and no key held.
    if (!sealSensitive(record))
        return m_key.clear(), false;
    record.sensitiveLocked = false;
    removeSensitiveKeys();
    m_ini->sync();
    hardenFile(iniPath());
    return true;
}

bool SettingsStore::lockSensitive(Settings& record) {
    m_key.clear();
    // Without a sealed file the record stays unlocked and returns false, since its values are
    // still in the INI file.
    if (!hasSealedSettings())
        return false;
    record.sensitiveLocked = true;
    return true;
}
