#include "platform/data_locations.h"
#include "platform/file_ops.h"
#include "platform/process_hardening.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Older builds kept their settings in the native store (~/.config/Ruvo/RuvoBrowser.conf); the migration folds its
// values into today's INI file. Folders named after the Windows registry location are no business of it here.
class TestLegacyMigration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void nativeValuesMoveIntoNewIni();
    void nativeValuesAreDroppedWhenIniExists();
    void registryNamedFolderInWorkingFolderIsLeftAlone();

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

// On Linux "C:/HKEY_CURRENT_USER/Software/Ruvo/RuvoBrowser" is relative: starting the browser from a folder that
// holds such a path must not pull its files into the private data root.
void TestLegacyMigration::registryNamedFolderInWorkingFolderIsLeftAlone() {
    const QString stray = m_cwd.filePath("C:/HKEY_CURRENT_USER/Software/Ruvo/RuvoBrowser");
    QVERIFY(QDir().mkpath(stray + "/profile"));
    QVERIFY(writePrivateFile(stray + "/vault.bin", "someone else's vault"));

    migrateLegacyStorage();
    QVERIFY(!QFileInfo::exists(dataRoot() + "/vault.bin"));
    QVERIFY(!QFileInfo::exists(dataRoot() + "/profile"));
    QCOMPARE(readFileBytes(stray + "/vault.bin"), QByteArray("someone else's vault"));
    QVERIFY(QFileInfo(stray + "/profile").isDir());
}

QTEST_GUILESS_MAIN(TestLegacyMigration)
#include "tst_legacy_migration.moc"
