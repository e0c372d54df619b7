// A control-port session against control ports of the test's own: one that replays what a real Tor of the tests'
// local network answered, and ones that misbehave (garbage, a close in the middle of a reply, silence, a refused
// cookie). Every session reports once, within its time budget, or not at all once its owner is gone. The real Tor
// is spoken to in tests/tornet.

#include "onionize/tor_control_session.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace TorControl;

namespace {

// clang-format off
// The circuits and streams a Tor 0.4.9 of the local network reported (shortened to what the route needs).
const QByteArray kCircuitStatus =
    "250+circuit-status=\r\n"
    "1 BUILT $6860BD27C76AC06F1220F89CD56651B07DDF596F~auth1 BUILD_FLAGS=ONEHOP_TUNNEL,IS_INTERNAL,NEED_CAPACITY PURPOSE=GENERAL TIME_CREATED=2026-12-13T05:22:55.596161\r\n"
    "7 BUILT $1DABB6ED5F80A20029AD2F3A2D0D6FAAD54DDA1F~exit1,$8046655A563BBDDF2E35037C7362D7FADC5257C8~auth2,$2E9304CC0D7A981D17AE9523D6E1D60739226F70~exit2 BUILD_FLAGS=NEED_CAPACITY,NEED_UPTIME PURPOSE=CONFLUX_LINKED TIME_CREATED=2026-12-13T05:22:56.594737 CONFLUX_ID=EF04820D3DAAD4ABDFC5F9CA28B7F943 CONFLUX_RTT=16470\r\n"
    "8 BUILT $8046655A563BBDDF2E35037C7362D7FADC5257C8~auth2,$C7DA6E0FD20DFBD80ED644A7FFA086EA35145606~auth3,$2E9304CC0D7A981D17AE9523D6E1D60739226F70~exit2 BUILD_FLAGS=NEED_CAPACITY,NEED_UPTIME PURPOSE=CONFLUX_LINKED TIME_CREATED=2026-12-13T05:22:56.594817 CONFLUX_ID=EF04820D3DAAD4ABDFC5F9CA28B7F943 CONFLUX_RTT=19698\r\n"
    "9 BUILT $1DABB6ED5F80A20029AD2F3A2D0D6FAAD54DDA1F~exit1,$12FCB4364F6AE24E24797FF692722C77D9FFB605~middle2,$2E9304CC0D7A981D17AE9523D6E1D60739226F70~exit2 BUILD_FLAGS=NEED_CAPACITY PURPOSE=GENERAL TIME_CREATED=2026-12-13T05:22:56.594832\r\n"
    ".\r\n"
    "250 OK\r\n";
const QByteArray kStreamStatus =
    "250+stream-status=\r\n"
    "14 SUCCEEDED 7 192.0.2.10:8080\r\n"
    ".\r\n"
    "250 OK\r\n";
// An asynchronous 650 event line; tor() sends it ahead of the circuit-status reply, so the session
// has to set events aside before it reaches the reply it waits for.
const QByteArray kEvent = "650 CIRC 15 LAUNCHED BUILD_FLAGS=IS_INTERNAL,NEED_CAPACITY,NEED_UPTIME PURPOSE=HS_VANGUARDS\r\n";
// clang-format on

struct FakeRelay {
    // Must match a fingerprint in kCircuitStatus exactly, since tor() compares whole command
    // lines.
    const char* fingerprint;
    const char* nickname;
    // Used twice: inside the "r" line of the ns/id answer, and as the key of the ip-to-country
    // query that the session is expected to send next.
    const char* address;
    const char* country;
};
// Relays that tor() can describe; a fingerprint missing here falls through to the 552 answer at
// the end of tor().
const FakeRelay kRelays[] = {
    {"1DABB6ED5F80A20029AD2F3A2D0D6FAAD54DDA1F", "exit1", "198.51.100.11", "nl"},
    {"8046655A563BBDDF2E35037C7362D7FADC5257C8", "auth2", "198.51.100.2", "fr"},
    {"2E9304CC0D7A981D17AE9523D6E1D60739226F70", "exit2", "198.51.100.12", "is"},
    {"C7DA6E0FD20DFBD80ED644A7FFA086EA35145606", "auth3", "198.51.100.3", "??"},
    // 12FC... (middle2) is unknown to this Tor: its lookup fails and it keeps the nickname of the circuit line.
};

// Answers like Tor, with whatever the row changes: `answer` gets each command line and returns the bytes to send
// (null bytes: send nothing). Every command is recorded.
class FakeControlPort : public QObject {
public:
    using Answer = std::function<QByteArray(const QByteArray& command, QTcpSocket* socket)>;

