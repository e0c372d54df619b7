// An Onionize window on a real Tor network of its own (tornet.sh: three authorities, three exits, two middle relays,
// all inside the test run's private network namespace). Its Tor is the verified bundle's, pointed at that network
// through test seams; the site, the exit check and the relay search are one server of the test on the test address.
// What the window shows is compared with what Tor itself reports on its control port and with what the site saw.
// The rows run in order on one window; the last one kills the exits.

#include "app/run_mode.h"
#include "i18n/ui_text.h"
#include "onionize/port_owner.h"
#include "onionize/tor_control_types.h"
#include "onionize/tor_launcher.h"
#include "onionize/tor_session.h"
#include "onionize/ui/onion_route_panel.h"
#include "onionize/ui/route_view.h"
#include "onionize/ui/tor_status.h"
#include "onionize_test_util.h"
#include "storage/settings.h"
#include "tests/seams/test_seams.h"
#include "window/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWebEngineView>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace onionize_test;

namespace {

constexpr int kNetworkTimeout = 90000;

struct RelayRow {
    QString address;
    QString nickname;
    QString fingerprint;
    QString code;
    QString country;
    QString asName;
    QString role;
};

// The site, the exit check and the relay search in one: what each request asked for, and from which address.
class TestSite : public QObject {
public:
    struct Seen {
        QString path;
        QString peer;
    };

    bool listen(const QString& address) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRequest(socket); });
        });
        return m_server.listen(QHostAddress(address));
    }
    QString base() const {
        return QStringLiteral("http://%1:%2").arg(m_server.serverAddress().toString()).arg(m_server.serverPort());
    }
    QString host() const { return m_server.serverAddress().toString(); }
    QString target() const { return QStringLiteral("%1:%2").arg(host()).arg(m_server.serverPort()); }
    QList<Seen> seen(const QString& path) const {
        QList<Seen> result;
        for (const Seen& s : m_seen) {
            if (s.path == path)
                result << s;
        }
        return result;
    }

    QHash<QString, RelayRow> relays;

private:
    void onRequest(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QUrl url(QString::fromLatin1(buffer.split(' ').value(1)));
        buffer.clear();
        m_seen << Seen{url.path(), socket->peerAddress().toString()};
        QByteArray type = "text/html";
        QByteArray body;
        if (url.path() == QLatin1String("/")) {
            // The page holds one request open, as a page waiting for news does, so that Tor lists a stream to the
            // site while the tests look; a closed one is opened again.
            body = "<html><head><title>tornet page</title></head><body>through Tor<script>"
                   "function hold() { fetch('/hold').catch(() => setTimeout(hold, 500)); } hold();"
                   "</script></body></html>";
        } else if (url.path() == QLatin1String("/hold")) {
            return;
        } else if (url.path() == QLatin1String("/api/ip")) {
            type = "application/json";
            body = "{\"IsTor\":true,\"IP\":\"" + socket->peerAddress().toString().toLatin1() + "\"}";
        } else if (url.path() == QLatin1String("/details")) {
            type = "application/json";
            const RelayRow relay = relays.value(QUrlQuery(url).queryItemValue(QStringLiteral("search")));
            body = relay.address.isEmpty()
                       ? QByteArray("{\"relays\":[]}")
                       : "{\"relays\":[{\"nickname\":\"" + relay.nickname.toUtf8() + "\",\"country_name\":\"" +
                             relay.country.toUtf8() + "\",\"as_name\":\"" + relay.asName.toUtf8() + "\"}]}";
        } else {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<Seen> m_seen;
};

// The test's own look at Tor through its control port, read independently of the browser's client.
struct TorView {
    struct Circuit {
        QString status;
        QStringList fingerprints;
        QString purpose;
        QString confluxId;
    };
    QHash<QString, Circuit> circuits;
    QStringList streams;

    /// The circuit ID of the newest stream to `target` that Tor connected.
    QString streamCircuit(const QString& target) const {
        QString circuit;
        qint64 newest = -1;
        for (const QString& line : streams) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() >= 4 && parts[1] == QLatin1String("SUCCEEDED") && parts[3] == target &&
                parts[0].toLongLong() > newest) {
                newest = parts[0].toLongLong();
                circuit = parts[2];
            }
        }
        return circuit;
    }
    /// The other built legs of the conflux set of circuit `id`.
    QStringList legsOf(const QString& id) const {
        QStringList legs;
        const QString set = circuits.value(id).confluxId;
        for (auto it = circuits.cbegin(); it != circuits.cend(); ++it) {
            if (!set.isEmpty() && it.key() != id && it->confluxId == set && it->status == QLatin1String("BUILT"))
                legs << it.key();
        }
        legs.sort();
        return legs;
    }
};

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One conversation: authenticate with the cookie, then the two GETINFO lists, each read to its final "250 OK".
TorView lookAtTor() {
    TorView view;
    const QByteArray portText = readFile(controlPortFile());
    const quint16 port = quint16(portText.mid(portText.lastIndexOf(':') + 1).trimmed().toUInt());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return view;
    auto ask = [&socket](const QByteArray& command) {
        socket.write(command + "\r\n");
        QByteArray reply;
        // Until the final line: "250 OK", or an error, which is a reply of one line.
        auto complete = [&reply] {
            return reply.endsWith("250 OK\r\n") || (reply.startsWith('5') && reply.endsWith("\r\n"));
        };
        while (!complete() && socket.waitForReadyRead(5000))
            reply += socket.readAll();
        return QString::fromUtf8(reply).split(QStringLiteral("\r\n"));
    };
    ask("AUTHENTICATE " + readFile(controlCookieFile()).toHex());
    for (const QString& line : ask("GETINFO circuit-status")) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() < 3 || !parts[2].startsWith(QLatin1Char('$')))
            continue;
        TorView::Circuit circuit;
        circuit.status = parts[1];
        for (const QString& hop : parts[2].split(QLatin1Char(',')))
            circuit.fingerprints << hop.mid(1, 40);
        for (const QString& part : parts) {
            if (part.startsWith(QLatin1String("PURPOSE=")))
                circuit.purpose = part.mid(8);
            if (part.startsWith(QLatin1String("CONFLUX_ID=")))
                circuit.confluxId = part.mid(11);
        }
        view.circuits.insert(parts[0], circuit);
    }
    // One stream comes on the reply line itself, several in a data block.
    for (QString line : ask("GETINFO stream-status")) {
        line.remove(QStringLiteral("250-stream-status="));
        if (!line.isEmpty() && line[0].isDigit() && line.count(QLatin1Char(' ')) >= 3)
            view.streams << line;
    }
    return view;
}

