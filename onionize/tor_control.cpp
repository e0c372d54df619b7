/*
 * Runs each control-port conversation with the bundled Tor as one Session. The session reads the
 * port from its file, checks that the listening process is the verified Tor, connects and
 * authenticates with the cookie. It then either reads the circuit for a site or closes the given
 * circuits. Each step sends one command and carries on from that command's reply handler, so
 * commands go out one at a time and replies reach their handlers in sending order. Every outcome
 * passes through fail or finish, which act at most once, report to the callback while an owner is
 * set, and schedule the session's deletion.
 */
#include "onionize/tor_control.h"

#include "onionize/onionize_os.h"
#include "onionize/port_owner.h"
#include "onionize/tor_control_session.h"
#include "onionize/tor_launcher.h"
#include "platform/file_ops.h"

#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QTcpSocket>

namespace TorControl {

namespace {

// Reading up to twice the expected size lets a longer cookie file show up as too long instead of
// being cut to 32 bytes; for example, a 40-byte file reads as 40 bytes and is refused.
constexpr qint64 kCookieReadLimit = 64;
constexpr qsizetype kCookieSize = 32;

} // namespace

Access Access::bundledTor() {
    Access access;
    access.portFile = controlPortFile();
    access.cookieFile = controlCookieFile();
    // All three must hold: a positive pid, a process of the same user, and one verified as the
    // bundled Tor.
    access.trustedOwner = [](qint64 pid) {
        return pid > 0 && isSameUserProcess(pid) && isVerifiedTorProcess(pid);
    };
    return access;
}

Session::Session(QObject* owner, Access access)
    : m_owner(owner), m_access(std::move(access)), m_socket(new QTcpSocket(this)) {
    // A single single-shot timer bounds the whole session, and its timeout fails the session with
    // ErrorOther.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { fail(ErrorOther, QStringLiteral("control port did not answer in time")); });
    connect(m_socket, &QTcpSocket::connected, this, &Session::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &Session::onReadyRead);
    // A socket error before authentication means the port could not be used, so it counts as
    // unreachable; after authentication it counts as another error.
    connect(m_socket, &QTcpSocket::errorOccurred, this,
            [this] { fail(m_authenticated ? ErrorOther : ErrorUnreachable, m_socket->errorString()); });
    if (owner) {
        // Nothing is reported to an owner that is gone, but the session still ends and deletes itself.
        connect(owner, &QObject::destroyed, this, [this] {
            m_circuitDone = nullptr;
            m_closeDone = nullptr;
            finish();
        });
    }
}

Session::~Session() = default;

void Session::readCircuit(const QString& host, const QString& exitAddress, CircuitCallback done) {
    m_host = host;
    m_exitAddress = exitAddress;
    m_circuitDone = std::move(done);
    // Deferring start to the event loop means done never runs before this call returns.
    QTimer::singleShot(0, this, &Session::start);
}

void Session::closeCircuits(const QStringList& ids, CloseCallback done) {
    m_closing = true;
    m_closeIds = ids;
    m_closeDone = std::move(done);
    QTimer::singleShot(0, this, &Session::start);
}

// Refuses when no listener pid is found, when no trustedOwner predicate is set, or when the
// predicate says no. owner receives the pid in every case, for use in the error message.
bool Session::peerIsTrusted(quint16 port, qint64* owner) const {
    *owner = listenerPid(port);
    return *owner > 0 && m_access.trustedOwner && m_access.trustedOwner(*owner);
}

void Session::start() {
    if (m_finished)
        return;
    // Only the port is taken from the file, and the connection always goes to the local host. A
    // file that cannot be opened, or one without a valid address:port, parses as port 0.
    QFile file(m_access.portFile);
    const quint16 port = file.open(QIODevice::ReadOnly) ? parseControlPort(file.read(4096)) : 0;
    if (port == 0) {
        fail(ErrorUnreachable, QStringLiteral("no control port file at %1").arg(m_access.portFile));
        return;
    }
    qint64 owner = 0;
    // The owner is checked before any connection is made, so no bytes reach a listener that is not
    // the verified Tor.
    if (!peerIsTrusted(port, &owner)) {
        fail(ErrorNotVerified, QStringLiteral("control port is not the verified bundled Tor"));
        return;
    }
    // One budget for the whole conversation: it is never restarted.
    m_timer.start(m_access.budgetMs);
    m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

void Session::onConnected() {
    // The listener may have changed hands between the check and the connection: the peer is checked again.
    qint64 owner = 0;
    if (!peerIsTrusted(m_socket->peerPort(), &owner)) {
        fail(ErrorNotVerified,
             QStringLiteral("control port is held by pid %1, not the verified bundled Tor").arg(owner));
        return;
    }
    m_result.pid = owner;
    QFile file(m_access.cookieFile);
    QByteArray cookie = file.open(QIODevice::ReadOnly) ? file.read(kCookieReadLimit) : QByteArray();
    if (cookie.size() != kCookieSize) {
        cleanse(cookie);
        fail(ErrorCookie, QStringLiteral("control cookie missing or malformed"));
        return;
    }
    // The cookie, its hex form and the command are each passed to cleanse as soon as the next form
    // has been built.
    QByteArray hex = cookie.toHex();
    cleanse(cookie);
    QString command = QStringLiteral("AUTHENTICATE ") + QString::fromLatin1(hex);
    cleanse(hex);
    // Runs when Tor answers. A 250 reply means the session is authenticated, and it then either
    // closes the requested circuits or starts reading circuits.
    send(command, [this](const Reply& reply) {
        if (reply.status != 250) {
            fail(ErrorCookie, QStringLiteral("Tor refused the control cookie"));
            return;
        }
        m_authenticated = true;
        if (m_closing)
            closeNext();
        else
            readCircuits();
    });
    cleanse(command);
}

void Session::send(const QString& command, ReplyHandler handler) {
    // Handlers are queued in sending order, and onReadyRead gives each non-event reply to the
    // oldest handler, which relies on Tor answering commands in order.
    m_handlers.append(std::move(handler));
    QByteArray bytes = command.toLatin1() + "\r\n";
    m_socket->write(bytes);
    cleanse(bytes);
}

void Session::onReadyRead() {
    m_reader.append(m_socket->readAll());
    Reply reply;
    // The loop stops once a handler has ended the session, so no reply is handled after an
    // outcome; a reply that arrives with no command waiting is dropped.
    while (!m_finished && m_reader.next(reply)) {
        // Asynchronous events answer no command.
        if (reply.status / 100 == 6 || m_handlers.isEmpty())
            continue;
        // The handler is taken out of the queue before it runs, so finish clearing the queue from
        // inside the handler does not destroy it while it is still running.
        const ReplyHandler handler = m_handlers.takeFirst();
        handler(reply);
    }
    // A malformed stream fails the session only after every complete reply before it has been
    // handled.
    if (!m_finished && m_reader.malformed())
        fail(ErrorOther, QStringLiteral("unexpected control reply"));
}

// Only circuits that pass usable are kept. If reading stream-status fails, the session goes on
// without streams and cannot match circuits by host.
void Session::readCircuits() {
    send(QStringLiteral("GETINFO circuit-status"), [this](const Reply& reply) {
        if (reply.status != 250) {
            fail(ErrorOther, QStringLiteral("GETINFO circuit-status failed (%1)").arg(reply.status));
            return;
        }
        const QStringList lines = reply.values(QStringLiteral("circuit-status"));
        for (const QString& line : lines) {
            CircuitEntry circuit = parseCircuitLine(line);
            if (circuit.usable())
                m_circuits.append(std::move(circuit));
        }
        send(QStringLiteral("GETINFO stream-status"), [this](const Reply& streams) {
            if (streams.status == 250)
                m_streams = streams.values(QStringLiteral("stream-status"));
            if (m_circuits.isEmpty()) {
                fail(ErrorNoCircuit, QStringLiteral("Tor has no built circuit for web traffic yet"));
                return;
            }
            // The fingerprints of all kept circuits are queued once each, and relays already
            // looked up are skipped.
            for (const CircuitEntry& circuit : std::as_const(m_circuits)) {
                for (const QString& fingerprint : circuit.fingerprints) {
                    if (!m_relays.contains(fingerprint) && !m_relayQueue.contains(fingerprint))
                        m_relayQueue.append(fingerprint);
                }
            }
            nextRelay();
        });
    });
}

// Looks up one relay per reply, one after another. When the queue is empty, every relay has an
// entry and the circuit is chosen.
void Session::nextRelay() {
    if (m_relayQueue.isEmpty()) {
        chooseCircuit();
        return;
    }
    const QString fingerprint = m_relayQueue.takeFirst();
    send(QStringLiteral("GETINFO ns/id/") + fingerprint, [this, fingerprint](const Reply& reply) {
        Relay relay;
        // A failed lookup still records the relay with only its fingerprint, so pathOf finds an
        // entry for every hop.
        if (reply.status == 250)
            relay = parseRouterStatus(reply.values(QStringLiteral("ns/id/") + fingerprint));
        relay.fingerprint = fingerprint;
        // The country is left empty here and filled in per address once the circuit has been
        // chosen.
        relay.country.clear();
        m_relays.insert(fingerprint, relay);
        nextRelay();
    });
}

// Only addresses on the chosen path and its conflux legs are looked up. Each distinct address is
// asked once, in sorted order.
void Session::chooseCircuit() {
    if (!pickCircuit(m_circuits, m_streams, m_relays, m_host, m_exitAddress, m_result)) {
        fail(ErrorNoCircuit, QStringLiteral("Tor has no built circuit for web traffic yet"));
        return;
    }
    QSet<QString> addresses;
    auto collect = [&addresses](const QList<Relay>& path) {
        for (const Relay& relay : path) {
            if (!relay.address.isEmpty())
                addresses.insert(relay.address);
        }
    };
    collect(m_result.path);
    for (const QList<Relay>& leg : std::as_const(m_result.legs))
        collect(leg);
    m_addressQueue = QStringList(addresses.cbegin(), addresses.cend());
    m_addressQueue.sort();
    nextCountry();
}

// Once every address has been asked, each hop gets the country found for its address, or an empty
// one when Tor gave none.
void Session::nextCountry() {
    if (m_addressQueue.isEmpty()) {
        auto fill = [this](QList<Relay>& path) {
            for (Relay& relay : path)
                relay.country = m_countries.value(relay.address);
        };
        fill(m_result.path);
        for (QList<Relay>& leg : m_result.legs)
            fill(leg);
        m_result.ok = true;
        finish();
        return;
    }
    const QString address = m_addressQueue.takeFirst();
    send(QStringLiteral("GETINFO ip-to-country/") + address, [this, address](const Reply& reply) {
        if (reply.status == 250) {
            const QString country = parseCountry(reply.values(QStringLiteral("ip-to-country/") + address).value(0));
            if (!country.isEmpty())
                m_countries.insert(address, country);
        }
        nextCountry();
    });
}

// Closes one circuit per reply, in the given order, and an empty list succeeds right after
// authentication. The first refusal other than 552 fails the whole request and leaves the
// remaining circuits open.
void Session::closeNext() {
    if (m_closeIds.isEmpty()) {
        m_result.ok = true;
        finish();
        return;
    }
    const QString id = m_closeIds.takeFirst();
    send(QStringLiteral("CLOSECIRCUIT ") + id, [this, id](const Reply& reply) {
        // 552: Tor no longer knows the circuit, which is what was asked for.
        if (reply.status != 250 && reply.status != 552) {
            fail(ErrorOther, QStringLiteral("CLOSECIRCUIT %1 failed (%2)").arg(id).arg(reply.status));
            return;
        }
        closeNext();
    });
}

// Only the first outcome counts: once the session has finished, later failures such as a timeout
// or a socket error are ignored.
void Session::fail(int kind, const QString& message) {
    if (m_finished)
        return;
    m_result.ok = false;
    m_result.errorKind = kind;
    m_result.error = message;
    finish();
}

// Takes the callbacks and a copy of the result before the socket is aborted. The callbacks
// therefore run with the outcome even though deletion has already been scheduled; deleteLater
// keeps the members valid until the event loop runs again.
void Session::finish() {
    if (m_finished)
        return;
    m_finished = true;
    m_timer.stop();
    m_result.time = QDateTime::currentDateTime();
    CircuitCallback circuitDone = std::move(m_circuitDone);
    CloseCallback closeDone = std::move(m_closeDone);
    m_circuitDone = nullptr;
    m_closeDone = nullptr;
    const Circuit result = m_result;
    m_handlers.clear();
    m_socket->abort();
    deleteLater();
    // A null owner gets no report, and when the owner was destroyed its handler had already
    // cleared the callbacks.
    if (!m_owner)
        return;
    if (circuitDone)
        circuitDone(result);
    if (closeDone)
        closeDone(result.ok, result.error);
}

// The session deletes itself when it finishes; parent only decides whether done is called.
void fetchCircuit(QObject* parent, const QString& host, const QString& exitAddress, CircuitCallback done) {
    auto* session = new Session(parent, Access::bundledTor());
    session->readCircuit(host, exitAddress, std::move(done));
}

void closeCircuits(QObject* parent, const QStringList& ids, CloseCallback done) {
    auto* session = new Session(parent, Access::bundledTor());
    session->closeCircuits(ids, std::move(done));
}

} // namespace TorControl
