/*
 * Reads an extension folder into an ExtensionManifest: the manifest.json members, texts localised
 * from _locales, content-script groups whose patterns and files pass checks, and the permissions
 * and members this browser does not offer. loadManifest drives the work in a fixed order: it
 * parses the JSON, loads the locale messages so that name and description can be localised, checks
 * the version, name and version string, then records unsupported requests and content scripts, and
 * finally checks the popup file. Match patterns are normalised by usableMatchPattern before they
 * are stored. Ids come from a SHA-256 digest of a key or a path, with each hex digit written as a
 * letter a-p.
 */
#include "extensions/manifest.h"

#include "extensions/package_reader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <utility>

namespace {

// Permissions whose APIs exist here, in the part extensions use: storage, messaging and the active tab.
// "unlimitedStorage" is accepted; the storage cap still holds.
const QStringList kOfferedPermissions{QStringLiteral("storage"), QStringLiteral("activeTab"), QStringLiteral("tabs"),
                                      QStringLiteral("unlimitedStorage")};

// Manifest members that ask for something this browser does not run: background pages and workers, request
// rules, replaced browser pages and settings, and other browser surfaces.
const QStringList kUnofferedMembers{QStringLiteral("background"),
                                    QStringLiteral("chrome_settings_overrides"),
                                    QStringLiteral("chrome_url_overrides"),
                                    QStringLiteral("declarative_net_request"),
                                    QStringLiteral("devtools_page"),
                                    QStringLiteral("file_browser_handlers"),
                                    QStringLiteral("input_components"),
                                    QStringLiteral("nacl_modules"),
                                    QStringLiteral("omnibox"),
                                    QStringLiteral("side_panel"),
                                    QStringLiteral("tts_engine")};

// ok is false when the file cannot be opened, fails to parse or holds a top-level array; the
// object returned is then empty, so callers may iterate it without checking ok.
QJsonObject readJsonObject(const QString& path, bool* ok) {
    QFile file(path);
    *ok = false;
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    *ok = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

// A value that is not an array gives an empty list, and items that are not strings are dropped, so
// ["a", 1, "b"] gives ["a", "b"].
QStringList strings(const QJsonValue& value) {
    QStringList list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& item : array) {
        if (item.isString())
            list << item.toString();
    }
    return list;
}

bool isHostPermission(const QString& permission) {
    return permission == QLatin1String("<all_urls>") || permission.contains(QLatin1String("://"));
}

QString messagesFile(const QString& folder, const QString& locale) {
    return folder + QStringLiteral("/_locales/") + locale + QStringLiteral("/messages.json");
}

// Each entry is stored under its lower-cased name and replaces the same name from an earlier
// layer; an unreadable file leaves the messages unchanged. A $name$ without a matching placeholder
// stays as written. Example: "Hi $USER$" with placeholder "user" whose content is "$1" becomes "Hi
// $1", which is left for the caller.
void overlayMessages(LocaleMessages& messages, const QString& path) {
    bool ok = false;
    const QJsonObject table = readJsonObject(path, &ok);
    static const QRegularExpression named(QStringLiteral("\\$([A-Za-z0-9_@]+)\\$"));
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        QString text = entry.value(QLatin1String("message")).toString();
        QHash<QString, QString> placeholders;
        const QJsonObject given = entry.value(QLatin1String("placeholders")).toObject();
        for (auto p = given.begin(); p != given.end(); ++p)
            placeholders.insert(p.key().toLower(), p.value().toObject().value(QLatin1String("content")).toString());
        QString resolved;
        qsizetype last = 0;
        for (auto match = named.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            const QString name = m.captured(1).toLower();
            if (!placeholders.contains(name))
                continue;
            // Text skipped over for unknown names stays in this span, because last only advances
            // past replaced placeholders.
            resolved += QStringView(text).mid(last, m.capturedStart() - last);
            resolved += placeholders.value(name);
            last = m.capturedEnd();
        }
        resolved += QStringView(text).mid(last);
        messages.insert(it.key().toLower(), resolved);
    }
}

// A safe relative name of a regular file inside the folder, or empty.
QString existingFile(const QString& folder, const QString& name) {
    const QString safe = safeEntryName(name);
    if (safe.isEmpty())
        return {};
    const QFileInfo info(folder + QLatin1Char('/') + safe);
    // A symbolic link is refused even when it points to a regular file.
    return info.isFile() && !info.isSymLink() ? safe : QString();
}

// Any other value, including a missing run_at, gives DocumentIdle.
ContentScriptGroup::RunAt runAtOf(const QString& text) {
    if (text == QLatin1String("document_start"))
        return ContentScriptGroup::RunAt::DocumentStart;
    if (text == QLatin1String("document_end"))
        return ContentScriptGroup::RunAt::DocumentEnd;
    return ContentScriptGroup::RunAt::DocumentIdle;
}

QStringList usablePatterns(const QStringList& patterns) {
    QStringList usable;
    for (const QString& pattern : patterns) {
        const QString engineForm = usableMatchPattern(pattern);
        if (!engineForm.isEmpty() && !usable.contains(engineForm))
            usable << engineForm;
    }
    return usable;
}

