/*
 * A loopback TLS server for tests of certificate errors, with a certificate and RSA key read from
 * tests/support under RUVO_SOURCE_DIR. The constructor counts each TLS handshake the server starts
 * and connects each accepted socket's readyRead to answer, which sends one HTML page per
 * connection. handshakes() counts clients that began TLS and served() those that got the page, so
 * a test can tell a client that connected from one that read the page.
 */
#pragma once

// A site whose certificate fails: a TLS server on loopback with the self-signed certificate of "bad.test", which
// serves one page and counts what it served.

#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QUrl>

class BadTlsServer : public QObject {
public:
    BadTlsServer() {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(fixture("bad-test.crt")));
        tls.setPrivateKey(QSslKey(fixture("bad-test.key"), QSsl::Rsa));
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_handshakes; });
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QUrl url() const { return QUrl(QStringLiteral("https://bad.test:%1/").arg(m_server.serverPort())); }
    int served() const { return m_served; }
    int handshakes() const { return m_handshakes; }

private:
    static QByteArray fixture(const char* name) {
        QFile file(qEnvironmentVariable("RUVO_SOURCE_DIR") + QStringLiteral("/tests/support/") + QLatin1String(name));
        // An unreadable fixture gives an empty certificate or key.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void answer(QTcpSocket* socket) {
        // Waits for a whole request line; the answered property stops later readyRead signals on
        // the same socket from answering twice.
        if (!socket->canReadLine() || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        const QByteArray line = socket->readLine();
        // A favicon request is closed unanswered and left out of served, so only pages are
        // counted.
        if (line.contains("favicon"))
            return socket->disconnectFromHost();
        ++m_served;
        const QByteArray body = "<title>secret site</title>secret";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QSslServer m_server;
    int m_served = 0;
    int m_handshakes = 0;
};
