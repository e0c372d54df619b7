/*
 * Tests SettingsStore, which splits a Settings value between a plain INI file and a sealed
 * settings.bin in a RuvoBrowser subdirectory. load fills defaults and normalises stored values.
 * Once unlockSensitive gets a vault key, the values named by SettingsStore::sensitiveKeys live
 * only in the sealed file, and lockSensitive drops key and values again. store() builds a new
 * SettingsStore on the same two paths each call, so making another one stands for a restart.
 * writeIni and ini() set up and inspect the INI file directly through QSettings.
 */
#include "crypto/seal.h"
#include "platform/file_ops.h"
#include "storage/settings.h"
#include "web/search.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

// Different fill characters give different keys, which the tests use to stand for different
// vaults.
void setKey(SecureBuffer& key, char fill) {
    const QByteArray bytes(32, fill);
    QVERIFY(key.assign(bytes.constData(), 32));
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void defaults();
    void loadNormalises_data();
    void loadNormalises();
    void roundTripAndRetiredKeys();
    void sealingLifeCycle();
    void unreadableSealedFileIsMovedAside();
    void oversizedSealedFileIsMovedAsideUnread();
    void staleTemporaryIsShredded();
    void lockedStoreWritesNothingSensitive();

private:
    std::unique_ptr<SettingsStore> store() {
        return std::make_unique<SettingsStore>(m_dir->filePath("RuvoBrowser.ini"),
                                               m_dir->filePath("RuvoBrowser/settings.bin"));
    }
    // QSettings writes its values out when ini goes out of scope, so they are on disk before the
    // test builds a store.
    void writeIni(const QVariantMap& values) {
        QSettings ini(m_dir->filePath("RuvoBrowser.ini"), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ini.setValue(it.key(), it.value());
    }
    QSettings ini() { return QSettings(m_dir->filePath("RuvoBrowser.ini"), QSettings::IniFormat); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSettingsStore::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSettingsStore::defaults() {
    Settings s;
    // Set beforehand to show that load overwrites fields with defaults even when no INI file
    // exists.
    s.filterExtra = "leftover";
    store()->load(s);
    QVERIFY(s.savePasswords && !s.bookmarksEnabled && s.showBookmarksOnHome && s.clearCookiesOnExit);
    QVERIFY(s.clearCacheOnExit && s.blockPopups && !s.keepLogins && s.autofillLogins && !s.httpsOnly);
    QVERIFY(s.ruvoFilter && s.ubolLists && !s.lowRamMode && !s.extensionsOn && s.lockBookmarks && s.lockOnSleep);
    QVERIFY(s.filterExtra.isEmpty() && s.filterAllow.isEmpty());
    QCOMPARE(s.searchTemplate, QString("https://duckduckgo.com/?q=%s"));
    QCOMPARE(s.searchEngine, QString("ddg"));
    QCOMPARE(s.downloadDir, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    QVERIFY(QFileInfo(s.downloadDir).isDir()); // created on load
    QCOMPARE(s.language, QString("system"));
    QCOMPARE(s.theme, QString("ruvo"));
    QCOMPARE(s.autoLockMinutes, 15);
    // No sealed file exists yet, so nothing is marked locked.
    QVERIFY(!s.sensitiveLocked);
}

void TestSettingsStore::loadNormalises_data() {
    // Each row stores one or two INI values and names the single loaded field whose value is
    // checked.
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
    // autoLockMinutes is clamped to the range 0 to 720, so 1000 reads as 720 and -5 as 0.
    QTest::newRow("auto-lock 1000 -> 720")
        << QVariantMap{{"autoLockMinutes", 1000}} << "autoLockMinutes" << QVariant(720);
    QTest::newRow("auto-lock -5 -> 0") << QVariantMap{{"autoLockMinutes", -5}} << "autoLockMinutes" << QVariant(0);
    QTest::newRow("auto-lock 720 stays") << QVariantMap{{"autoLockMinutes", 720}} << "autoLockMinutes" << QVariant(720);
    // Only the exact value "light" survives; other themes, including a different case of it, fall
    // back to "ruvo".
    QTest::newRow("theme dark -> ruvo") << QVariantMap{{"theme", "dark"}} << "theme" << QVariant("ruvo");
    QTest::newRow("theme Light -> ruvo") << QVariantMap{{"theme", "Light"}} << "theme" << QVariant("ruvo");
    QTest::newRow("theme light stays") << QVariantMap{{"theme", "light"}} << "theme" << QVariant("light");
    // With no engine stored, the engine is derived from the template; the startpage template gives
    // "startpage".
    QTest::newRow("engine missing, startpage template")
        << QVariantMap{{"searchTemplate", "https://www.startpage.com/do/search?q=%s"}} << "searchEngine"
        << QVariant("startpage");
    // Engine names are matched case-sensitively, and the template belongs to no known engine, so
    // the engine reads as "custom".
    QTest::newRow("engine DDG (wrong case), custom template")
        << QVariantMap{{"searchEngine", "DDG"}, {"searchTemplate", "https://search.example/?q=%s"}} << "searchEngine"
        << QVariant("custom");
    // keepLogins being true forces clearCookiesOnExit to false, whatever was stored.
    QTest::newRow("keepLogins forces cookies kept")
        << QVariantMap{{"keepLogins", true}, {"clearCookiesOnExit", true}} << "clearCookiesOnExit" << QVariant(false);
    QTest::newRow("empty download folder -> platform's")
        << QVariantMap{{"downloadDir", ""}} << "downloadDir"
        << QVariant(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

void TestSettingsStore::loadNormalises() {
    QFETCH(QVariantMap, stored);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    writeIni(stored);
    Settings s;
    store()->load(s);
    // Loaded fields are collected by name so that each data row can pick the one it checks.
    const QVariantMap loaded{{"autoLockMinutes", s.autoLockMinutes},
                             {"theme", s.theme},
                             {"searchEngine", s.searchEngine},
                             {"clearCookiesOnExit", s.clearCookiesOnExit},
                             {"downloadDir", s.downloadDir}};
    QCOMPARE(loaded.value(field), expected);
}

void TestSettingsStore::roundTripAndRetiredKeys() {
    // Keys no longer used are planted before saving; the check below expects save to remove all
    // three.
    writeIni({{"useTorForAnon", true}, {"torHost", "127.0.0.1"}, {"torPort", 9050}});
    Settings s = Settings::defaults();
    s.savePasswords = false;
    s.httpsOnly = true;
    s.filterExtra = "ads.example\ntracker.example";
    s.filterAllow = "good.example";
    s.searchEngine = "custom";
    s.searchTemplate = "https://search.example/?q=%s";
    // The download folder lies inside the temporary directory, and the store creates it, as
    // checked after loading.
    s.downloadDir = m_dir->filePath("dl");
    s.language = "de";
    s.theme = "light";
    s.lowRamMode = true;
    s.extensionsOn = true;
    s.enabledExtensions = {"abc", "def"};
    s.lockBookmarks = false;
    s.autoLockMinutes = 42;
    s.lockOnSleep = false;
    store()->save(s);

    Settings back;
    store()->load(back);
    QVERIFY(!back.savePasswords && back.httpsOnly && back.lowRamMode && back.extensionsOn);
    QVERIFY(!back.lockBookmarks && !back.lockOnSleep);
    QCOMPARE(back.filterExtra, s.filterExtra);
    QCOMPARE(back.filterAllow, s.filterAllow);
    QCOMPARE(back.searchEngine, s.searchEngine);
    QCOMPARE(back.searchTemplate, s.searchTemplate);
    QCOMPARE(back.downloadDir, s.downloadDir);
    QVERIFY(QFileInfo(s.downloadDir).isDir());
    QCOMPARE(back.language, s.language);
    QCOMPARE(back.theme, s.theme);
    QCOMPARE(back.enabledExtensions, s.enabledExtensions);
    QCOMPARE(back.autoLockMinutes, 42);
    QVERIFY(!ini().contains("useTorForAnon") && !ini().contains("torHost") && !ini().contains("torPort"));
    // Only owner read and write are set; the User flags report the same bits for the current user,
    // who owns the file.
    QCOMPARE(QFile::permissions(m_dir->filePath("RuvoBrowser.ini")),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// The first unlock moves the plain sensitive values into "settings.bin" and keeps a copy of the old INI file
// until the sealed file has opened once; after a restart they stay sealed until the next unlock.
void TestSettingsStore::sealingLifeCycle() {
    writeIni({{"filterExtra", "ads.example"}, {"searchEngine", "startpage"}, {"theme", "light"}});
    const QString iniPath = m_dir->filePath("RuvoBrowser.ini");
    const QString sealedPath = m_dir->filePath("RuvoBrowser/settings.bin");
    SecureBuffer key;
    setKey(key, 's');
    {
        auto first = store();
        Settings s;
        first->load(s);
        QCOMPARE(s.filterExtra, QString("ads.example"));
        // Unlocking with no sealed file seals the current sensitive values, removes them from the
        // INI file and keeps the old INI as .plain.bak.
        QVERIFY(first->unlockSensitive(key, s));
        QVERIFY(!s.sensitiveLocked);
        QVERIFY(QFile::exists(iniPath + ".plain.bak"));
        QVERIFY(QSettings(iniPath + ".plain.bak", QSettings::IniFormat).contains("filterExtra"));
        for (const QString& k : SettingsStore::sensitiveKeys())
            QVERIFY2(!ini().contains(k), qPrintable(k));
        QCOMPARE(ini().value("theme").toString(), QString("light"));

        QByteArray plain;
        // Opens the sealed file with the container label directly, independently of the store, to
        // check what was written.
        QVERIFY(openContainer(key, "ruvo/settings", readFileBytes(sealedPath), plain));
        QVERIFY(plain.contains("\"filterExtra\":\"ads.example\""));
        QVERIFY(!plain.contains('\n')); // compact JSON
    }
    const QByteArray sealedBefore = readFileBytes(sealedPath);
    {
        // Restart with the vault locked: defaults in memory, nothing written anywhere for the sensitive values.
        auto restarted = store();
        Settings s;
        restarted->load(s);
        QVERIFY(s.sensitiveLocked);
        QVERIFY(s.filterExtra.isEmpty());
        QCOMPARE(s.searchEngine, QString("ddg"));
        QCOMPARE(s.downloadDir, defaultDownloadDir());
        s.theme = "system";
        s.filterExtra = "typed while locked";
        // Saving while locked writes the non-sensitive theme but leaves the sealed file
        // byte-for-byte the same and puts no sensitive key in the INI file.
        restarted->save(s);
        QCOMPARE(readFileBytes(sealedPath), sealedBefore);
        QVERIFY(!ini().contains("filterExtra"));
        QCOMPARE(ini().value("theme").toString(), QString("system"));

        // Unlocking replaces the value typed while locked with the sealed one.
        QVERIFY(restarted->unlockSensitive(key, s));
        QCOMPARE(s.filterExtra, QString("ads.example"));
        QCOMPARE(s.searchEngine, QString("startpage"));
        QVERIFY(!QFile::exists(iniPath + ".plain.bak")); // shredded once the sealed file opened

        s.filterAllow = "good.example";
        restarted->save(s);
        // lockSensitive returns true because sealed values exist, and it drops the key.
        QVERIFY(restarted->lockSensitive(s));
        QVERIFY(s.sensitiveLocked);
        QVERIFY(!restarted->hasKey());
    }
    // The value saved while unlocked is in the sealed file and is read back after another restart.
    auto again = store();
    Settings s;
    again->load(s);
    QVERIFY(again->unlockSensitive(key, s));
    QCOMPARE(s.filterAllow, QString("good.example"));
}

void TestSettingsStore::unreadableSealedFileIsMovedAside() {
    const QString sealedPath = m_dir->filePath("RuvoBrowser/settings.bin");
    QVERIFY(writePrivateFile(sealedPath, "damaged beyond repair"));
    SecureBuffer key;
    setKey(key, 'k');
    auto s1 = store();
    Settings s;
    s1->load(s);
    // Any sealed file makes load report the sensitive values as locked, even one that cannot be
    // opened.
    QVERIFY(s.sensitiveLocked);
    s.filterExtra = "kept in memory";
    // Unlock still succeeds: the damaged file is moved aside and the values in memory are sealed
    // anew under the key.
    QVERIFY(s1->unlockSensitive(key, s));
    QCOMPARE(readFileBytes(sealedPath + ".unreadable.bak"), QByteArray("damaged beyond repair"));
    QByteArray plain;
    QVERIFY(openContainer(key, "ruvo/settings", readFileBytes(sealedPath), plain));
    QVERIFY(plain.contains("kept in memory"));

    // Another vault's key (an imported vault): the file is kept aside under the next free name.
    SecureBuffer other;
    setKey(other, 'o');
    // The current sealed file does not open with this key, so it is moved aside too; with
    // .unreadable.bak taken, it gets the suffix .1, and a new file is sealed under the other key.
    QVERIFY(s1->unlockSensitive(other, s));
    QVERIFY(QFile::exists(sealedPath + ".unreadable.bak.1"));
    QVERIFY(openContainer(other, "ruvo/settings", readFileBytes(sealedPath), plain));
}

void TestSettingsStore::oversizedSealedFileIsMovedAsideUnread() {
    const QString sealedPath = m_dir->filePath("RuvoBrowser/settings.bin");
    QVERIFY(writePrivateFile(sealedPath, "RUVS"));
    QFile sparse(sealedPath);
    // The size is checked before anything is read, so the padding past kMaxStoreFileBytes is never
    // loaded.
    QVERIFY(sparse.resize(kMaxStoreFileBytes + 1));
    SecureBuffer key;
    setKey(key, 'k');
    auto s1 = store();
    Settings s;
    s1->load(s);
    s.filterExtra = "kept in memory";
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings.bin is larger than 64 MiB.*; kept as "));
    QVERIFY(s1->unlockSensitive(key, s));
    // The oversized file is kept aside at full size, and the values in memory are sealed in its
    // place.
    QCOMPARE(QFileInfo(sealedPath + ".unreadable.bak").size(), kMaxStoreFileBytes + 1);
    QByteArray plain;
    QVERIFY(openContainer(key, "ruvo/settings", readFileBytes(sealedPath), plain));
    QVERIFY(plain.contains("kept in memory"));
}

void TestSettingsStore::staleTemporaryIsShredded() {
    const QString leftover = m_dir->filePath("RuvoBrowser/settings.bin.tmp-q1W2e3");
    QVERIFY(writePrivateFile(leftover, "sealed settings of an interrupted save"));
    // Backdating the leftover makes it look abandoned; constructing the store must remove it.
    const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(leftover).constData(), anHourAgo, 0), 0);
    auto s1 = store();
    QVERIFY(!QFile::exists(leftover));
}

void TestSettingsStore::lockedStoreWritesNothingSensitive() {
    SecureBuffer empty;
    auto s1 = store();
    Settings s;
    s1->load(s);
    QVERIFY(!s1->unlockSensitive(empty, s)); // an empty key is no key
    QVERIFY(!s1->hasKey());
    // With nothing sealed, lockSensitive returns false and leaves sensitiveLocked unset.
    QVERIFY(!s1->lockSensitive(s)); // nothing sealed yet
    QVERIFY(!s.sensitiveLocked);
    s.filterExtra = "plain until a vault exists";
    // Without a key, sensitive values are saved in the INI file, and no sealed file is created.
    s1->save(s);
    QCOMPARE(ini().value("filterExtra").toString(), s.filterExtra);
    QVERIFY(!s1->hasSealedSettings());
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
