#include "platform/data_locations.h"
#include "platform/file_ops.h"
#include "platform/process_hardening.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

// Older builds kept settings in the platform's native settings store (on Linux the file
// ~/.config/Ruvo/RuvoBrowser.conf) and sometimes created folders named after that store's location. Both are folded
// into today's INI file and data root, then removed.

namespace {

const QString kOrganisation = QStringLiteral("Ruvo");
const QString kApplication = QStringLiteral("RuvoBrowser");

bool migrateNativeValues(QSettings& native, QSettings& ini) {
    if (native.allKeys().isEmpty())
        return true;
    const bool iniExisted = pathExists(ini.fileName());
    if (!iniExisted) {
        const QStringList keys = native.allKeys();
        for (const QString& key : keys)
            ini.setValue(key, native.value(key));
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return false;
        hardenFile(ini.fileName());
    }
    native.clear();
    native.sync();
    return true;
}

// The native store is gone once it holds nothing: remove its file, as long as the organisation-wide store holds no
// values of its own either.
void removeEmptyNativeStore(QSettings& native) {
    if (!native.allKeys().isEmpty())
        return;
    QSettings organisation(QSettings::NativeFormat, QSettings::UserScope, kOrganisation);
    if (!organisation.allKeys().isEmpty())
        return;
    const QString file = native.fileName();
    if (pathExists(file) && !isLink(file))
        QFile::remove(file);
}

void removeEmptyFoldersUpwards(const QString& start) {
    QString current = QDir::cleanPath(start);
    for (int removed = 0; removed < 4; ++removed) {
        QDir dir(current);
        if (!dir.exists() || !dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            return;
        const QString name = QFileInfo(current).fileName();
        const QString parent = QFileInfo(current).absolutePath();
        if (name.isEmpty() || parent == current || !QDir(parent).rmdir(name))
            return;
        current = parent;
    }
}

void foldStrayFolder(const QString& stray, const QString& root) {
    if (!QFileInfo(stray).isDir() || isLink(stray))
        return;
    const QString rootCanonical = QFileInfo(root).canonicalFilePath();
    if (!rootCanonical.isEmpty() && QFileInfo(stray).canonicalFilePath() == rootCanonical)
        return;
    (void)makePrivateFolder(root);
    const QStringList entries =
        QDir(stray).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : entries) {
        const QString target = root + QLatin1Char('/') + name;
        if (!pathExists(target))
            QDir().rename(stray + QLatin1Char('/') + name, target);
    }
    removeEmptyFoldersUpwards(stray);
}

} // namespace

void migrateLegacyStorage() {
    QSettings native(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
    QSettings ini(QSettings::IniFormat, QSettings::UserScope, kOrganisation, kApplication);

    QStringList strays = {QFileInfo(native.fileName()).absolutePath() + QStringLiteral("/RuvoBrowser"),
                          QStringLiteral("C:/HKEY_CURRENT_USER/Software/Ruvo/RuvoBrowser")};
    strays.removeDuplicates();

    if (!migrateNativeValues(native, ini))
        return;
    removeEmptyNativeStore(native);

    const QString root = dataRoot();
    for (const QString& stray : std::as_const(strays))
        foldStrayFolder(stray, root);
}
