#pragma once

// The check behind the filter list editors: how many lines are host names, and which lines are not (they would sit
// in the list without ever matching a request).

#include <QString>
#include <QStringView>

/// True for a host name as the request filter compares it: dot-separated labels of letters, digits, "-" and "_"
/// (1 to 63 characters each, 253 in all), an internationalised name with a valid ASCII form, or an IP address.
/// Case does not matter; there is no scheme, path, port, wildcard or empty label.
bool isFilterHostName(QStringView line);

struct HostListCheck {
    int hosts = 0;        ///< lines that are host names (blank lines and "#" comments are neither)
    int badLines = 0;     ///< other lines
    int firstBadLine = 0; ///< 1-based number of the first such line, 0 when there is none
    QString firstBad;     ///< that line, trimmed
};

/// Checks a multi-line list the way the filter reads it: one entry per line, trimmed, "#" lines ignored.
HostListCheck checkHostList(QStringView text);
