#pragma once

// A small HTTP server on loopback for engine tests. It answers every request from a table of pages and redirects
// and records "host path" of each, so that a test can tell which requests reached it (the engine's host resolver
// rules send test names such as site.test here).

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

class PageServer : public QObject {
public:
    QStringList seen;                                                    // "host path" of every request, in order
    QHash<QString, QByteArray> pages;                                    // path -> HTML
    QHash<QString, QByteArray> redirects;                                // path -> Location of a 302 answer
    QByteArray otherBody = QByteArrayLiteral("<title>page</title>page"); // for every other path
    QByteArray otherType = QByteArrayLiteral("text/html; charset=utf-8");

    bool listen() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& host, const QString& path) const {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(port()).arg(path);
    }
    bool sawHost(const QString& host) const {
        return std::any_of(seen.cbegin(), seen.cend(), [&](const QString& s) { return s.startsWith(host + ' '); });
    }

private:
    void answer(QTcpSocket* socket) {
        const QByteArray request = socket->peek(64 * 1024);
        if (!request.contains("\r\n\r\n"))
            return;
        socket->readAll();
        const QList<QByteArray> lines = request.split('\n');
        const QString path = QString::fromLatin1(lines.value(0).split(' ').value(1));
        QByteArray host;
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("host:"))
                host = line.mid(5).trimmed();
        }
        seen << QString::fromLatin1(host.left(host.lastIndexOf(':'))) + QLatin1Char(' ') + path;
        if (redirects.contains(path)) {
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + redirects.value(path) +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else {
            const bool known = pages.contains(path);
            const QByteArray body = known ? pages.value(path) : otherBody;
            const QByteArray type = known ? QByteArrayLiteral("text/html; charset=utf-8") : otherType;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        }
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
};