    // Listens on a free loopback port, writes that port and a fresh random cookie into the folder
    // the way Tor does, and answers each CRLF-terminated command with answer(), or with tor() when
    // no answer is set.
    explicit FakeControlPort(const QString& folder) {
        // The port is chosen by the system, so the port file can only be written after listen().
        m_server.listen(QHostAddress::LocalHost);
        portFile = folder + QStringLiteral("/control.port");
        cookieFile = folder + QStringLiteral("/control_auth_cookie");
        writeFile(portFile, "PORT=127.0.0.1:" + QByteArray::number(m_server.serverPort()) + "\n");
        // 32 zero bytes, then overwritten as 8 quint32 values: 8 × 4 = 32 random bytes.
        QByteArray cookie(32, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(cookie.data()), 8);
        writeFile(cookieFile, cookie);
        // The only AUTHENTICATE line tor() accepts is the cookie in the lower-case hex that toHex
        // produces.
        expectedAuth = "AUTHENTICATE " + cookie.toHex();
        // One newConnection signal can stand for several sockets, so the loop takes them until
        // none is left.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Bytes pile up until a CRLF arrives, so a command split over several reads is
                    // still seen once and whole.
                    m_buffer += socket->readAll();
                    qsizetype end;
                    // Each pass takes one line and drops it together with its CRLF (end + 2). For
                    // example, "GETINFO a\r\nGET" gives the command "GETINFO a" and leaves "GET"
                    // for the next read.
                    while ((end = m_buffer.indexOf("\r\n")) >= 0) {
                        const QByteArray command = m_buffer.left(end);
                        m_buffer.remove(0, end + 2);
                        // Recorded before any answer is made, so commands that get no reply
                        // (silent faults, ownerGoneMidConversation) still show up in the list.
                        commands << command;
                        // A row's own answer replaces the real-Tor replay completely; rows that
                        // change only some commands call tor() themselves for the others.
                        const QByteArray reply = answer ? answer(command, socket) : tor(command);
                        // A null reply means that nothing is sent. The state check also skips the
                        // write once an answer has closed the socket, as the "close" fault does.
                        if (!reply.isNull() && socket->state() == QAbstractSocket::ConnectedState)
                            socket->write(reply);
                    }
                });
            }
        });
    }

    // Static so that failures() can rewrite the port or cookie file after construction. A failed
    // QVERIFY here returns only from this helper, but it still marks the test as failed.
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // What the real Tor answered.
    QByteArray tor(const QByteArray& command) const {
        // Any other cookie gets the 515 reply a real Tor sent for a cookie of the wrong length.
        if (command.startsWith("AUTHENTICATE "))
            return command == expectedAuth ? QByteArray("250 OK\r\n")
                                           : QByteArray("515 Authentication failed: Wrong length on authentication "
                                                        "cookie.\r\n");
        // The event comes first, so both arrive in one write.
        if (command == "GETINFO circuit-status")
            return kEvent + kCircuitStatus;
        if (command == "GETINFO stream-status")
            return kStreamStatus;
        for (const FakeRelay& relay : kRelays) {
            // A data block with an "r" line that carries the nickname, two fields, a date and
            // time, then the address and the ports.
            if (command == "GETINFO ns/id/" + QByteArray(relay.fingerprint))
                return "250+ns/id/" + QByteArray(relay.fingerprint) + "=\r\nr " + relay.nickname +
                       " id digest 2038-01-01 00:00:00 " + relay.address +
                       " 5100 0\r\ns Running Valid\r\n.\r\n250 OK\r\n";
            // A one-line value, the form a 250- line with a key takes.
            if (command == "GETINFO ip-to-country/" + QByteArray(relay.address))
                return "250-ip-to-country/" + QByteArray(relay.address) + "=" + relay.country + "\r\n250 OK\r\n";
        }
        // Only circuit 7 exists here. Any other id gets a 552 that quotes the text after
        // "CLOSECIRCUIT ", which is 13 characters long.
        if (command.startsWith("CLOSECIRCUIT "))
            return command == "CLOSECIRCUIT 7" ? QByteArray("250 OK\r\n")
                                               : "552 Unknown circuit \"" + command.mid(13) + "\"\r\n";
        // Drops "GETINFO " (8 characters) to quote the key. For example, the ns/id query for
        // middle2 gets 552 Unrecognized key "ns/id/12FC…".
        return "552 Unrecognized key \"" + command.mid(8) + "\"\r\n";
    }

    // The owner check accepts only this test's own process, because this process holds the
    // listener; readsTheRouteOfAHost expects that pid back as circuit.pid.
    Access access(int budgetMs = 3000) const {
        Access a;
        a.portFile = portFile;
        a.cookieFile = cookieFile;
        a.trustedOwner = [](qint64 pid) {
            return pid == QCoreApplication::applicationPid();
        };
        a.budgetMs = budgetMs;
        return a;
    }

    // Public so that failures() can delete or overwrite these files.
    QString portFile;
    QString cookieFile;
    QByteArray expectedAuth;
    // Every command line, in the order it arrived.
    QList<QByteArray> commands;
    // Empty by default, which makes the constructor's handler answer with tor().
    Answer answer;

