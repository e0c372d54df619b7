/*
 * Runs the extensions of one profile. The constructor loads every extension folder below the
 * profile's storage path, and each extension that loads gets an isolated world, a random token, a
 * storage file and a list of scripts built from its manifest. Enabling inserts that list into the
 * profile's script collection; disabling removes it and has the bridge drop its waiting calls.
 * Installs copy the source into a staging folder and rename it into place, and uninstalls delete
 * the folder and shred the data folder. Finished-signals are posted through the event loop, so
 * they arrive after the call or constructor has returned.
 */
#include "extensions/local_extension_host.h"

#include "extensions/extension_bridge.h"
#include "extensions/hosted_extension.h"
#include "i18n/ui_text.h"
#include "platform/file_ops.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlScheme>

#include <algorithm>

namespace {

// World ids of the engine's own use and of the browser's scripts lie below these. Every world a page has used
// costs a script context on each later navigation of that frame, so style sheets, which carry no secret and no
// extension code, share one world; each extension's code has a world of its own.
constexpr quint32 kStyleWorld = 63;
// m_nextWorld starts here and load() takes the next number only for an extension that loaded, so
// worlds are not handed out twice while the host lives.
constexpr quint32 kFirstExtensionWorld = 64;
// Staging folders carry this prefix; the constructor deletes any it finds instead of loading them.
constexpr char kInstallTemplate[] = ".install-";

// Read from the resources once and kept; an unreadable resource gives an empty string for every
// later call.
QString apiSource() {
    static const QString source = [] {
        QFile file(QStringLiteral(":/extensions/extension_api.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return source;
}

// ManifestProblem::None maps to an empty string, the same as an ExtensionInfo::error with no
// problem.
QString problemText(ManifestProblem problem, const QString& detail) {
    switch (problem) {
    case ManifestProblem::Unreadable:
        return uiText("ext.load.manifest");
    case ManifestProblem::Invalid:
        return uiText("ext.load.invalid");
    case ManifestProblem::File:
        return uiText("ext.load.file").arg(detail);
    case ManifestProblem::None:
        break;
    }
    return {};
}

// Globs and patterns go into the engine's script header one per line; a line break would end the header early.
bool fitsOneLine(const QString& text) {
    // The class covers newline and carriage return as well as other control bytes; an empty glob
    // is refused too, so it never turns into an empty header line.
    static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
    return !text.isEmpty() && !text.contains(control);
}

QString scriptHeader(const ContentScriptGroup& group) {
    // No @name: the engine would take it over as the script's name.
    QString header = QStringLiteral("// ==UserScript==\n");
    for (const QString& pattern : group.matches)
        header += QStringLiteral("// @match ") + pattern + QLatin1Char('\n');
    for (const QString& glob : group.includeGlobs) {
        if (fitsOneLine(glob))
            header += QStringLiteral("// @include ") + glob + QLatin1Char('\n');
    }
    QStringList excluded = group.excludeGlobs;
    for (const QString& pattern : group.excludeMatches)
        excluded += exclusionGlobs(pattern);
    for (const QString& glob : std::as_const(excluded)) {
        if (fitsOneLine(glob))
            header += QStringLiteral("// @exclude ") + glob + QLatin1Char('\n');
    }
    return header + QStringLiteral("// ==/UserScript==\n");
}

// document_idle, and any value not listed, runs Deferred.
QWebEngineScript::InjectionPoint injectionPoint(ContentScriptGroup::RunAt runAt) {
    switch (runAt) {
    case ContentScriptGroup::RunAt::DocumentStart:
        return QWebEngineScript::DocumentCreation;
    case ContentScriptGroup::RunAt::DocumentEnd:
        return QWebEngineScript::DocumentReady;
    case ContentScriptGroup::RunAt::DocumentIdle:
        break;
    }
    return QWebEngineScript::Deferred;
}

QWebEngineScript makeScript(const QString& name, quint32 world, QWebEngineScript::InjectionPoint point, bool subFrames,
                            const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setWorldId(world);
    script.setInjectionPoint(point);
    script.setRunsOnSubFrames(subFrames);
    script.setSourceCode(source);
    return script;
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString jsonText(const QJsonValue& value) {
    // Wrapping the value in an array lets a bare value be written, and mid/chopped take the
    // brackets off: the string a becomes ["a"] and then "a", a quoted JavaScript literal.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

bool copyFile(const QString& from, const QString& to) {
    QFile in(from);
    QFile out(to);
    // NewOnly makes the copy fail if the target exists, and the new file is readable and writable
    // by its owner only.
    if (!in.open(QIODevice::ReadOnly) ||
        !out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        return false;
    char buffer[64 * 1024];
    for (qint64 n; (n = in.read(buffer, sizeof buffer)) > 0;) {
        if (out.write(buffer, n) != n)
            return false;
    }
    // atEnd() tells a read error, where read() also returns a value of 0 or less, apart from the
    // real end of the file.
    return in.atEnd() && out.flush();
}

// Regular files and folders only: links are never followed or copied, and hidden entries (version control,
// desktop litter) stay behind.
bool copyFolder(const QString& from, const QString& to) {
    if (!makePrivateFolder(to))
        return false;
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        const QString target = to + QLatin1Char('/') + entry.fileName();
        // Entries that are neither folders nor regular files are skipped. The first failure stops
        // the copy; what was copied so far stays inside the staging folder.
        if (entry.isDir() ? !copyFolder(entry.filePath(), target)
                          : entry.isFile() && !copyFile(entry.filePath(), target))
            return false;
    }
    return true;
}

// Storage may hold what the user typed into an extension: it is overwritten before the folder goes.
void removeDataFolder(const QString& folder) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Links are left alone, so shredding never reaches a file outside the data folder.
        if (!isLink(path))
            (void)shredFile(path);
    }
    QDir(folder).removeRecursively();
}

} // namespace

void registerExtensionScheme() {
    QWebEngineUrlScheme scheme(kExtensionScheme);
    // Host syntax makes the extension id the host part of each address, which the bridge uses to
    // pick the extension.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Content scripts call their extension from inside web pages: the host decides who may read what, not the
    // page's origin or its content security policy.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                    QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

LocalExtensionHost::LocalExtensionHost(QWebEngineProfile* profile, QObject* parent)
    : ExtensionHost(parent), m_profile(profile),
      m_installPath(profile->persistentStoragePath() + QStringLiteral("/extensions")),
      m_dataRoot(profile->persistentStoragePath() + QStringLiteral("/extension-data")),
      m_nextWorld(kFirstExtensionWorld) {
    (void)makePrivateFolder(m_installPath);
    // The bridge sees only enabled extensions, so a disabled or failed extension's files and calls
    // are served by no one.
    m_bridge = new ExtensionBridge(
        [this](const QString& id) {
            HostedExtension* extension = find(id);
            return extension && extension->info.isEnabled ? extension : nullptr;
        },
        this);
    profile->installUrlSchemeHandler(kExtensionScheme, m_bridge);
    connect(m_bridge, &ExtensionBridge::openUrlRequested, this, &ExtensionHost::openUrlRequested);

    // Folders that are links are skipped. Only names that are extension ids are loaded; other
    // folders stay on disk without a record.
    const QFileInfoList folders = QDir(m_installPath).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& folder : folders) {
        if (folder.isSymLink())
            continue;
        if (folder.fileName().startsWith(QLatin1String(kInstallTemplate)))
            QDir(folder.filePath()).removeRecursively(); // an install that did not finish
        else if (isExtensionId(folder.fileName()))
            m_extensions.push_back(load(folder.filePath(), folder.fileName()));
    }
    sortByName();
    // Posted so that listeners connected after the constructor returns still receive loadFinished
    // for each extension.
    QTimer::singleShot(0, this, [this] {
        for (const auto& extension : m_extensions)
            Q_EMIT loadFinished(extension->info);
    });
}

LocalExtensionHost::~LocalExtensionHost() = default;

QString LocalExtensionHost::dataPath(const QString& id) const {
    return m_dataRoot + QLatin1Char('/') + id;
}

QList<ExtensionInfo> LocalExtensionHost::extensions() const {
    QList<ExtensionInfo> list;
    for (const auto& extension : m_extensions)
        list << extension->info;
    return list;
}

HostedExtension* LocalExtensionHost::find(const QString& id) const {
    for (const auto& extension : m_extensions) {
        if (extension->info.id == id)
            return extension.get();
    }
    return nullptr;
}

void LocalExtensionHost::sortByName() {
    std::stable_sort(m_extensions.begin(), m_extensions.end(), [](const auto& a, const auto& b) {
        // Case-insensitive by name, with ties broken by id, so "Notes" and "notes" always come out
        // in one order.
        const int byName = a->info.name.compare(b->info.name, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a->info.id < b->info.id;
    });
}

// Always returns a record. When the manifest fails, error is set, isLoaded stays false and the
// record has no world, token, storage or scripts.
std::unique_ptr<HostedExtension> LocalExtensionHost::load(const QString& folder, const QString& id) {
    auto extension = std::make_unique<HostedExtension>();
    ExtensionInfo& info = extension->info;
    info.id = id;
    info.path = folder;
    info.isInstalled = true;
    LocaleMessages messages;
    QString detail;
    const ManifestProblem problem = loadManifest(folder, uiLanguage(), extension->manifest, messages, detail);
    info.name = extension->manifest.name;
    info.description = extension->manifest.description;
    if (problem != ManifestProblem::None) {
        info.error = problemText(problem, detail);
        return extension;
    }
    info.isLoaded = true;
    info.unsupported = extension->manifest.unsupported;
    if (!extension->manifest.popup.isEmpty())
        info.actionPopupUrl = QUrl(QLatin1String(kExtensionScheme) + QStringLiteral("://") + id + QLatin1Char('/') +
                                   extension->manifest.popup);
    extension->world = m_nextWorld++;
    // 32 random bytes, filled as 8 quint32 values, become a 64-character hex token.
    QByteArray secret(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(secret.data()), secret.size() / 4);
    extension->token = secret.toHex();
    // The storage object only notes the path; the file is read on first use.
    extension->storage = std::make_unique<ExtensionStorage>(dataPath(id) + QStringLiteral("/storage.json"));

    QJsonObject table;
    for (auto it = messages.cbegin(); it != messages.cend(); ++it)
        table.insert(it.key(), it.value());
    QJsonObject config{{QStringLiteral("id"), id},
                       {QStringLiteral("locale"), uiLanguage()},
                       {QStringLiteral("messages"), table},
                       {QStringLiteral("manifest"), extension->manifest.raw},
                       {QStringLiteral("quota"), double(kStorageQuotaBytes)}};
    // The page API is built before the token is added to config, so the script for the extension's
    // own pages never contains the token; only the content-script API does.
    const QString pageApi = apiSource() + QLatin1Char('(') + jsonText(config) + QStringLiteral(");\n");
    config.insert(QStringLiteral("token"), QString::fromLatin1(extension->token));
    const QString contentApi = apiSource() + QLatin1Char('(') + jsonText(config) + QStringLiteral(");\n");
    buildScripts(*extension, contentApi);

    // Its own pages, wherever they open (popup or tab), get the functions in their main world.
    const QString pageHeader = QStringLiteral("// ==UserScript==\n// @include %1://%2/*\n// ==/UserScript==\n")
                                   .arg(QLatin1String(kExtensionScheme), id);
    // Runs in the main world of every frame whose address is below this extension's own origin.
    extension->scripts << makeScript(QStringLiteral("ruvo-extension/%1/page").arg(id), QWebEngineScript::MainWorld,
                                     QWebEngineScript::DocumentCreation, true, pageHeader + pageApi);
    return extension;
}

// Scripts are named by extension id and the group's place in the manifest, so each group's scripts
// have names of their own.
void LocalExtensionHost::buildScripts(HostedExtension& extension, const QString& api) {
    const QString& id = extension.info.id;
    int n = 0;
    for (const ContentScriptGroup& group : std::as_const(extension.manifest.contentScripts)) {
        const QString header = scriptHeader(group);
        const QString prefix = QStringLiteral("ruvo-extension/%1/%2").arg(id).arg(n++);
        if (!group.css.isEmpty()) {
            QString css;
            // The CSS files of a group are joined in order; a file that cannot be read adds an
            // empty string.
            for (const QString& file : group.css)
                css += readText(extension.info.path + QLatin1Char('/') + file) + QLatin1Char('\n');
            // Constructed style sheets are outside the page's style-src policy; the element is the fallback.
            const QString source =
                QStringLiteral("(function (css) { try { const sheet = new CSSStyleSheet(); sheet.replaceSync(css); "
                               "document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]); } catch "
                               "(e) { const style = document.createElement('style'); style.textContent = css; "
                               "(document.head || document.documentElement || document).appendChild(style); } })(%1);")
                    .arg(jsonText(css));
            // Style scripts run at document creation in the shared style world, whatever run_at
            // says.
            extension.scripts << makeScript(prefix + QStringLiteral("/css"), kStyleWorld,
                                            QWebEngineScript::DocumentCreation, group.allFrames, header + source);
        }
        // A group with only style sheets ends here and gets no API script.
        if (group.js.isEmpty())
            continue;
        const QWebEngineScript::InjectionPoint point = injectionPoint(group.runAt);
        // The functions go first, then the files, one script each and in order, so that each keeps its own
        // "use strict".
        extension.scripts << makeScript(prefix + QStringLiteral("/api"), extension.world, point, group.allFrames,
                                        header + api);
        int f = 0;
        for (const QString& file : group.js)
            extension.scripts << makeScript(prefix + QStringLiteral("/js%1").arg(f++), extension.world, point,
                                            group.allFrames,
                                            header + readText(extension.info.path + QLatin1Char('/') + file));
    }
}

void LocalExtensionHost::setExtensionEnabled(const QString& id, bool enabled) {
    HostedExtension* extension = find(id);
    // Stops for an unknown or unloaded extension and when the state would not change, so scripts
    // are never inserted or removed twice.
    if (!extension || !extension->info.isLoaded || extension->info.isEnabled == enabled)
        return;
    if (enabled && !extension->info.unsupported.isEmpty())
        return;
    extension->info.isEnabled = enabled;
    // The bridge drops waiting calls before the scripts are removed.
    if (!enabled)
        m_bridge->forget(id);
    // Without a profile only the flag changes.
    if (!m_profile)
        return;
    QWebEngineScriptCollection* scripts = m_profile->scripts();
    for (const QWebEngineScript& script : std::as_const(extension->scripts)) {
        if (enabled)
            scripts->insert(script);
        else
            scripts->remove(script);
    }
}

void LocalExtensionHost::installExtension(const QString& folder) {
    const QString source = QFileInfo(folder).absoluteFilePath();
    ExtensionInfo result;
    result.name = QFileInfo(source).fileName();
    // Every path below ends here, so installFinished arrives exactly once and never before
    // installExtension returns.
    auto finish = [this, source](const ExtensionInfo& info) {
        QTimer::singleShot(0, this, [this, info, source] { Q_EMIT installFinished(info, source); });
    };

    ExtensionManifest manifest;
    LocaleMessages messages;
    QString detail;
    const ManifestProblem problem = loadManifest(source, uiLanguage(), manifest, messages, detail);
    if (problem != ManifestProblem::None) {
        result.error = problemText(problem, detail);
        finish(result);
        return;
    }
    result.name = manifest.name;
    // Without a manifest key the id comes from the canonical path, so installing the same folder
    // twice gives the same id and is refused.
    const QString id = manifest.key.isEmpty() ? extensionIdFromPath(QFileInfo(source).canonicalFilePath())
                                              : extensionIdFromKey(manifest.key);
    const QString target = m_installPath + QLatin1Char('/') + id;
    // An id that is taken stays with the extension that has it, together with its data.
    if (find(id) || pathExists(target)) {
        result.error = uiText("ext.err.exists").arg(manifest.name);
        finish(result);
        return;
    }
    // The staging folder lies inside the install folder, so the final rename stays within one
    // folder. Copying into its subfolder x lets the rename move the copy out; on every other path,
    // the staging folder removes itself and any partial copy when it goes out of scope.
    QTemporaryDir staging(m_installPath + QLatin1Char('/') + QLatin1String(kInstallTemplate) +
                          QStringLiteral("XXXXXX"));
    if (!staging.isValid() || !copyFolder(source, staging.path() + QStringLiteral("/x")) ||
        !QDir().rename(staging.path() + QStringLiteral("/x"), target)) {
        result.error = uiText("ext.err.write");
        finish(result);
        return;
    }
    std::unique_ptr<HostedExtension> extension = load(target, id);
    // The copy is loaded again, and a copy that does not load is deleted along with its folder.
    if (!extension->info.isLoaded) {
        result.error = extension->info.error;
        QDir(target).removeRecursively();
        finish(result);
        return;
    }
    // A new extension starts disabled; its scripts go in only when setExtensionEnabled is called.
    result = extension->info;
    m_extensions.push_back(std::move(extension));
    sortByName();
    finish(result);
}

void LocalExtensionHost::uninstallExtension(const QString& id) {
    const auto it = std::find_if(m_extensions.begin(), m_extensions.end(),
                                 [&id](const auto& extension) { return extension->info.id == id; });
    if (it == m_extensions.end())
        return;
    // Disabling first takes the scripts out of the profile and ends the bridge's waiting calls.
    // The info is copied before the record is erased, because it is needed for the signal.
    setExtensionEnabled(id, false);
    ExtensionInfo info = (*it)->info;
    m_extensions.erase(it);
    QDir(info.path).removeRecursively();
    // The extension's files are simply deleted, while its data folder is shredded first.
    removeDataFolder(dataPath(id));
    info.isInstalled = false;
    info.isLoaded = false;
    QTimer::singleShot(0, this, [this, info] { Q_EMIT uninstallFinished(info); });
}

void LocalExtensionHost::attachPopup(QWebEnginePage* popup, QWebEnginePage* tab) {
    m_bridge->attachPopup(popup, tab);
}
