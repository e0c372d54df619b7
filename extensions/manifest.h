#pragma once

// What the browser reads from an extension's folder: its manifest.json (versions 2 and 3), its localised texts in
// _locales, its content scripts' match patterns and the id it is known by. Needs only QtCore.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct ContentScriptGroup {
    enum class RunAt { DocumentStart, DocumentEnd, DocumentIdle };
    QStringList matches;        // usable match patterns only, "<all_urls>" written as "*://*/*"
    QStringList excludeMatches; // usable patterns
    QStringList includeGlobs;
    QStringList excludeGlobs;
    QStringList js; // safe relative file names, in order
    QStringList css;
    RunAt runAt = RunAt::DocumentIdle;
    bool allFrames = false;
};

struct ExtensionManifest {
    int manifestVersion = 0;
    QString name; // localised
    QString version;
    QString description; // localised
    QString defaultLocale;
    QString popup;  // safe relative file name of the action popup; empty when it has none
    QByteArray key; // the decoded "key" member; empty when absent or not base64
    QList<ContentScriptGroup> contentScripts;
    /// What it asks for that this browser does not offer (permissions and manifest keys), in manifest order.
    QStringList unsupported;
    QJsonObject raw; // the manifest as written, for runtime.getManifest()
};

enum class ManifestProblem {
    None,
    Unreadable, // no manifest.json, or not a JSON object
    Invalid,    // no name or version, or a manifest version other than 2 and 3
    File,       // a content script or the popup names a file that is missing or unsafe
};

/// Messages of one extension for one language: lower-case message names to texts whose named placeholders are
/// already replaced; "$1".."$9" and "$$" are left for the caller's substitutions.
using LocaleMessages = QHash<QString, QString>;

/// The messages for `language` ("en", "de", "zh", ...): the default locale's, overlaid by the first regional
/// variant of the language ("zh_CN") and then by the language itself.
LocaleMessages loadLocaleMessages(const QString& folder, const QString& defaultLocale, const QString& language);

/// Replaces every "__MSG_name__" in the text from the messages (unknown names become empty, as elsewhere).
QString localiseManifestText(const QString& text, const LocaleMessages& messages);

/// Reads the manifest of an extension folder. On a problem, `detail` names the offending value (a version, a file).
ManifestProblem loadManifest(const QString& folder, const QString& language, ExtensionManifest& manifest,
                             LocaleMessages& messages, QString& detail);

/// A match pattern this browser can run content scripts for, in the form the engine takes; empty when it is not
/// usable (malformed, or a scheme other than http and https: internal and file pages never get extension code).
QString usableMatchPattern(const QString& pattern);

/// Engine globs that cover at least every URL the pattern matches. They serve exclusions only, where covering a
/// little more keeps a script away from a page rather than putting it on one.
QStringList exclusionGlobs(const QString& usablePattern);

/// Extension ids are 32 letters a-p: the first 128 bits of a SHA-256 digest, one letter per hex digit. The digest
/// is of the manifest's public key when it has one, else of the absolute folder it was installed from.
QString extensionIdFromKey(const QByteArray& key);
QString extensionIdFromPath(const QString& absolutePath);
bool isExtensionId(const QString& text);
