/*
 * Decides whether a line is a host name the request filter can match, and tallies a whole list.
 * checkHostList walks the text line by line and skips blank and "#" lines. Each remaining trimmed
 * line goes to isFilterHostName. That function tries the ASCII label rules first, then an IPv6
 * literal, and for non-ASCII text the ASCII form that QUrl produces. Only the count of good lines,
 * the count of bad lines and the first bad line are kept.
 */
#include "settings_ui/host_list_check.h"

#include <QHostAddress>
#include <QUrl>

namespace {

constexpr qsizetype kMaxHostLength = 253;
constexpr qsizetype kMaxLabelLength = 63;

bool isAsciiHostName(QStringView name) {
    if (name.isEmpty() || name.size() > kMaxHostLength)
        return false;
    qsizetype label = 0;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'.') {
            // A leading dot, or two dots in a row as in "a..b", arrive here with no characters
            // counted since the last dot and are refused.
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        const bool allowed =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!allowed || ++label > kMaxLabelLength)
            return false;
    }
    return label > 0;
}

bool isAscii(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

} // namespace

bool isFilterHostName(QStringView line) {
    if (isAscii(line)) {
        if (isAsciiHostName(line))
            return true;
        // An IPv6 address is written without brackets, as the filter sees request hosts.
        return line.contains(u':') && !QHostAddress(line.toString()).isNull();
    }
    // A name with non-ASCII letters is checked through its "xn--" form; QUrl::toAce returns an
    // empty array when the name cannot be converted.
    const QByteArray ace = QUrl::toAce(line.toString());
    return !ace.isEmpty() && isAsciiHostName(QString::fromLatin1(ace));
}

HostListCheck checkHostList(QStringView text) {
    HostListCheck check;
    int number = 0;
    for (const QStringView raw : text.tokenize(u'\n')) {
        ++number;
        const QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (isFilterHostName(line)) {
            ++check.hosts;
            continue;
        }
        // The count is tested before it is raised, so only the first bad line records its number
        // and text.
        if (check.badLines++ == 0) {
            check.firstBadLine = number;
            check.firstBad = line.toString();
        }
    }
    return check;
}
