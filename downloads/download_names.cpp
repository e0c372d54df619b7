/*
 * Turns a name suggested from outside into one plain file name, then claims a new file for it.
 * safeFileName strips path parts, unwanted characters, edge dots and device names, and caps the
 * length. reserveUniqueFile then creates the file exclusively, numbering the name until a create
 * succeeds. Both use splitExtension, so the copy number lands between stem and extension.
 */
#include "downloads/download_names.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// A 200-byte name plus the longest copy suffix, " (9999)" of 7 bytes, comes to 207 bytes.
constexpr int kMaxNameBytes = 200;
constexpr int kMaxCopies = 9999;

bool isDeviceName(const QString& name) {
    // Windows opens a device instead of a file for these names, with or without an extension.
    static const QRegularExpression device(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9]|conin\\$|conout\\$)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Only the part before the first dot counts, trimmed, so "nul.txt" and "COM1 .log" both match.
    return device.match(name.section(QLatin1Char('.'), 0, 0).trimmed()).hasMatch();
}

// Splits "report.final.pdf" into "report.final" and ".pdf"; a name without a dot has no extension.
std::pair<QString, QString> splitExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot is no extension: ".env" stays whole as the stem.
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

QString truncateUtf8(const QString& text, int maxBytes) {
    QString out = text;
    // At the end a whole surrogate pair goes at once, so no lone half is left; the UTF-8 size is
    // measured again after each cut.
    while (!out.isEmpty() && out.toUtf8().size() > maxBytes)
        out.chop(out.size() >= 2 && out.at(out.size() - 1).isLowSurrogate() ? 2 : 1);
    return out;
}

} // namespace

QString safeFileName(const QString& suggested, const QString& fallback) {
    QString name = suggested;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Once both separators are '/', only the last part survives: "dir\\a.exe" becomes "a.exe", and
    // a name ending in a separator becomes empty and so falls back.
    name = name.section(QLatin1Char('/'), -1);

    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format)
            continue;
        clean += QStringLiteral("<>:\"|?*").contains(c) ? QLatin1Char('_') : c;
    }
    clean = clean.trimmed();
    // Trailing dots and blanks go first, then leading ones: "..notes. " becomes "notes".
    while (!clean.isEmpty() && (clean.endsWith(QLatin1Char('.')) || clean.endsWith(QLatin1Char(' '))))
        clean.chop(1);
    while (!clean.isEmpty() && (clean.startsWith(QLatin1Char('.')) || clean.startsWith(QLatin1Char(' '))))
        clean.remove(0, 1);
    if (clean.isEmpty())
        return fallback;
    if (isDeviceName(clean))
        clean.prepend(QLatin1Char('_'));

    if (clean.toUtf8().size() > kMaxNameBytes) {
        auto [stem, extension] = splitExtension(clean);
        if (extension.toUtf8().size() > kMaxNameBytes / 4)
            extension.clear();
        // Example: a 300-byte stem with ".pdf" is cut to 196 bytes, giving 200 in all; an
        // extension over 50 bytes is dropped instead of kept.
        clean = truncateUtf8(stem, kMaxNameBytes - int(extension.toUtf8().size())).trimmed() + extension;
    }
    return clean;
}

QString reserveUniqueFile(const QString& folder, const QString& name) {
    const QDir dir(folder);
    const auto [stem, extension] = splitExtension(name);
    for (int copy = 0; copy <= kMaxCopies; ++copy) {
        const QString candidate = copy == 0 ? name : QStringLiteral("%1 (%2)%3").arg(stem).arg(copy).arg(extension);
        const QString path = dir.filePath(candidate);
        // NewOnly is an exclusive create: it fails for any existing entry, a dangling link included.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        // The create failed and nothing of that name is there, not even a dangling link, so a
        // higher number would fail the same way.
        if (!QFileInfo(path).isSymLink() && !QFileInfo::exists(path))
            return QString(); // not a name clash: the folder refuses new files
    }
    return QString();
}
