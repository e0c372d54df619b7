#pragma once

// A small HTTPS server on 127.0.0.1 for the update checks: a certificate made for "localhost" when the server
// starts (trusted by the browser code only through its test seam), one canned answer per path, and a record of the
// requests it got. It stands in for the remote services, which tests never reach.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslServer>
#include <QString>
#include <QUrl>

class LocalHttpsServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        bool hang = false; ///< accept the request and never answer it
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; ///< names in lower case
    };

    explicit LocalHttpsServer(QObject* parent = nullptr);
    /// Makes the certificate, writes it to caFile (PEM) and listens; false when any step fails.
    bool start(const QString& caFile);
    QUrl url(const QString& path) const;

    void answer(const QByteArray& path, const Answer& answer) { m_answers.insert(path, answer); }
    const QList<Request>& requests() const { return m_requests; }

private:
    void serve(QSslSocket* socket);

    QSslServer m_server;
    QHash<QByteArray, Answer> m_answers;
    QList<Request> m_requests;
};
