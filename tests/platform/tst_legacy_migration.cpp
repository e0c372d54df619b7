#include "platform/data_locations.h"
#include "platform/file_ops.h"
#include "platform/process_hardening.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Older builds kept their settings in the native store (~/.config/Ruvo/RuvoBrowser.conf) and could leave folders
// named after that store's location behind; the migration folds both into today's INI file and data root.
class TestLegacyMigration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void nativeValuesMoveIntoNewIni();
    void nativeValuesAreDroppedWhenIniExists();
    void strayFolderKeepsNamesTakenInDataRoot();
    void emptiedStrayFoldersAreRemovedUpwards();

private:
    static QSettings native() {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Ruvo", "RuvoBrowser");
    }
    static QSettings ini() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Ruvo", "RuvoBrowser"); }
    QTemporaryDir m_cwd;
};

void TestLegacyMigration::init() {
    QFile::remove(native().fileName());
    QFile::remove(ini().fileName());
    QVERIFY(m_cwd.isValid());
    QVERIFY(QDir::setCurrent(m_cwd.path()));
}

void TestLegacyMigration::nativeValuesMoveIntoNewIni() {
    {
        QSettings old = native();
        old.setValue("theme", "light");
        old.setValue("autoLockMinutes", 30);
        old.sync();
    }
    QVERIFY(QFile::exists(native().fileName()));
    migrateLegacyStorage();
    QCOMPARE(ini().value("theme").toString(), QString("light"));
    QCOMPARE(ini().value("autoLockMinutes").toInt(), 30);
    QVERIFY(!QFile::exists(native().fileName()));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(ini().fileName()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
}

void TestLegacyMigration::nativeValuesAreDroppedWhenIniExists() {
    {
        QSettings current = ini();
        current.setValue("theme", "system");
        current.sync();
        QSettings old = native();
        old.setValue("theme", "light");
        old.setValue("filterExtra", "tracker.example");
        old.sync();
    }
    migrateLegacyStorage();
    QCOMPARE(ini().value("theme").toString(), QString("system"));
    QVERIFY(!ini().contains("filterExtra"));
    QVERIFY(!QFile::exists(native().fileName()));
}

void TestLegacyMigration::strayFolderKeepsNamesTakenInDataRoot() {
    const QString stray = m_cwd.filePath("C:/HKEY_CURRENT_USER/Software/Ruvo/RuvoBrowser");
    QVERIFY(QDir().mkpath(stray + "/profile"));
    QFile a(stray + "/vault.bin"), b(stray + "/settings.bin");
    QVERIFY(a.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly));
    a.write("stray vault");
    b.write("stray settings");
    a.close();
    b.close();
    QVERIFY(writePrivateFile(dataRoot() + "/settings.bin", "current settings"));

    migrateLegacyStorage();
    QCOMPARE(readFileBytes(dataRoot() + "/vault.bin"), QByteArray("stray vault"));
    QVERIFY(QFileInfo(dataRoot() + "/profile").isDir());
    QCOMPARE(readFileBytes(dataRoot() + "/settings.bin"), QByteArray("current settings"));
    QCOMPARE(readFileBytes(stray + "/settings.bin"), QByteArray("stray settings"));
    QVERIFY(QFileInfo(stray).isDir());
    QVERIFY(QFile::remove(dataRoot() + "/vault.bin"));
    QVERIFY(QFile::remove(dataRoot() + "/settings.bin"));
    QVERIFY(QDir().rmdir(dataRoot() + "/profile"));
}

void TestLegacyMigration::emptiedStrayFoldersAreRemovedUpwards() {
    const QString stray = m_cwd.filePath("C:/HKEY_CURRENT_USER/Software/Ruvo/RuvoBrowser");
    QVERIFY(QDir().mkpath(stray));
    QFile f(stray + "/.hidden-cache");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    migrateLegacyStorage();
    QVERIFY(QFile::exists(dataRoot() + "/.hidden-cache"));
    // RuvoBrowser, Ruvo, Software and HKEY_CURRENT_USER go; the walk stops after four folders.
    QVERIFY(!QFileInfo::exists(m_cwd.filePath("C:/HKEY_CURRENT_USER")));
    QVERIFY(QFileInfo(m_cwd.filePath("C:")).isDir());
}

QTEST_GUILESS_MAIN(TestLegacyMigration)
#include "tst_legacy_migration.moc"
