#include "platform/data_locations.h"

#include "platform/file_ops.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// One per process, made on first need and removed with its contents when the process ends.
struct FallbackRuntime {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/ruvo-browser-XXXXXX")};
};
Q_GLOBAL_STATIC(FallbackRuntime, fallbackRuntime)

} // namespace

QString iniFilePath() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ruvo"), QStringLiteral("RuvoBrowser"))
        .fileName();
}

QString dataRoot() {
    return QFileInfo(iniFilePath()).absolutePath() + QStringLiteral("/RuvoBrowser");
}

QString runtimeFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = base + QStringLiteral("/Ruvo/RuvoBrowser/runtime");
    if (makePrivateFolder(folder)) {
        // Older versions made the two folders above it readable by everyone.
        hardenFolder(base + QStringLiteral("/Ruvo"));
        hardenFolder(base + QStringLiteral("/Ruvo/RuvoBrowser"));
        return folder;
    }
    const QTemporaryDir& fallback = fallbackRuntime()->dir;
    if (!fallback.isValid())
        return {};
    if (QFileInfo(fallback.path()).isDir())
        (void)restrictToOwner(fallback.path());
    return fallback.path();
}
