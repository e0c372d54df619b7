/*
 * Parses an import file into bookmarks. The whole file is refused when it is not a JSON array,
 * when it has more than kMaxImportedBookmarks entries, or when any entry is malformed. Well-formed
 * entries whose address is not a valid http or https URL are skipped without a refusal.
 */
#include "bookmarks_ui/bookmarks_transfer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

BookmarksImport readBookmarksImport(const QByteArray& bytes) {
    BookmarksImport result;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        result.refusal = "bm.import.bad";
        return result;
    }
    const QJsonArray array = doc.array();
    if (array.size() > kMaxImportedBookmarks) {
        result.refusal = "bm.import.toomany";
        return result;
    }
    result.bookmarks.reserve(array.size());
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        const QJsonValue url = object.value(QStringLiteral("url"));
        const QJsonValue title = object.value(QStringLiteral("title"));
        // value.toObject() gives an empty object for anything else, so isObject is checked on
        // value itself. One bad entry clears what was collected and refuses the whole file; a
        // missing title is allowed and becomes empty.
        if (!value.isObject() || !url.isString() || !(title.isString() || title.isUndefined())) {
            result.bookmarks.clear();
            result.refusal = "bm.import.bad";
            return result;
        }
        const QUrl parsed(url.toString());
        if (parsed.isValid() && (parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https")))
            result.bookmarks.append({title.toString(), url.toString()});
    }
    return result;
}