private:
    // Sockets taken from this server are its children, so they go away with it.
    QTcpServer m_server;
    QByteArray m_buffer;
};

// Held by shared_ptr so the callback's copy stays valid whichever of the test or the session
// finishes first; calls must end up 1, or 0 once the owner is gone.
struct Outcome {
    int calls = 0;
    Circuit circuit;
};

// Starts one circuit read for host and returns at once; the outcome fills in only as the event
// loop runs, which is why callers wait with QTRY.
std::shared_ptr<Outcome> read(QObject* owner, const Access& access, const QString& host) {
    auto outcome = std::make_shared<Outcome>();
    auto* session = new Session(owner, access);
    // The callback captures the shared pointer by value and counts every invocation, so a second
    // report would show up as calls == 2.
    session->readCircuit(host, QString(), [outcome](const Circuit& circuit) {
        ++outcome->calls;
        outcome->circuit = circuit;
    });
    return outcome;
}

} // namespace

class TstTorControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and each data row, so every FakeControlPort writes into an
    // empty folder and no file is left over from an earlier row.
    void init() { m_folder = std::make_unique<QTemporaryDir>(); }

    void readsTheRouteOfAHost();
    void failures_data();
    void failures();
    void ownerGoneMidConversation();
    void closesARouteAndItsLegs();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TstTorControl::readsTheRouteOfAHost() {
    FakeControlPort tor(m_folder->path());
    QObject owner;
    // The host is the target of stream 14.
    const auto outcome = read(&owner, tor.access(), QStringLiteral("192.0.2.10"));
    // Pumps the event loop until the callback has run once, for up to 5000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 5000);
    const Circuit& circuit = outcome->circuit;
    QVERIFY2(circuit.ok, qPrintable(circuit.error));
    QCOMPARE(circuit.pid, QCoreApplication::applicationPid());
    QCOMPARE(circuit.pick, int(PickStream));
    QCOMPARE(circuit.id, QStringLiteral("7"));
    QCOMPARE(circuit.detail, QStringLiteral("192.0.2.10:8080"));
    QVERIFY(circuit.time.isValid());
    // The hops of circuit 7: exit1, auth2, exit2.
    QCOMPARE(circuit.path.size(), 3);
    QCOMPARE(circuit.path[0].fingerprint, QStringLiteral("1DABB6ED5F80A20029AD2F3A2D0D6FAAD54DDA1F"));
    QCOMPARE(circuit.path[0].nickname, QStringLiteral("exit1"));
    QCOMPARE(circuit.path[0].address, QStringLiteral("198.51.100.11"));
    // Tor's "nl", upper-cased.
    QCOMPARE(circuit.path[0].country, QStringLiteral("NL"));
    QCOMPARE(circuit.path[2].country, QStringLiteral("IS"));
    // The other leg of the conflux set, not the general circuit 9 that shares its exit.
    QCOMPARE(circuit.legIds, QStringList{QStringLiteral("8")});
    QCOMPARE(circuit.legs.size(), 1);
    // legs[0] is the path of circuit 8; its middle hop is auth3.
    QCOMPARE(circuit.legs[0][1].nickname, QStringLiteral("auth3"));
    QCOMPARE(circuit.legs[0][1].country, QString()); // Tor's "??"
    // A relay Tor could not describe keeps the circuit line's nickname; each relay is asked for once.
    QVERIFY(tor.commands.contains("GETINFO ns/id/12FCB4364F6AE24E24797FF692722C77D9FFB605"));
    // exit1 is on both circuit 7 and circuit 9, yet it is looked up only once.
    QCOMPARE(tor.commands.count("GETINFO ns/id/1DABB6ED5F80A20029AD2F3A2D0D6FAAD54DDA1F"), 1);
    // Authentication has to come before any query.
    QCOMPARE(tor.commands.first(), tor.expectedAuth);
    // Reading sends nothing but GETINFO after the cookie.
    for (const QByteArray& command : std::as_const(tor.commands).mid(1))
        QVERIFY2(command.startsWith("GETINFO "), command.constData());
}