// The PID of the running process whose image is `program`, or 0.
qint64 runningProcessOf(const QString& program) {
    const QString target = QFileInfo(program).canonicalFilePath();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == target)
            return pid;
    }
    return 0;
}

// Ends the running process of `program` when it goes out of scope, so that a failed check leaves no browser behind.
struct EndsProcessOf {
    QString program;
    ~EndsProcessOf() {
        if (const qint64 pid = runningProcessOf(program))
            ::kill(pid_t(pid), SIGKILL);
    }
};

QStringList fingerprintsOf(const QList<TorControl::Relay>& path) {
    QStringList result;
    for (const TorControl::Relay& relay : path)
        result << relay.fingerprint;
    return result;
}

} // namespace

class TstTornet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pageTravelsThreeHops();
    void routePanelShowsTorsCircuit();
    void exitProbeReportsTheExitTheSiteSaw();
    void torCircuitCommandPrintsIt();
    void normalWindowOpensAnOnionizeWindow();
    void newRouteGivesAnotherCircuit();
    void lostExitsAreReported();
    void cleanupTestCase();

private:
    TorStatus* status() const { return m_window->findChild<TorStatus*>(); }
    OnionRoutePanel* panel() const { return m_window->findChild<OnionRoutePanel*>(); }
    bool statusLineShows(const QString& text) const {
        for (QLabel* label : m_window->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == text)
                return true;
        }
        return false;
    }
    // True once the window's route is the circuit Tor names for the site's stream. A page's connections come and
    // go (Tor may close a conflux set, and the page then opens its request anew), while the window reads the
    // circuit only when asked: it is asked again until both agree. `tor` gets Tor's view at that moment.
    bool routeOfStream(TorView& tor) {
        return QTest::qWaitFor(
            [&] {
                if (status()->readingCircuit() || status()->probing())
                    return false;
                tor = lookAtTor();
                const TorControl::Circuit& c = status()->lastCircuit();
                const QString id = tor.streamCircuit(m_site.target());
                if (c.ok && c.pick == TorControl::PickStream && !id.isEmpty() && c.id == id &&
                    status()->circuitHost() == m_site.host())
                    return true;
                status()->readCircuit();
                return false;
            },
            kNetworkTimeout);
    }
    QString describe() const {
        const TorControl::Circuit& c = status()->lastCircuit();
        return QStringLiteral("circuit ok %1 pick %2 id %3 host '%4' reading %5 probing %6 error '%7' streams %8")
            .arg(c.ok)
            .arg(c.pick)
            .arg(c.id, status()->circuitHost())
            .arg(status()->readingCircuit())
            .arg(status()->probing())
            .arg(c.error, lookAtTor().streams.join(QLatin1Char('|')));
    }
    RelayRow relayByFingerprint(const QString& fingerprint) const {
        for (const RelayRow& relay : std::as_const(m_site.relays)) {
            if (relay.fingerprint == fingerprint)
                return relay;
        }
        return RelayRow();
    }

    QString m_net;
    QTemporaryDir m_folder;
    TestSite m_site;
    TorSession m_session;
    std::unique_ptr<MainWindow> m_window;
    QString m_firstCircuit;
};

