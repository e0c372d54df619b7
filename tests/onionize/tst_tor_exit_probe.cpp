// The exit probe against a stand-in for Tor's SOCKS port: a local SOCKS5 server that is also the exit-check and
// relay-search service (the real services are never contacted in tests; on the tests' Tor network the probe runs
// through a real Tor, see tests/tornet). What the probe reports, which requests it makes, and that host names reach
// the proxy unresolved.

#include "onionize/tor_exit_probe.h"
#include "tests/seams/test_seams.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>

#include <functional>

namespace {

// A SOCKS5 server without authentication that answers the HTTP request of every connection itself.
class SocksService : public QObject {
public:
    // One HTTP request as the service saw it; these are kept in arrival order in requests.
    struct Request {
        QString host; ///< the destination the client asked the proxy for
        // Path of the request target, without its query.
        QString path;
        QString query;
    };
    /// Answers a request with a body (sent as JSON), or with a null body to stay silent.
    std::function<QByteArray(const Request&)> answer;
    // When set, every byte is buffered and nothing is ever answered, not even the SOCKS greeting,
    // so a client waits until its own timeout.
    bool silentProxy = false;
    // Every request that got as far as complete HTTP headers, in order; the tests count them and
    // check their hosts and paths.
    QList<Request> requests;

    // Listens on a free local port; each accepted socket feeds onData whenever bytes arrive, so
    // one message may come in pieces or several at once.
    SocksService() {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        });
    }
    // The port chosen by listen, which the probe is given as its SOCKS port.
    quint16 port() const { return m_server.serverPort(); }

private:
    // Parse state of one connection, kept across readyRead calls so that a partial message is
    // completed by a later read.
    struct Connection {
        // 0 awaits the greeting, 1 the connect request, 2 the HTTP headers; 3 means the request
        // was taken and later bytes are ignored.
        int stage = 0;
        QByteArray buffer;
        QString host;
    };

    // The three stage checks fall through, so a single read that holds the greeting, the connect
    // request and the HTTP headers is handled in one call.
    void onData(QTcpSocket* socket) {
        Connection& c = m_connections[socket];
        c.buffer += socket->readAll();
        if (silentProxy)
            return;
        // The greeting is version, method count, then that many methods, so the client's 05 01 00
        // is 2 + 1 = 3 bytes; the reply selects no authentication.
        if (c.stage == 0 && c.buffer.size() >= 2 && c.buffer.size() >= 2 + quint8(c.buffer[1])) {
            c.buffer.remove(0, 2 + quint8(c.buffer[1]));
            socket->write(QByteArray::fromHex("0500"));
            c.stage = 1;
        }
        // The connect request has four header bytes, then an address whose form the fourth byte
        // gives, then a two-byte port.
        if (c.stage == 1 && c.buffer.size() >= 5) {
            const quint8 type = quint8(c.buffer[3]);
            // A domain name takes one length byte plus the name, so check.test needs 4 + 1 + 10 +
            // 2 = 17 bytes; IPv4 takes 10, and anything else is read as IPv6, 22.
            const int length = type == 3 ? 4 + 1 + quint8(c.buffer[4]) + 2 : type == 1 ? 4 + 4 + 2 : 4 + 16 + 2;
            if (c.buffer.size() < length)
                return;
            // Only a name sent unresolved is recorded as such; an address means the client
            // resolved it itself, which the host comparisons in probe would catch.
            c.host =
                type == 3 ? QString::fromLatin1(c.buffer.mid(5, quint8(c.buffer[4]))) : QStringLiteral("(address)");
            c.buffer.remove(0, length);
            // A success reply to the connect request; after it the client speaks HTTP on the same
            // socket.
            socket->write(QByteArray::fromHex("05000001000000000000"));
            c.stage = 2;
        }
        // Waits for the blank line that ends the headers; the request line's second word is the
        // target, such as /api/ip.
        if (c.stage == 2 && c.buffer.contains("\r\n\r\n")) {
            const QUrl url(QString::fromLatin1(c.buffer.split(' ').value(1)));
            const Request request{c.host, url.path(), url.query(QUrl::FullyDecoded)};
            requests << request;
            c.stage = 3;
            const QByteArray body = answer ? answer(request) : QByteArray();
            // A null body leaves the connection open and silent, while an empty but non-null body
            // would still be answered with length 0.
            if (body.isNull())
                return;
            // Content-Length, Connection: close and the disconnect together let the client see
            // where the reply ends.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, Connection> m_connections;
};

// Counts callbacks as well as keeping the last report, so a test can show the probe reports
// exactly once.
struct Result {
    int calls = 0;
    TorExitInfo info;
};

// Canned answers: an exit check naming a Tor exit at a documentation address, and a relay search
// describing that exit.
const QByteArray kExit = R"({"IsTor":true,"IP":"198.51.100.11"})";
const QByteArray kRelay =
    R"({"relays":[{"nickname":"exit1","country_name":"Netherlands","as_name":"AS64511 Testnet BV"}]})";

} // namespace

class TstTorExitProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void probe_data();
    void probe();
    void silentProxyIsBounded();
    void shippedEndpointsAndRequest();
};

// Both services get made-up hosts; since the proxy is asked for them by name, they never need to
// resolve.
void TstTorExitProbe::initTestCase() {
    setTestSeam("tor.exitCheck", QStringLiteral("http://check.test"));
    setTestSeam("tor.relaySearch", QStringLiteral("http://relays.test:8080"));
}

// Empty values clear the seams, so the shipped endpoints apply again.
void TstTorExitProbe::cleanupTestCase() {
    setTestSeam("tor.exitCheck", QString());
    setTestSeam("tor.relaySearch", QString());
}

void TstTorExitProbe::probe_data() {
    QTest::addColumn<QByteArray>("check");
    QTest::addColumn<QByteArray>("details");
    QTest::addColumn<bool>("isTor");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("description");

    const QStringList described{"exit1", "Netherlands", "AS64511 Testnet BV"};
    const QStringList empty{"", "", ""};
    // A relay-search reply with over 300 KiB of nickname, more than the probe accepts, as the rows
    // using it show.
    QByteArray huge = R"({"relays":[{"nickname":")" + QByteArray(300 * 1024, 'n') + R"("}]})";
    // clang-format off
    QTest::newRow("an exit: checked, then described") << kExit << kRelay << true << "198.51.100.11" << 2 << described;
    // An exit is described only after the check says IsTor is true; every row without that makes
    // one request and leaves the description empty.
    QTest::newRow("not an exit: checked only") << QByteArray(R"({"IsTor":false,"IP":"203.0.113.5"})") << kRelay << false << "203.0.113.5" << 1 << empty;
    QTest::newRow("check answers no JSON: no exit found") << QByteArray("<html>blocked</html>") << kRelay << false << "" << 1 << empty;
    // IsTor must be a JSON boolean: the string "true" counts as no exit, yet the IP is still
    // reported.
    QTest::newRow("check answers IsTor as text: no exit found") << QByteArray(R"({"IsTor":"true","IP":"198.51.100.11"})") << kRelay << false << "198.51.100.11" << 1 << empty;
    // An oversized check reply gives neither an exit nor an IP, but ok stays true, as probe
    // verifies for every row.
    QTest::newRow("check answers too much: no exit found") << R"({"IsTor":true,"IP":"198.51.100.11","x":")" + QByteArray(300 * 1024, 'x') + "\"}" << kRelay << false << "" << 1 << empty;
    // From here the check finds an exit, so the relay search is made; an unusable search reply
    // only leaves the description empty.
    QTest::newRow("relay search answers no JSON") << kExit << QByteArray("Service Unavailable") << true << "198.51.100.11" << 2 << empty;
    QTest::newRow("relay search answers too much") << kExit << huge << true << "198.51.100.11" << 2 << empty;
    QTest::newRow("relay search lists no relay") << kExit << QByteArray(R"({"relays":[]})") << true << "198.51.100.11" << 2 << empty;
    QTest::newRow("relay search lacks the members") << kExit << QByteArray(R"({"relays":[{}]})") << true << "198.51.100.11" << 2 << empty;
    QTest::newRow("relay search has no relays array") << kExit << QByteArray(R"({"relays":{"nickname":"exit1"}})") << true << "198.51.100.11" << 2 << empty;
    // Members must be strings: a number, null or array yields empty text, not a converted value.
    QTest::newRow("relay search members of another type") << kExit << QByteArray(R"({"relays":[{"nickname":7,"country_name":null,"as_name":["x"]}]})") << true << "198.51.100.11" << 2 << empty;
    // clang-format on
}