// Each row names a fault, the errorKind expected, and a prefix the error text must start with.
void TstTorControl::failures_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("no control port file") << "no port file" << int(ErrorUnreachable) << "no control port file at";
    // 9250 is treated as no control port at all (see the parse tests), so this row gets the same
    // message as a missing file.
    QTest::newRow("the port file names the SOCKS port")
        << "socks port" << int(ErrorUnreachable) << "no control port file at";
    QTest::newRow("listener is not the verified Tor")
        << "untrusted" << int(ErrorNotVerified) << "control port is not the verified bundled Tor";
    QTest::newRow("cookie of 31 bytes") << "short cookie" << int(ErrorCookie) << "control cookie missing or malformed";
    QTest::newRow("cookie refused") << "refused" << int(ErrorCookie) << "Tor refused the control cookie";
    QTest::newRow("answers garbage") << "garbage" << int(ErrorOther) << "unexpected control reply";
    // An empty prefix matches any text; for this row only the kind and a non-empty message
    // (checked further down) are tested.
    QTest::newRow("closes in the middle of a reply") << "close" << int(ErrorOther) << "";
    QTest::newRow("never answers") << "silent" << int(ErrorOther) << "control port did not answer in time";
    QTest::newRow("circuit-status refused") << "552" << int(ErrorOther) << "GETINFO circuit-status failed (552)";
    QTest::newRow("no usable circuit") << "internal only" << int(ErrorNoCircuit)
                                       << "Tor has no built circuit for web traffic yet";
}