void TstTornet::initTestCase() {
    REQUIRE_PRIVATE_NETWORK();
    REQUIRE_BUILT_BUNDLE();
    setUiLanguage(QStringLiteral("en"));
    m_net = qEnvironmentVariable("RUVO_TORNET_DIR");
    const QByteArray torrc = readFile(m_net + QStringLiteral("/client.torrc"));
    QVERIFY2(torrc.contains("DirAuthority"), "the test Tor network is not running (fixture tornet)");
    for (const QByteArray& line : readFile(m_net + QStringLiteral("/relays.tsv")).split('\n')) {
        const QStringList f = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (f.size() == 7)
            m_site.relays.insert(f[0], RelayRow{f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    QCOMPARE(m_site.relays.size(), 8);
    QVERIFY(m_site.listen(QString::fromLatin1(readFile(m_net + QStringLiteral("/test-address")).trimmed())));

    setTestSeam("tor.torrc", QString::fromUtf8(torrc));
    setTestSeam("tor.geoip", m_net + QStringLiteral("/geoip"));
    setTestSeam("tor.exitCheck", m_site.base());
    setTestSeam("tor.relaySearch", m_site.base());
    const QString bundle = m_folder.filePath(QStringLiteral("bundle"));
    QVERIFY(copyBundle(bundle));
    qputenv("RUVO_TOR_DIR", bundle.toLocal8Bit());

    QString refusal;
    QVERIFY2(m_session.start(refusal), qPrintable(refusal));
    m_window = std::make_unique<MainWindow>(true, true);
    m_window->watchTor(&m_session);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TstTornet::pageTravelsThreeHops() {
    QWebEngineView* view = m_window->currentView();
    view->load(QUrl(m_site.base() + QStringLiteral("/")));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("tornet page"), kNetworkTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!m_site.seen(QStringLiteral("/hold")).isEmpty(), kNetworkTimeout);

    // The site was reached from an exit of the network, at the end of a three-hop circuit that Tor names.
    const QString peer = m_site.seen(QStringLiteral("/")).last().peer;
    QCOMPARE(m_site.relays.value(peer).role, QStringLiteral("exit"));
    TorView tor;
    QTRY_VERIFY_WITH_TIMEOUT(!(tor = lookAtTor()).streamCircuit(m_site.target()).isEmpty(), kNetworkTimeout);
    const TorView::Circuit circuit = tor.circuits.value(tor.streamCircuit(m_site.target()));
    QCOMPARE(circuit.status, QStringLiteral("BUILT"));
    QCOMPARE(circuit.fingerprints.size(), 3);
    QCOMPARE(relayByFingerprint(circuit.fingerprints.last()).address, m_site.seen(QStringLiteral("/hold")).last().peer);
}

void TstTornet::routePanelShowsTorsCircuit() {
    QTRY_VERIFY_WITH_TIMEOUT(!lookAtTor().streamCircuit(m_site.target()).isEmpty(), kNetworkTimeout);
    auto* onion = m_window->findChild<QAbstractButton*>(QStringLiteral("onionBtn"));
    onion->click();
    QTRY_VERIFY(panel() && panel()->isVisible());
    // Opened on the site, the panel reads the circuit of the site's stream.
    TorView tor;
    QVERIFY2(routeOfStream(tor), qPrintable(describe()));
    const TorControl::Circuit circuit = status()->lastCircuit();
    const QString id = tor.streamCircuit(m_site.target());
    QCOMPARE(circuit.id, id);
    QCOMPARE(circuit.detail, m_site.target());
    QCOMPARE(circuit.pid, m_session.torPid());
    QCOMPARE(fingerprintsOf(circuit.path), tor.circuits.value(id).fingerprints);
    for (const TorControl::Relay& relay : circuit.path) {
        const RelayRow row = relayByFingerprint(relay.fingerprint);
        QCOMPARE(relay.nickname, row.nickname);
        QCOMPARE(relay.address, row.address);
        QCOMPARE(relay.country, row.code);
    }
    // A default client splits a stream's traffic over a conflux set when one is linked by the time the stream
    // starts: the route is then the set, all legs listed. Otherwise the stream rides a plain circuit, and the panel
    // lists no legs.
    const bool conflux = tor.circuits.value(id).purpose == QLatin1String("CONFLUX_LINKED");
    if (!conflux)
        qInfo("the site's stream rides a plain %s circuit in this run", qPrintable(tor.circuits.value(id).purpose));
    QStringList legs = circuit.legIds;
    legs.sort();
    QCOMPARE(legs, tor.legsOf(id));
    QCOMPARE(legs.isEmpty(), !conflux);
    for (qsizetype i = 0; i < circuit.legs.size(); ++i)
        QCOMPARE(fingerprintsOf(circuit.legs[i]), tor.circuits.value(circuit.legIds[i]).fingerprints);

    const QList<RouteRow> rows = panel()->view()->rows();
    QCOMPARE(rows.size(), 5);
    const TorControl::Relay& guard = circuit.path.first();
    QVERIFY(rows[1].subtitle.contains(guard.nickname + QStringLiteral("  ·  ") + guard.address +
                                      QStringLiteral("  ·  ") + guard.country));
    if (conflux)
        QVERIFY(rows[1].subtitle.contains(uiText("route.leg").arg(circuit.legs.first().first().nickname)));
    QVERIFY(rows[2].subtitle.contains(circuit.path[1].nickname));
    QVERIFY(rows[3].subtitle.startsWith(circuit.path.last().nickname));
    QVERIFY(panel()->note().contains(uiText("route.pick.stream").arg(m_site.host())));
    QCOMPARE(panel()->note().contains(uiText("route.conflux").arg(circuit.legs.size() + 1)), conflux);
    m_firstCircuit = id;
}

void TstTornet::exitProbeReportsTheExitTheSiteSaw() {
    QTRY_VERIFY_WITH_TIMEOUT(!status()->probing() && status()->lastExit().checkedAt.isValid(), kNetworkTimeout);
    const TorExitInfo exit = status()->lastExit();
    QVERIFY2(exit.ok, qPrintable(exit.error));
    QVERIFY(exit.isTor);
    QCOMPARE(exit.ip, m_site.seen(QStringLiteral("/api/ip")).last().peer);
    const RelayRow relay = m_site.relays.value(exit.ip);
    QCOMPARE(relay.role, QStringLiteral("exit"));
    QCOMPARE(exit.nickname, relay.nickname);
    QCOMPARE(exit.country, relay.country);
    QCOMPARE(exit.asName, relay.asName);
    // The lookup asked about the exit the check saw, through Tor as well.
    const QList<TestSite::Seen> lookups = m_site.seen(QStringLiteral("/details"));
    QVERIFY(!lookups.isEmpty());
    QCOMPARE(m_site.relays.value(lookups.last().peer).role, QStringLiteral("exit"));

    const QString expected =
        uiText("torbar.ok")
            .arg(QStringLiteral("%1 (%2, %3, %4)").arg(exit.ip, relay.nickname, relay.country, relay.asName));
    QVERIFY2(statusLineShows(expected), qPrintable(expected));
}

void TstTornet::torCircuitCommandPrintsIt() {
    // The shipped program, which has no seams. Tor's view is taken before and after; a run during which the page's
    // stream moved to another circuit says nothing, and is repeated.
    QString out;
    TorView tor;
    QString id;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString before = lookAtTor().streamCircuit(m_site.target());
        QProcess cli;
        cli.start(qEnvironmentVariable("RUVO_BUILD_DIR") + QStringLiteral("/ruvo-browser"),
                  {QStringLiteral("--tor-circuit"), m_site.host()});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        out = QString::fromLocal8Bit(cli.readAllStandardOutput());
        tor = lookAtTor();
        id = tor.streamCircuit(m_site.target());
        if (!id.isEmpty() && id == before)
            break;
    }
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("verified tor pid %1, circuit %2 (stream to the host: %3)")
                                 .arg(m_session.torPid())
                                 .arg(id, m_site.target()));
    const QStringList path = tor.circuits.value(id).fingerprints;
    const char* roles[] = {"guard", "middle", "exit"};
    for (int i = 0; i < 3; ++i) {
        const RelayRow relay = relayByFingerprint(path[i]);
        QCOMPARE(lines.value(1 + i),
                 QStringLiteral("  %1  %2  %3  %4  %5")
                     .arg(QLatin1String(roles[i]), path[i], relay.nickname, relay.address, relay.code));
    }
    QCOMPARE(out.count(QStringLiteral("  conflux leg:\n")), tor.legsOf(id).size());
}

// The whole way from a normal window: the onion button checks, starts the browser again as an Onionize window, and
// that window's probe reaches the exit check through Tor (the Tor of this test, which it reuses).
void TstTornet::normalWindowOpensAnOnionizeWindow() {
    const QString program = qEnvironmentVariable("RUVO_BUILD_DIR") + QStringLiteral("/tests/ruvo-browser-seams");
    const EndsProcessOf child{program};
    setTestSeam("onionize.program", program);
    qputenv("RUVO_TEST_SEAM_TOR_EXITCHECK", m_site.base().toLatin1());
    qputenv("RUVO_TEST_SEAM_TOR_RELAYSEARCH", m_site.base().toLatin1());
    const qsizetype checks = m_site.seen(QStringLiteral("/api/ip")).size();
    const qsizetype lookups = m_site.seen(QStringLiteral("/details")).size();
    {
        MainWindow normal(false, false);
        normal.show();
        normal.findChild<QAbstractButton*>(QStringLiteral("onionBtn"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_site.seen(QStringLiteral("/details")).size() > lookups, kNetworkTimeout);
    }
    const TestSite::Seen check = m_site.seen(QStringLiteral("/api/ip")).value(checks);
    QCOMPARE(m_site.relays.value(check.peer).role, QStringLiteral("exit"));
    const qint64 pid = runningProcessOf(program);
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QTRY_COMPARE_WITH_TIMEOUT(runningProcessOf(program), 0, 20000);
    // A reused Tor belongs to the process that started it: still this test's.
    QCOMPARE(listenerPid(TorSocksPort), m_session.torPid());
    setTestSeam("onionize.program", QString());
}

void TstTornet::newRouteGivesAnotherCircuit() {
    if (!panel()->isVisible())
        m_window->findChild<QAbstractButton*>(QStringLiteral("onionBtn"))->click();
    QTRY_VERIFY(panel()->isVisible());
    const TorView before = lookAtTor();
    const QString old = before.streamCircuit(m_site.target());
    QStringList oldSet = before.legsOf(old) << old;
    const qsizetype holds = m_site.seen(QStringLiteral("/hold")).size();

    auto* button = panel()->findChild<QPushButton*>(QStringLiteral("newRouteBtn"));
    QVERIFY(button->isEnabled());
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_site.seen(QStringLiteral("/hold")).size() > holds, kNetworkTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!status()->readingCircuit() && status()->lastCircuit().ok &&
                                 status()->lastCircuit().id != old,
                             kNetworkTimeout);
    // The site now travels over another circuit, the one the panel shows; the old set is gone.
    TorView after;
    QVERIFY2(routeOfStream(after), qPrintable(describe()));
    QVERIFY(!oldSet.contains(status()->lastCircuit().id));
    for (const QString& id : std::as_const(oldSet))
        QVERIFY2(after.circuits.value(id).status != QLatin1String("BUILT"), qPrintable(id));
    QCOMPARE(fingerprintsOf(status()->lastCircuit().path),
             after.circuits.value(status()->lastCircuit().id).fingerprints);
}

void TstTornet::lostExitsAreReported() {
    QCOMPARE(QProcess::execute(qEnvironmentVariable("RUVO_TORNET_SCRIPT"), {QStringLiteral("kill-exits"), m_net}), 0);
    if (!panel()->isVisible())
        m_window->findChild<QAbstractButton*>(QStringLiteral("onionBtn"))->click();
    QTRY_VERIFY(panel()->isVisible());
    QTRY_VERIFY(!status()->probing());
    panel()->findChild<QPushButton*>(QStringLiteral("refreshBtn"))->click();
    QVERIFY(status()->probing());
    // The probe through Tor hangs without exits; Tor's own view then tells that no circuit leads out.
    QTRY_VERIFY_WITH_TIMEOUT(statusLineShows(uiText("torbar.nocircuit")), kNetworkTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(panel()->view()->rows().value(1).subtitle.contains(uiText("route.unknown.nocircuit")),
                             kNetworkTimeout);
    QVERIFY(m_window->isVisible());
}

void TstTornet::cleanupTestCase() {
    m_window.reset();
    m_session.stop();
}

int main(int argc, char* argv[]) {
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    registerRuvoScheme();
    // As in an Onionize process: every request of the engine goes to Tor's SOCKS port.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", buildEngineFlags(Settings::defaults(), true, false, QByteArray()));
    QApplication app(argc, argv);
    TstTornet test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tornet.moc"
