#include "platform/data_locations.h"

#include "platform/file_ops.h"

#include <QDir>
#include <QFile>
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

// "$XDG_RUNTIME_DIR/ruvo-browser", or empty when the variable names no folder that is this user's alone: a folder
// that others may enter, or that another user owns, would hand them the socket and Tor's cookie.
QString sessionRuntimeFolder() {
    const QString base = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base) || !isOwnPrivateFolder(base))
        return {};
    return QDir::cleanPath(base) + QStringLiteral("/ruvo-browser");
}

} // namespace

QString iniFilePath() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ruvo"), QStringLiteral("RuvoBrowser"))
        .fileName();
}

QString dataRoot() {
    return QFileInfo(iniFilePath()).absolutePath() + QStringLiteral("/RuvoBrowser");
}

QString diskRuntimeFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Ruvo/RuvoBrowser/runtime");
}

QString runtimeFolderPath() {
    // The same choice runtimeFolder() makes, short of trying: a process that fell back to its temporary folder stays
    // there; a session folder that is there is used when it is a real folder, and one that is not yet there would be
    // made.
    if (fallbackRuntime.exists() && fallbackRuntime()->dir.isValid())
        return fallbackRuntime()->dir.path();
    const QString session = sessionRuntimeFolder();
    if (!session.isEmpty() && (!pathExists(session) || (!isLink(session) && QFileInfo(session).isDir())))
        return session;
    return diskRuntimeFolder();
}

QString runtimeFolder() {
    const QString session = sessionRuntimeFolder();
    if (!session.isEmpty() && makePrivateFolder(session))
        return session;
    const QString folder = diskRuntimeFolder();
    if (makePrivateFolder(folder)) {
        // Older versions made the two folders above it readable by everyone.
        const QString ruvoBrowser = QFileInfo(folder).absolutePath();
        hardenFolder(QFileInfo(ruvoBrowser).absolutePath());
        hardenFolder(ruvoBrowser);
        return folder;
    }
    const QTemporaryDir& fallback = fallbackRuntime()->dir;
    if (!fallback.isValid())
        return {};
    if (QFileInfo(fallback.path()).isDir())
        (void)restrictToOwner(fallback.path());
    return fallback.path();
}