// Faults that concern files or the owner check are applied before the session starts; faults on
// the wire go through tor.answer. Either way the callback must run exactly once, and before the
// 2000 ms budget plus slack.
void TstTorControl::failures() {
    QFETCH(QString, fault);
    QFETCH(int, kind);
    QFETCH(QString, error);
    FakeControlPort tor(m_folder->path());
    Access access = tor.access(2000);
    if (fault == QLatin1String("no port file"))
        QFile::remove(tor.portFile);
    else if (fault == QLatin1String("socks port"))
        FakeControlPort::writeFile(tor.portFile, "PORT=127.0.0.1:9250\n");
    else if (fault == QLatin1String("untrusted"))
        access.trustedOwner = [](qint64) {
            return false;
        };
    else if (fault == QLatin1String("short cookie"))
        FakeControlPort::writeFile(tor.cookieFile, QByteArray(31, 'c'));
    // Only the commands a fault targets are changed; everything else falls back to the real-Tor
    // replay, so each fault shows up at the step it names.
    tor.answer = [&tor, fault](const QByteArray& command, QTcpSocket* socket) -> QByteArray {
        const bool circuits = command == "GETINFO circuit-status";
        // Refused even when the cookie is right.
        if (fault == QLatin1String("refused") && command.startsWith("AUTHENTICATE"))
            return "515 Authentication failed: Authentication cookie did not match expected value.\r\n";
        // Every command, AUTHENTICATE included, gets a reply that is not in control-port form.
        if (fault == QLatin1String("garbage"))
            return "HTTP/1.0 400 Bad Request\r\n\r\n";
        // Null: nothing is ever sent, so only the time budget can end the session.
        if (fault == QLatin1String("silent"))
            return QByteArray();
        // Sends the first 200 bytes of the data block and then closes, so the reply stops partway
        // through its lines.
        if (fault == QLatin1String("close") && circuits) {
            socket->write(kCircuitStatus.left(200));
            socket->flush();
            socket->disconnectFromHost();
            return QByteArray();
        }
        if (fault == QLatin1String("552") && circuits)
            return "552 Unrecognized key \"circuit-status\"\r\n";
        if (fault == QLatin1String("internal only") && circuits)
            return "250+circuit-status=\r\n" + kCircuitStatus.split('\n').at(1) + "\n.\r\n250 OK\r\n";
        return tor.tor(command);
    };

    QObject owner;
    // Started before the session, so the check below covers the whole session from its start.
    QElapsedTimer clock;
    clock.start();
    const auto outcome = read(&owner, access, QStringLiteral("192.0.2.10"));
    // Waits well past the 2000 ms budget, so a session that misses its budget fails on the time
    // check instead of timing out here.
    QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 10000);
    QVERIFY(!outcome->circuit.ok);
    QCOMPARE(outcome->circuit.errorKind, kind);
    QVERIFY2(outcome->circuit.error.startsWith(error), qPrintable(outcome->circuit.error));
    QVERIFY(!outcome->circuit.error.isEmpty());
    // Reported once, and within the budget (plus the slack of a loaded machine).
    QTest::qWait(100);
    QCOMPARE(outcome->calls, 1);
    QVERIFY(clock.elapsed() < 2000 + 5000);
}

// circuit-status never gets an answer, so the owner is deleted while the session still waits for a
// reply. The test expects the session to be deleted too, and its callback never to run.
void TstTorControl::ownerGoneMidConversation() {
    FakeControlPort tor(m_folder->path());
    tor.answer = [&tor](const QByteArray& command, QTcpSocket*) {
        return command == "GETINFO circuit-status" ? QByteArray() : tor.tor(command);
    };
    auto owner = std::make_unique<QObject>();
    auto outcome = std::make_shared<Outcome>();
    // Becomes null when the Session is destroyed, which is what the wait below looks for.
    QPointer<Session> session = new Session(owner.get(), tor.access());
    session->readCircuit(QString(), QString(), [outcome](const Circuit&) { ++outcome->calls; });
    // Once this command is recorded, authentication has passed and the session is waiting on the
    // reply that never comes.
    QTRY_VERIFY_WITH_TIMEOUT(tor.commands.contains("GETINFO circuit-status"), 5000);
    owner.reset();
    QTRY_VERIFY_WITH_TIMEOUT(session.isNull(), 5000);
    QCOMPARE(outcome->calls, 0);
}

void TstTorControl::closesARouteAndItsLegs() {
    FakeControlPort tor(m_folder->path());
    QObject owner;
    int calls = 0;
    bool closed = false;
    auto* session = new Session(&owner, tor.access());
    // The fake Tor accepts 7 and answers 552 for 8.
    session->closeCircuits({QStringLiteral("7"), QStringLiteral("8")}, [&](bool ok, const QString&) {
        ++calls;
        closed = ok;
    });
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
    // Circuit 8 had gone already (552): what was asked for holds all the same.
    QVERIFY(closed);
    // mid(1) skips AUTHENTICATE; after it come exactly one CLOSECIRCUIT per id, in the order
    // given.
    QCOMPARE(tor.commands.mid(1), (QList<QByteArray>{"CLOSECIRCUIT 7", "CLOSECIRCUIT 8"}));
}

QTEST_GUILESS_MAIN(TstTorControl)
#include "tst_tor_control.moc"
