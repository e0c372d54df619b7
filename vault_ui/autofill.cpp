#include "vault_ui/autofill.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

struct Site {
    QString host; // ASCII-compatible, lower case; empty when the text names no usable site
    bool plainHttp = false;
};

QString comparableHost(const QString& host) {
    // IDN hosts compare in their ASCII form, so "bücher.example" matches "xn--bcher-kva.example" either way round.
    const QString lower = host.trimmed().toLower();
    const QByteArray ace = QUrl::toAce(lower);
    return ace.isEmpty() ? lower : QString::fromLatin1(ace);
}

Site siteOf(const QString& saved) {
    if (!saved.contains(QLatin1String("://")))
        return {comparableHost(saved), false};
    const QUrl url(saved.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return {comparableHost(url.host(QUrl::FullyDecoded)), scheme == QLatin1String("http")};
}

} // namespace

QString jsStringLiteral(const QString& text) {
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2);
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}

std::optional<VaultEntry> autofillEntry(const QList<VaultEntry>& entries, const QUrl& pageUrl) {
    const QString scheme = pageUrl.scheme();
    const bool https = scheme == QLatin1String("https");
    if (!https && scheme != QLatin1String("http"))
        return std::nullopt;
    const QString host = comparableHost(pageUrl.host(QUrl::FullyDecoded));
    if (host.isEmpty())
        return std::nullopt;
    std::optional<VaultEntry> found;
    for (const VaultEntry& entry : entries) {
        const Site site = siteOf(entry.host);
        if (site.host != host || (!https && !site.plainHttp))
            continue;
        if (found)
            return std::nullopt;
        found = entry;
    }
    return found;
}

QString autofillScript(const VaultEntry& entry, const QUrl& pageUrl) {
    const QString origin =
        pageUrl.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString(QUrl::FullyEncoded);
    return QStringLiteral(
               "(function(){if(location.origin!==%3)return;"
               "const u=document.querySelector('input[type=email],input[autocomplete=username],input[name*=user i],"
               "input[type=text]');const p=document.querySelector('input[type=password]');"
               "if(u){u.value=%1;u.dispatchEvent(new Event('input',{bubbles:true}));}"
               "if(p){p.value=%2;p.dispatchEvent(new Event('input',{bubbles:true}));}})();")
        .arg(jsStringLiteral(entry.user), jsStringLiteral(entry.password), jsStringLiteral(origin));
}