// The first 16 digest bytes give 32 lower-case hex digits, each mapped 0-f to a-p; a byte 0x3f
// becomes "dp".
QString hexToLetters(const QByteArray& digest) {
    QString id;
    const QByteArray hex = digest.left(16).toHex();
    for (char c : hex)
        id += QChar(u'a' + (c <= '9' ? c - '0' : c - 'a' + 10));
    return id;
}

// Permissions given as strings come first, then object permissions, each reported once; members
// from kUnofferedMembers follow in that list's order.
void readUnoffered(const QJsonObject& raw, ExtensionManifest& manifest) {
    QStringList permissions = strings(raw.value(QLatin1String("permissions")));
    // Object permissions ({"fileSystem": [...]}) name an API by their only key.
    for (const QJsonValue& item : raw.value(QLatin1String("permissions")).toArray()) {
        // When an object has several keys, only the first in key order is taken.
        if (item.isObject() && !item.toObject().isEmpty())
            permissions << item.toObject().keys().first();
    }
    for (const QString& permission : permissions) {
        if (!isHostPermission(permission) && !kOfferedPermissions.contains(permission) &&
            !manifest.unsupported.contains(permission))
            manifest.unsupported << permission;
    }
    for (const QString& member : kUnofferedMembers) {
        if (raw.contains(member))
            manifest.unsupported << member;
    }
}

// Returns false at the first js or css name that is missing or unsafe, with detail set to that
// name as written; groups added before it stay in the manifest. Groups for the MAIN world are
// skipped without their files being checked.
bool readContentScripts(const QString& folder, const QJsonObject& raw, ExtensionManifest& manifest, QString& detail) {
    const QJsonArray groups = raw.value(QLatin1String("content_scripts")).toArray();
    for (const QJsonValue& value : groups) {
        const QJsonObject object = value.toObject();
        if (object.value(QLatin1String("world")).toString() == QLatin1String("MAIN")) {
            // Extension code never runs in the page's own world here.
            if (!manifest.unsupported.contains(QLatin1String("content_scripts.world")))
                manifest.unsupported << QStringLiteral("content_scripts.world");
            continue;
        }
        ContentScriptGroup group;
        group.matches = usablePatterns(strings(object.value(QLatin1String("matches"))));
        group.excludeMatches = usablePatterns(strings(object.value(QLatin1String("exclude_matches"))));
        group.includeGlobs = strings(object.value(QLatin1String("include_globs")));
        group.excludeGlobs = strings(object.value(QLatin1String("exclude_globs")));
        group.runAt = runAtOf(object.value(QLatin1String("run_at")).toString());
        group.allFrames = object.value(QLatin1String("all_frames")).toBool();
        // js names are checked before css names, and each list keeps its manifest order.
        for (const auto& [member, list] : {std::pair{"js", &group.js}, std::pair{"css", &group.css}}) {
            for (const QString& name : strings(object.value(QLatin1String(member)))) {
                const QString file = existingFile(folder, name);
                if (file.isEmpty()) {
                    detail = name;
                    return false;
                }
                *list << file;
            }
        }
        // A group whose every pattern is unusable runs nowhere, rather than everywhere.
        if (!group.matches.isEmpty() && (!group.js.isEmpty() || !group.css.isEmpty()))
            manifest.contentScripts << group;
    }
    return true;
}

} // namespace

// Layers are applied in order and later layers win. With default "en" and language "zh" the order
// is en, then the first zh_* folder by name (zh_CN before zh_TW), then zh. Without a default
// locale nothing is loaded, even when _locales exists. Missing files add nothing.
LocaleMessages loadLocaleMessages(const QString& folder, const QString& defaultLocale, const QString& language) {
    LocaleMessages messages;
    if (defaultLocale.isEmpty())
        return messages;
    overlayMessages(messages, messagesFile(folder, defaultLocale));
    const QStringList regional =
        QDir(folder + QStringLiteral("/_locales")).entryList({language + QStringLiteral("_*")}, QDir::Dirs, QDir::Name);
    // The regional folder is skipped when it is the default locale, which is already loaded.
    if (!regional.isEmpty() && regional.first() != defaultLocale)
        overlayMessages(messages, messagesFile(folder, regional.first()));
    if (language != defaultLocale)
        overlayMessages(messages, messagesFile(folder, language));
    return messages;
}

