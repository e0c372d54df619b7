/*
 * Sends the exit probe through the given network manager in two steps: an exit-check request,
 * then, only when that reports a Tor exit with an address, a relay-search request for that
 * address. Both replies are capped in size and parsed into one TorExitInfo, which goes to the
 * callback. A test seam can replace either service's host.
 */
#include "onionize/tor_exit_probe.h"

#include "platform/test_seam.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <memory>

namespace {

// Given to setTransferTimeout, so a transfer that stays idle this long is aborted and finishes
// with an error.
constexpr int kTransferTimeoutMs = 15000;
// Both answers are a few hundred bytes; anything far larger is not what the services send.
constexpr qint64 kMaxBodyBytes = 64 * 1024;

QUrl serviceUrl(const char* seam, const char* builtIn, const QString& path) {
    // Tests point the services at servers of their own; the shipped program always asks the Tor Project's.
    const QString override = testSeam(seam);
    // An empty seam value falls back to the built-in host, and setPath replaces any path the
    // override carried.
    QUrl url(override.isEmpty() ? QString::fromLatin1(builtIn) : override);
    url.setPath(path);
    return url;
}

// Reads a reply's body, refusing one that grows beyond the limit: such a reply is aborted and reads as empty.
void limitBody(QNetworkReply* reply) {
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        // The body is read only after finished, so the unread bytes are the whole body so far.
        // Aborting makes finished report a cancel error, and the property lets the handler tell
        // that apart from a real network failure.
        if (reply->bytesAvailable() > kMaxBodyBytes) {
            reply->setProperty("ruvoOversize", true);
            reply->abort();
        }
    });
}

bool oversize(const QNetworkReply* reply) {
    return reply->property("ruvoOversize").toBool();
}

QJsonObject jsonObject(const QByteArray& body) {
    // Invalid JSON, or JSON that is not an object, gives an empty object, so every field read
    // afterwards takes its default.
    return QJsonDocument::fromJson(body).object();
}

} // namespace

QNetworkAccessManager* makeTorNetwork(QObject* parent, quint16 port) {
    auto* network = new QNetworkAccessManager(parent);
    network->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), port));
    return network;
}

QNetworkRequest makeTorRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/5.0"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

QUrl exitCheckUrl(const QString& path) {
    return serviceUrl("tor.exitCheck", "https://check.torproject.org", path);
}

QUrl relaySearchUrl(const QString& ip) {
    QUrl url = serviceUrl("tor.relaySearch", "https://onionoo.torproject.org", QStringLiteral("/details"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("search"), ip);
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("relay"));
    query.addQueryItem(QStringLiteral("fields"), QStringLiteral("nickname,country_name,as_name"));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("1"));
    url.setQuery(query);
    return url;
}

void readExitCheck(const QByteArray& body, TorExitInfo& info) {
    const QJsonObject object = jsonObject(body);
    // A missing or non-boolean IsTor reads as false.
    info.isTor = object.value(QLatin1String("IsTor")).toBool(false);
    info.ip = object.value(QLatin1String("IP")).toString();
}

void readRelayDetails(const QByteArray& body, TorExitInfo& info) {
    const QJsonArray relays = jsonObject(body).value(QLatin1String("relays")).toArray();
    if (relays.isEmpty())
        return;
    const QJsonObject relay = relays.first().toObject();
    info.nickname = relay.value(QLatin1String("nickname")).toString();
    info.country = relay.value(QLatin1String("country_name")).toString();
    info.asName = relay.value(QLatin1String("as_name")).toString();
}

void probeTorExit(QNetworkAccessManager* network, std::function<void(const TorExitInfo&)> done) {
    // Both nested lambdas hold this one shared copy of the callback.
    auto callback = std::make_shared<std::function<void(const TorExitInfo&)>>(std::move(done));
    QNetworkReply* check = network->get(makeTorRequest(exitCheckUrl(QStringLiteral("/api/ip"))));
    limitBody(check);
    // The network manager is the context object: if it is destroyed first, the connection is
    // dropped and the callback never runs.
    QObject::connect(check, &QNetworkReply::finished, network, [network, check, callback] {
        check->deleteLater();
        TorExitInfo info;
        info.checkedAt = QDateTime::currentDateTime();
        // An oversize abort is not reported as an error: ok becomes true, nothing is parsed, isTor
        // stays false, and the probe ends there.
        if (check->error() != QNetworkReply::NoError && !oversize(check)) {
            info.error = check->errorString();
            (*callback)(info);
            return;
        }
        info.ok = true;
        if (!oversize(check))
            readExitCheck(check->readAll(), info);
        // Without a Tor exit address there is nothing to search for, so the exit check alone is
        // reported.
        if (!info.isTor || info.ip.isEmpty()) {
            (*callback)(info);
            return;
        }
        QNetworkReply* lookup = network->get(makeTorRequest(relaySearchUrl(info.ip)));
        limitBody(lookup);
        // The lambda holds its own copy of info, made mutable so readRelayDetails can fill it. A
        // failed lookup still reports, with nickname, country and asName left empty.
        QObject::connect(lookup, &QNetworkReply::finished, network, [lookup, info, callback]() mutable {
            lookup->deleteLater();
            if (lookup->error() == QNetworkReply::NoError)
                readRelayDetails(lookup->readAll(), info);
            (*callback)(info);
        });
    });
}
