#include "vault_ui/autofill.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Scheme, host and port: what a page's origin is made of, and what a saved login must match.
struct Origin {
    QString scheme; // "http" or "https"; empty when there is no usable site
    QString host;   // ASCII-compatible, lower case
    int port = -1;
    bool operator==(const Origin&) const = default;
};

int defaultPort(const QString& scheme) {
    return scheme == QLatin1String("https") ? 443 : 80;
}

QString comparableHost(const QString& host) {
    // IDN hosts compare in their ASCII form, so "bücher.example" matches "xn--bcher-kva.example" either way round.
    const QString lower = host.trimmed().toLower();
    const QByteArray ace = QUrl::toAce(lower);
    return ace.isEmpty() ? lower : QString::fromLatin1(ace);
}

Origin originOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    const QString host = comparableHost(url.host(QUrl::FullyDecoded));
    if (host.isEmpty())
        return {};
    return {scheme, host, url.port(defaultPort(scheme))};
}

Origin savedOrigin(const QString& site) {
    const QString text = site.trimmed();
    // A bare host is how logins of HTTPS sites have always been saved.
    return originOf(QUrl(text.contains(QLatin1String("://")) ? text : QStringLiteral("https://") + text));
}

// The origin as a URL writes it: no port when it is the scheme's own, IPv6 addresses in brackets.
QString originText(const QString& scheme, const QString& host, int port) {
    QString text = scheme + QStringLiteral("://");
    text += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    if (port != defaultPort(scheme))
        text += QLatin1Char(':') + QString::number(port);
    return text;
}

} // namespace

QString jsStringLiteral(const QString& text) {
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2);
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}

QString loginSiteFor(const QUrl& address) {
    const Origin origin = originOf(address);
    if (origin.scheme.isEmpty())
        return {};
    // The host as the address bar shows it.
    const QString host = address.host(QUrl::FullyDecoded).toLower();
    if (origin.scheme == QLatin1String("https") && origin.port == 443)
        return originText(origin.scheme, host, origin.port).mid(8);
    return originText(origin.scheme, host, origin.port);
}

std::optional<VaultEntry> autofillEntry(const QList<VaultEntry>& entries, const QUrl& pageUrl) {
    const Origin page = originOf(pageUrl);
    if (page.scheme.isEmpty())
        return std::nullopt;
    std::optional<VaultEntry> found;
    for (const VaultEntry& entry : entries) {
        if (savedOrigin(entry.host) != page)
            continue;
        if (found)
            return std::nullopt;
        found = entry;
    }
    return found;
}

QString autofillScript(const VaultEntry& entry, const QUrl& pageUrl) {
    const Origin page = originOf(pageUrl);
    if (page.scheme.isEmpty())
        return {};
    // The script runs in a world of its own, whose prototypes no page script can change. Even so, a form's
    // properties are read through the prototype's getters: a control named "action" or "elements" would otherwise
    // stand in for them. Only events the user caused (isTrusted) release the password.
    return QStringLiteral(R"JS((function(){'use strict';
const origin=%3;
if(location.origin!==origin)return;
const actionOf=Object.getOwnPropertyDescriptor(HTMLFormElement.prototype,'action').get;
const controlsOf=Object.getOwnPropertyDescriptor(HTMLFormElement.prototype,'elements').get;
function sendsHome(field){const form=field.form;if(!form)return true;const targets=[actionOf.call(form)];
for(const c of controlsOf.call(form)){if(c.hasAttribute('formaction'))targets.push(c.formAction);}
return targets.every(function(t){try{return new URL(t).origin===origin;}catch(e){return false;}});}
function put(field,value){field.value=value;field.dispatchEvent(new Event('input',{bubbles:true}));}
const u=document.querySelector('input[type=email],input[autocomplete=username],input[name*=user i],input[type=text]');
const p=document.querySelector('input[type=password]');
if(u&&sendsHome(u))put(u,%1);
if(!p)return;
let password=%2;
const fields=u?[u,p]:[p];
const kinds=['mousedown','keydown'];
function stop(){password='';for(const f of fields)for(const k of kinds)f.removeEventListener(k,onGesture,true);}
function onGesture(e){if(!e.isTrusted)return;
const typesOwn=e.type==='keydown'&&e.target===p&&Array.from(e.key).length===1&&!e.ctrlKey&&!e.metaKey&&!e.altKey;
if(!typesOwn&&p.value===''&&p.isConnected&&location.origin===origin&&sendsHome(p))put(p,password);
stop();}
for(const f of fields)for(const k of kinds)f.addEventListener(k,onGesture,true);
})();)JS")
        .arg(jsStringLiteral(entry.user), jsStringLiteral(entry.password),
             jsStringLiteral(originText(page.scheme, page.host, page.port)));
}
