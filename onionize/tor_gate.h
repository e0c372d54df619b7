#pragma once

// The way the browser's own requests to Tor (the exit check and the relay lookup) reach the SOCKS port: a relay on a
// loopback port of its own that asks the watch before every connection it opens to Tor. A network stack that sends a
// request again on a new connection once Tor went away (Qt's does so at once, from a thread of its own) thus never
// reaches whatever listens on Tor's port by then.

#include <QObject>
#include <QTcpServer>

class TorWatch;

class TorGate : public QObject {
    Q_OBJECT
public:
    TorGate(TorWatch* watch, quint16 torPort, QObject* parent = nullptr);
    /// The loopback port to give as the SOCKS proxy; 0 when none could be opened.
    quint16 port() const;

private:
    void accept();

    TorWatch* m_watch;
    quint16 m_torPort;
    QTcpServer m_server;
};