// Names are looked up lower-cased, so "__MSG_AppName__" finds the message stored as "appname".
QString localiseManifestText(const QString& text, const LocaleMessages& messages) {
    static const QRegularExpression reference(QStringLiteral("__MSG_([A-Za-z0-9_@]+)__"));
    if (!text.contains(QLatin1String("__MSG_")))
        return text;
    QString result;
    qsizetype last = 0;
    for (auto match = reference.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        result += QStringView(text).mid(last, m.capturedStart() - last);
        result += messages.value(m.captured(1).toLower());
        last = m.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

// manifest is reset first so that no field survives from an earlier call. On Invalid, name,
// version and description may already be filled in. Messages are loaded before name and
// description because both may refer to them.
ManifestProblem loadManifest(const QString& folder, const QString& language, ExtensionManifest& manifest,
                             LocaleMessages& messages, QString& detail) {
    manifest = ExtensionManifest();
    bool ok = false;
    const QString manifestPath = folder + QStringLiteral("/manifest.json");
    // A manifest.json that is a symbolic link leaves ok false and is reported as Unreadable.
    const QJsonObject raw = QFileInfo(manifestPath).isSymLink() ? QJsonObject() : readJsonObject(manifestPath, &ok);
    if (!ok)
        return ManifestProblem::Unreadable;
    manifest.raw = raw;
    manifest.manifestVersion = raw.value(QLatin1String("manifest_version")).toInt();
    manifest.defaultLocale = raw.value(QLatin1String("default_locale")).toString();
    messages = loadLocaleMessages(folder, manifest.defaultLocale, language);
    manifest.name = localiseManifestText(raw.value(QLatin1String("name")).toString(), messages).trimmed();
    manifest.version = raw.value(QLatin1String("version")).toString().trimmed();
    manifest.description = localiseManifestText(raw.value(QLatin1String("description")).toString(), messages);
    // detail gets the version as text, e.g. 4 becomes "4"; for an empty name or version below,
    // detail stays unchanged.
    if (manifest.manifestVersion != 2 && manifest.manifestVersion != 3) {
        detail = raw.value(QLatin1String("manifest_version")).toVariant().toString();
        return ManifestProblem::Invalid;
    }
    if (manifest.name.isEmpty() || manifest.version.isEmpty())
        return ManifestProblem::Invalid;
    manifest.key = QByteArray::fromBase64(raw.value(QLatin1String("key")).toString().toLatin1(),
                                          QByteArray::AbortOnBase64DecodingErrors);

    readUnoffered(raw, manifest);
    if (!readContentScripts(folder, raw, manifest, detail))
        return ManifestProblem::File;

    // Only the member that matches the manifest version is read; a browser_action in a version 3
    // manifest is ignored.
    const char* action = manifest.manifestVersion == 3 ? "action" : "browser_action";
    const QString popup = raw.value(QLatin1String(action)).toObject().value(QLatin1String("default_popup")).toString();
    if (!popup.isEmpty()) {
        manifest.popup = existingFile(folder, popup);
        if (manifest.popup.isEmpty()) {
            detail = popup;
            return ManifestProblem::File;
        }
    }
    return ManifestProblem::None;
}

QString usableMatchPattern(const QString& pattern) {
    if (pattern == QLatin1String("<all_urls>"))
        return QStringLiteral("*://*/*");
    // Scheme, host (any, any below a name, or one name), optional port, path; no blanks or control characters.
    static const QRegularExpression form(QStringLiteral(
        "\\A(\\*|https?)://(\\*|\\*\\.[^*/:\\s]+|[^*/:\\s]+)(:(\\*|[0-9]{1,5}))?(/[^\\x00-\\x20\\x7f]*)\\z"));
    return form.match(pattern).hasMatch() ? pattern : QString();
}

QStringList exclusionGlobs(const QString& usablePattern) {
    static const QRegularExpression form(QStringLiteral("^([^:]+)://([^/]+)(/.*)$"));
    const QRegularExpressionMatch m = form.match(usablePattern);
    if (!m.hasMatch())
        return {};
    const QString scheme = m.captured(1);
    QString host = m.captured(2);
    const QString path = m.captured(3);
    const QStringList schemes = scheme == QLatin1String("*")
                                    ? QStringList{QStringLiteral("http"), QStringLiteral("https")}
                                    : QStringList{scheme};
    // Only a host that contains ':' has an explicit port; the ":*" variants are added only for
    // hosts without one.
    const bool explicitPort = host.contains(QLatin1Char(':'));
    QStringList hosts;
    if (host == QLatin1String("*")) {
        hosts << host;
    } else if (host.startsWith(QLatin1String("*."))) {
        host = host.mid(2);
        hosts << host << QStringLiteral("*.") + host;
    } else {
        hosts << host;
    }
    QStringList globs;
    for (const QString& s : schemes) {
        for (const QString& h : hosts) {
            globs << s + QStringLiteral("://") + h + path;
            // A pattern without a port matches every port.
            if (!explicitPort && h != QLatin1String("*"))
                globs << s + QStringLiteral("://") + h + QStringLiteral(":*") + path;
        }
    }
    return globs;
}

// The digest is over the raw decoded key bytes, so the same key gives the same id wherever the
// folder lies.
QString extensionIdFromKey(const QByteArray& key) {
    return hexToLetters(QCryptographicHash::hash(key, QCryptographicHash::Sha256));
}

// The path is hashed as UTF-8 text, so the same folder reached by a different absolute path gives
// a different id.
QString extensionIdFromPath(const QString& absolutePath) {
    return hexToLetters(QCryptographicHash::hash(absolutePath.toUtf8(), QCryptographicHash::Sha256));
}

// Accepts exactly the form hexToLetters produces: 32 characters, each a to p.
bool isExtensionId(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^[a-p]{32}$"));
    return form.match(text).hasMatch();
}
