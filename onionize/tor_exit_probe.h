#pragma once

// The exit probe: asks the exit-check service, through Tor, which address it sees and whether that is a Tor exit,
// and for an exit asks the relay-search service, also through Tor, for the relay's nickname, country and network
// operator.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkRequest;
class QObject;

/// The result of one probe.
struct TorExitInfo {
    bool ok = false;     ///< the exit check completed without a network error
    bool isTor = false;  ///< the service said the address is a Tor exit
    QString ip;          ///< the address the service saw
    QString nickname;    ///< from the relay search; empty when unknown
    QString country;     ///< a country name, not a code; empty when unknown
    QString asName;      ///< the relay's network operator; empty when unknown
    QString error;       ///< the network error when not `ok`
    QDateTime checkedAt; ///< when the check answered; invalid in a default-made value
};

/// A network access manager whose every request goes through the SOCKS5 proxy 127.0.0.1:`port`.
QNetworkAccessManager* makeTorNetwork(QObject* parent, quint16 port);
/// A request for `url` with a 15-second transfer timeout, the User-Agent "Mozilla/5.0", always from the network.
QNetworkRequest makeTorRequest(const QUrl& url);

/// The exit-check service's page for a path ("/api/ip", or "/" for its start page).
QUrl exitCheckUrl(const QString& path);
/// The relay search for one exit address.
QUrl relaySearchUrl(const QString& ip);

/// Sends the probe through `network`; `done` runs exactly once, from the event loop.
void probeTorExit(QNetworkAccessManager* network, std::function<void(const TorExitInfo&)> done);

/// Reads the exit check's answer into `info` (isTor, ip); an answer that is not the expected JSON finds no exit.
void readExitCheck(const QByteArray& body, TorExitInfo& info);
/// Reads the relay search's answer into `info` (nickname, country, asName); anything unexpected leaves them empty.
void readRelayDetails(const QByteArray& body, TorExitInfo& info);