void TstTorExitProbe::probe() {
    QFETCH(QByteArray, check);
    QFETCH(QByteArray, details);
    SocksService service;
    // Both services share this one server, so the path decides: /api/ip gets the check body,
    // anything else the relay-search body.
    service.answer = [&](const SocksService::Request& request) {
        return request.path == QLatin1String("/api/ip") ? check : details;
    };
    QObject owner;
    QNetworkAccessManager* network = makeTorNetwork(&owner, service.port());
    Result result;
    // The 20-second wait below leaves room beyond the probe's 15-second transfer timeout.
    probeTorExit(network, [&result](const TorExitInfo& info) {
        ++result.calls;
        result.info = info;
    });
    QTRY_COMPARE_WITH_TIMEOUT(result.calls, 1, 20000);
    // Every row is a completed probe, whatever it found; the error text is shown only if that
    // fails.
    QVERIFY2(result.info.ok, qPrintable(result.info.error));
    QVERIFY(result.info.checkedAt.isValid());
    QTEST(result.info.isTor, "isTor");
    QTEST(result.info.ip, "ip");
    // Two requests only when the check found an exit.
    QTEST(int(service.requests.size()), "requests");
    QTEST((QStringList{result.info.nickname, result.info.country, result.info.asName}), "description");

    // Both requests name their host to the proxy, which resolves it: nothing is looked up here.
    QCOMPARE(service.requests[0].host, QStringLiteral("check.test"));
    QCOMPARE(service.requests[0].path, QStringLiteral("/api/ip"));
    if (service.requests.size() == 2) {
        QCOMPARE(service.requests[1].host, QStringLiteral("relays.test"));
        QCOMPARE(service.requests[1].path, QStringLiteral("/details"));
        // The relay search is made for the IP the check reported, asking for just three fields and
        // one relay.
        QCOMPARE(service.requests[1].query,
                 QStringLiteral("search=198.51.100.11&type=relay&fields=nickname,country_name,as_name&limit=1"));
    }
    // A short pause lets any late second callback arrive before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(result.calls, 1);
}

// A proxy that takes the connection and never answers: the probe gives up within its 15-second transfer timeout.
void TstTorExitProbe::silentProxyIsBounded() {
    SocksService service;
    service.silentProxy = true;
    QObject owner;
    Result result;
    QElapsedTimer clock;
    clock.start();
    probeTorExit(makeTorNetwork(&owner, service.port()), [&result](const TorExitInfo& info) {
        ++result.calls;
        result.info = info;
    });
    // The 30-second wait leaves room beyond the 15-second transfer timeout.
    QTRY_COMPARE_WITH_TIMEOUT(result.calls, 1, 30000);
    QVERIFY(!result.info.ok);
    QVERIFY(!result.info.error.isEmpty());
    // A bound just under 15 seconds allows for timer slack and shows the probe waited for its
    // timeout instead of failing at once.
    QVERIFY(clock.elapsed() >= 14000);
}

// Without a seam (as in the shipped program): the Tor Project's services over HTTPS, through 127.0.0.1:9250.
void TstTorExitProbe::shippedEndpointsAndRequest() {
    // Clears the seams so the shipped endpoints are used; the initTestCase call at the end
    // restores them for any test that follows.
    cleanupTestCase();
    QCOMPARE(exitCheckUrl(QStringLiteral("/api/ip")), QUrl(QStringLiteral("https://check.torproject.org/api/ip")));
    QCOMPARE(exitCheckUrl(QStringLiteral("/")), QUrl(QStringLiteral("https://check.torproject.org/")));
    QCOMPARE(relaySearchUrl(QStringLiteral("198.51.100.11")),
             QUrl(QStringLiteral("https://onionoo.torproject.org/details?search=198.51.100.11&type=relay&"
                                 "fields=nickname,country_name,as_name&limit=1")));
    const QNetworkRequest request = makeTorRequest(exitCheckUrl(QStringLiteral("/api/ip")));
    // Every probe request carries a 15-second transfer timeout and a generic user agent, and
    // always goes to the network, never to the cache.
    QCOMPARE(request.transferTimeout(), 15000);
    QCOMPARE(request.header(QNetworkRequest::UserAgentHeader).toString(), QStringLiteral("Mozilla/5.0"));
    QCOMPARE(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
             int(QNetworkRequest::AlwaysNetwork));
    QObject owner;
    const QNetworkProxy proxy = makeTorNetwork(&owner, 9250)->proxy();
    QCOMPARE(proxy.type(), QNetworkProxy::Socks5Proxy);
    QCOMPARE(proxy.hostName(), QStringLiteral("127.0.0.1"));
    QCOMPARE(proxy.port(), quint16(9250));
    QVERIFY(proxy.user().isEmpty());
    initTestCase();
}

QTEST_GUILESS_MAIN(TstTorExitProbe)
#include "tst_tor_exit_probe.moc"
