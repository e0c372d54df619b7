/*
 * Turns the store's bookmarks into at most 16 pin rows for the new-tab page and wraps those rows
 * in a script that draws them. pinRows filters and trims the rows. pinScript embeds them as
 * compact JSON, passed as the argument of a function that is called at once, and that function
 * sets each link through href and textContent.
 */
#include "bookmarks_ui/bookmark_pins.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

constexpr int kMaxPins = 16;
constexpr int kMaxPinText = 32;

// Cut to a number of UTF-16 units without splitting a surrogate pair, which would leave an unpaired half.
QString cutText(const QString& text, int units) {
    if (text.size() <= units)
        return text;
    // For example, with units 32 and a high surrogate at index 31, only 31 units are kept, so the
    // pair that starts there is dropped whole instead of being split.
    return text.left(text.at(units - 1).isHighSurrogate() ? units - 1 : units);
}

} // namespace

QJsonArray pinRows(const QList<Bookmark>& bookmarks, bool locked, const QString& lockedText) {
    QJsonArray rows;
    if (locked)
        rows.append(
            QJsonObject{{QStringLiteral("u"), QStringLiteral("ruvo://unlock")}, {QStringLiteral("t"), lockedText}});
    for (const Bookmark& bookmark : bookmarks) {
        // The unlock row counts toward the cap, which leaves room for 15 bookmarks while the store
        // is locked.
        if (rows.size() >= kMaxPins)
            break;
        const QString scheme = QUrl(bookmark.url).scheme();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            continue;
        const QString text = bookmark.title.isEmpty() ? bookmark.url : bookmark.title;
        rows.append(
            QJsonObject{{QStringLiteral("u"), bookmark.url}, {QStringLiteral("t"), cutText(text, kMaxPinText)}});
    }
    return rows;
}

QString pinScript(const QJsonArray& rows) {
    return QStringLiteral("(function(rows){const e=document.getElementById('pins'); if(!e) return;e.textContent='';"
                          "rows.forEach(function(r,i){const a=document.createElement('a');a.href=r.u; "
                          "a.textContent=r.t; a.style.animationDelay=(i*25)+'ms';e.appendChild(a);});})(%1);")
        .arg(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
}
