// The profile's extension operations: which of the host's extensions are the user's, which of them run (the
// settings' enabled list, applied by lockDown), how a folder, a ".zip" or a ".crx" becomes an install, and the
// signals the settings page and the window follow.

#include "web/browser_profile.h"

#include "extensions/package_reader.h"
#include "i18n/ui_text.h"
#include "platform/startup_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>

namespace {

// Extensions the engine itself brings live in its resources; they are never listed or touched.
bool isBuiltIn(const ExtensionInfo& extension, const QString& installPath) {
    // Paths are compared with forward slashes, whatever the platform writes.
    const QString path = QDir::fromNativeSeparators(extension.path);
    // An extension without a path counts as built in, so it is never listed.
    if (path.isEmpty())
        return true;
    // The install folder is checked first, so it wins even when it lies under a resources folder.
    if (isPathUnder(path, installPath))
        return false;
    // Built in means under the engine's data resources or under a resources folder next to the
    // program.
    return isPathUnder(path, QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/resources")) ||
           isPathUnder(path, QCoreApplication::applicationDirPath() + QStringLiteral("/resources"));
}

bool isUserExtension(const ExtensionInfo& extension, const QString& installPath) {
    // An extension counts as the user's when it lies in the install folder, or when it is marked
    // installed and is not built in.
    return isPathUnder(QDir::fromNativeSeparators(extension.path), installPath) ||
           (extension.isInstalled && !isBuiltIn(extension, installPath));
}

} // namespace

bool BrowserProfile::extensionsSupported() const {
    // Both engine support and a host are needed; most methods here return early or empty without
    // them.
    return supportsExtensions() && m_extensionHost;
}

void BrowserProfile::connectExtensionHost() {
    connect(m_extensionHost, &ExtensionHost::loadFinished, this, [this] {
        // The enabled list is applied before the change is announced, so listeners see the final
        // state.
        lockDown();
        Q_EMIT extensionsChanged();
    });
    connect(m_extensionHost, &ExtensionHost::installFinished, this, &BrowserProfile::onExtensionInstallFinished);
    connect(m_extensionHost, &ExtensionHost::unloadFinished, this, &BrowserProfile::extensionsChanged);
    connect(m_extensionHost, &ExtensionHost::uninstallFinished, this, &BrowserProfile::extensionsChanged);
}

QList<ExtensionInfo> BrowserProfile::userExtensions() const {
    QList<ExtensionInfo> list;
    if (!extensionsSupported())
        return list;
    const QString installPath = m_extensionHost->installPath();
    const QList<ExtensionInfo> all = m_extensionHost->extensions();
    for (const ExtensionInfo& extension : all) {
        if (isUserExtension(extension, installPath))
            list << extension;
    }
    return list;
}

QList<ExtensionInfo> BrowserProfile::activeExtensions() const {
    QList<ExtensionInfo> list;
    // With the global switch off the list is empty, even for extensions the host still has
    // enabled.
    if (!m_extensionsEnabled)
        return list;
    const QList<ExtensionInfo> user = userExtensions();
    for (const ExtensionInfo& extension : user) {
        if (extension.isLoaded && extension.isEnabled)
            list << extension;
    }
    return list;
}

QString BrowserProfile::extensionInstallPath() const {
    return extensionsSupported() ? m_extensionHost->installPath() : QString();
}

void BrowserProfile::installExtension(const QString& sourcePath) {
    if (!extensionsSupported())
        return;
    const QFileInfo source(sourcePath);
    auto fail = [this](const QString& name, const char* key) {
        Q_EMIT extensionInstallFinished(QString(), name, uiText(key));
    };
    // A folder is installed from where it is, and only with a manifest.json at its top.
    if (source.isDir()) {
        if (QFileInfo::exists(source.absoluteFilePath() + QStringLiteral("/manifest.json")))
            m_extensionHost->installExtension(source.absoluteFilePath());
        else
            fail(source.fileName(), "ext.err.manifest");
        return;
    }
    // The staging folder goes at once on every failure here (the object removes it), and after the host has
    // finished with it otherwise.
    QTemporaryDir staging(QDir::tempPath() + QLatin1Char('/') + stagingName(source.completeBaseName()) +
                          QStringLiteral("-XXXXXX"));
    // QTemporaryDir fills in the XXXXXX and creates the folder; when that fails, it is reported as
    // a write error.
    if (!staging.isValid()) {
        fail(source.fileName(), "ext.err.write");
        return;
    }
    const PackageResult result = extractPackage(source.absoluteFilePath(), staging.path());
    if (result != PackageResult::Extracted) {
        fail(source.fileName(), result == PackageResult::WriteFailed ? "ext.err.write" : "ext.err.archive");
        return;
    }
    const QString root = manifestRoot(staging.path());
    // An empty root is reported as a missing manifest.
    if (root.isEmpty()) {
        fail(source.fileName(), "ext.err.manifest");
        return;
    }
    // From here the folder must outlive this function; it is remembered so
    // onExtensionInstallFinished can delete it once the host is done.
    staging.setAutoRemove(false);
    m_pendingStagingDirs << staging.path();
    m_extensionHost->installExtension(root);
}

void BrowserProfile::onExtensionInstallFinished(const ExtensionInfo& extension, const QString& sourceFolder) {
    for (qsizetype i = 0; i < m_pendingStagingDirs.size(); ++i) {
        // Only the first staging folder that holds the installed source is removed; a folder
        // installed in place matches none and is left alone.
        if (isPathUnder(sourceFolder, m_pendingStagingDirs.at(i))) {
            QDir(m_pendingStagingDirs.takeAt(i)).removeRecursively();
            break;
        }
    }
    // lockDown runs before the signals, so a new extension whose id is not yet in the enabled list
    // is switched off if the host enabled it.
    lockDown();
    Q_EMIT extensionInstallFinished(extension.id, extension.name, extension.error);
    Q_EMIT extensionsChanged();
}

void BrowserProfile::uninstallExtension(const QString& id) {
    if (!extensionsSupported())
        return;
    const QList<ExtensionInfo> user = userExtensions();
    // Only the user's extensions can be removed; an unknown or built-in id is ignored without a
    // signal.
    for (const ExtensionInfo& extension : user) {
        if (extension.id == id) {
            m_extensionHost->uninstallExtension(id);
            return;
        }
    }
}

void BrowserProfile::lockDown() {
    if (!extensionsSupported()) {
        startupLog(QStringLiteral("lockDown skipped"));
        return;
    }
    bool changed = false;
    const QList<ExtensionInfo> user = userExtensions();
    for (const ExtensionInfo& extension : user) {
        // Extensions that are not loaded are left as they are.
        if (!extension.isLoaded)
            continue;
        // One that needs what the host does not offer stays off whatever the settings say.
        const bool wanted =
            m_extensionsEnabled && m_enabledExtensionIds.contains(extension.id) && extension.unsupported.isEmpty();
        // The host is called only where its state differs, and extensionStateChanged is sent only
        // when at least one call was made.
        if (wanted != extension.isEnabled) {
            m_extensionHost->setExtensionEnabled(extension.id, wanted);
            changed = true;
        }
    }
    if (changed)
        Q_EMIT extensionStateChanged();
}
