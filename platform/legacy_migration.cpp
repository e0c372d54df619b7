#include "platform/file_ops.h"
#include "platform/process_hardening.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

// Older builds kept settings in the platform's native settings store (on Linux the file
// ~/.config/Ruvo/RuvoBrowser.conf); its values are folded into today's INI file and the store is removed.
//
// On Windows, older builds also left folders named after the registry location, which are moved into the data root.
// There is no such step here: the native store's folder + "/RuvoBrowser" is the data root itself on Linux, and the
// other stray name, "C:/HKEY_CURRENT_USER/Software/Ruvo/RuvoBrowser", is a relative path here that would pull files
// from whatever folder the browser was started in into the private profile.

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
        (void)makePrivateFolder(QFileInfo(ini.fileName()).absolutePath());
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

} // namespace

void migrateLegacyStorage() {
    QSettings native(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
    QSettings ini(QSettings::IniFormat, QSettings::UserScope, kOrganisation, kApplication);
    if (migrateNativeValues(native, ini))
        removeEmptyNativeStore(native);
}
