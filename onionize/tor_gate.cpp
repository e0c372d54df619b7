#include "onionize/tor_gate.h"

#include "onionize/tor_watch.h"

#include <QTcpSocket>

TorGate::TorGate(TorWatch* watch, quint16 torPort, QObject* parent)
    : QObject(parent), m_watch(watch), m_torPort(torPort) {
    connect(&m_server, &QTcpServer::newConnection, this, &TorGate::accept);
    (void)m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 TorGate::port() const {
    return m_server.isListening() ? m_server.serverPort() : 0;
}

void TorGate::accept() {
    while (QTcpSocket* in = m_server.nextPendingConnection()) {
        // Asked right before the connection to Tor is opened; the watch reads Tor's descriptors afresh each time.
        if (!m_watch || !m_watch->admits()) {
            in->abort();
            in->deleteLater();
            continue;
        }
        // The connection to Tor lives as long as the one it serves, and ends it when it ends.
        auto* out = new QTcpSocket(in);
        connect(out, &QTcpSocket::connected, in, [in, out] { out->write(in->readAll()); });
        connect(in, &QTcpSocket::readyRead, out, [in, out] {
            if (out->state() == QAbstractSocket::ConnectedState)
                out->write(in->readAll());
        });
        connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
        connect(out, &QTcpSocket::errorOccurred, in, [in, out](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError || out->state() != QAbstractSocket::ConnectedState)
                in->abort();
        });
        connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
        connect(in, &QTcpSocket::errorOccurred, in, [in] { in->deleteLater(); });
        out->connectToHost(QHostAddress(QHostAddress::LocalHost), m_torPort);
    }
}
