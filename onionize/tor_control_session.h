#pragma once

// One conversation with Tor's control port: connect, check who listens, authenticate with the cookie, then either
// read the circuits, streams, relays and countries that make a route, or close circuits. It reports once and then
// deletes itself. Callers use tor_control.h; the tests drive a session against control ports of their own.

#include "onionize/tor_control.h"
#include "onionize/tor_control_parse.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace TorControl {

/// Where a session finds the control port and cookie, and which listener it trusts.
struct Access {
    QString portFile;
    QString cookieFile;
    /// True for the PID of a process that may answer as Tor.
    std::function<bool(qint64 pid)> trustedOwner;
    /// The whole conversation, from connecting to the last reply.
    int budgetMs = 8000;

    /// The bundle's verified Tor of this user, through the files it was started with.
    static Access bundledTor();
};

class Session : public QObject {
    Q_OBJECT
public:
    /// `owner` is the object whose life bounds the report: once it is gone, the callback never runs. It is not the
    /// session's parent; the session deletes itself.
    Session(QObject* owner, Access access);
    ~Session() override;

    /// Each starts the conversation on the next turn of the event loop; a session runs one of them, once.
    void readCircuit(const QString& host, const QString& exitAddress, CircuitCallback done);
    void closeCircuits(const QStringList& ids, CloseCallback done);

private:
    using ReplyHandler = std::function<void(const Reply&)>;

    void start();
    void onConnected();
    void onReadyRead();
    void send(const QString& command, ReplyHandler handler);
    bool peerIsTrusted(quint16 port, qint64* owner) const;
    void readCircuits();
    void nextRelay();
    void chooseCircuit();
    void nextCountry();
    void closeNext();
    void fail(int kind, const QString& message);
    void finish();

    QPointer<QObject> m_owner;
    Access m_access;
    QString m_host;
    QString m_exitAddress;
    QStringList m_closeIds;
    CircuitCallback m_circuitDone;
    CloseCallback m_closeDone;
    QTcpSocket* m_socket;
    QTimer m_timer;
    ReplyReader m_reader;
    QList<ReplyHandler> m_handlers;
    bool m_closing = false;
    bool m_authenticated = false;
    bool m_finished = false;
    QList<CircuitEntry> m_circuits;
    QStringList m_streams;
    QHash<QString, Relay> m_relays;
    QStringList m_relayQueue;
    QStringList m_addressQueue;
    QHash<QString, QString> m_countries;
    Circuit m_result;
};

} // namespace TorControl
