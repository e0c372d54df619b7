/*
 * Serves canned HTML to one request per connection on loopback. The constructor picks a plain or a
 * TLS listener, listen() binds a free port, and url() builds addresses for any host name on that
 * port. setPage and requireLogin fill two tables keyed by path, which answer() reads once a
 * request's whole header block has arrived. Every Authorization value seen is appended to a list
 * that authorizations() returns in arrival order. Each connection gets at most one response and is
 * then closed.
 */
#pragma once

// A small HTTP and HTTPS server on loopback for engine tests: pages by path, HTTP Basic authentication on chosen
// paths, and a record of the request lines and credentials received. The HTTPS side uses a certificate made at
// start for the *.test names; the test starts the engine with certificate errors ignored, since no authority
// signed it.

#include <QHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace web_test {

// Takes ownership of the memory BIO. QByteArray copies the bytes before BIO_free releases the BIO,
// so the caller must not use or free it afterwards.
inline QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray bytes(data, int(size));
    BIO_free(bio);
    return bytes;
}

/// A self-signed certificate and its key for site.test, other.test and every other *.test name.
inline QSslConfiguration selfSignedConfiguration() {
    // Builds the certificate with a fresh P-256 key. The version field is zero-based, so 2 means
    // X.509 version 3. It has serial 1 and is valid from one hour back until seven days ahead (7 ×
    // 86400 = 604800 seconds).
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("site.test"), -1, -1,
                               0);
    // Issuer and subject are the same name and the key signs its own certificate, which is what
    // makes it self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* names =
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:site.test,DNS:other.test,DNS:*.test");
    X509_add_ext(cert, names, -1);
    X509_EXTENSION_free(names);
    X509_sign(cert, key, EVP_sha256());
    // The certificate and key leave OpenSSL as PEM text so Qt can read them. The OpenSSL objects
    // are freed once written, and the key is written unencrypted.
    BIO* certPem = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certPem, cert);
    BIO* keyPem = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyPem, key, nullptr, nullptr, 0, nullptr, nullptr);
    X509_free(cert);
    EVP_PKEY_free(key);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(bioBytes(certPem)));
    configuration.setPrivateKey(QSslKey(bioBytes(keyPem), QSsl::Ec));
    // VerifyNone means the server asks connecting clients for no certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

class WebServer : public QObject {
public:
    // Either server is a child of this object and is deleted with it.
    explicit WebServer(bool tls) {
        if (tls) {
            auto* server = new QSslServer(this);
            server->setSslConfiguration(selfSignedConfiguration());
            m_server = server;
        } else {
            m_server = new QTcpServer(this);
        }
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // Takes every waiting socket. answer runs once at once for bytes already buffered,
            // then again on each readyRead until the header block is complete.
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
                answer(socket);
            }
        });
    }
    // No port is given, so the system picks a free one; port() reads it after a successful listen.
    bool listen() { return m_server->listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server->serverPort(); }
    QString url(const QString& host, const QString& path) const {
        return QStringLiteral("%1://%2:%3%4")
            .arg(qobject_cast<QSslServer*>(m_server) ? QStringLiteral("https") : QStringLiteral("http"), host)
            .arg(port())
            .arg(path);
    }
    void setPage(const QString& path, const QString& html) { m_pages.insert(path, html.toUtf8()); }
    /// The path answers 401 until a request carries these Basic credentials.
    void requireLogin(const QString& path, const QByteArray& userColonPassword) {
        // Stores the whole header value a request must match byte for byte; "user:pw" becomes
        // "Basic dXNlcjpwdw==".
        m_logins.insert(path, "Basic " + userColonPassword.toBase64());
    }
    QByteArrayList authorizations() const { return m_authorizations; }

private:
    void answer(QTcpSocket* socket) {
        // The answered property stops a second response when more bytes arrive later.
        if (socket->property("answered").toBool())
            return;
        // peek leaves the data unread. Nothing is parsed until the blank line that ends the
        // headers lies within the first 64 KiB.
        const QByteArray head = socket->peek(64 * 1024);
        if (!head.contains("\r\n\r\n"))
            return;
        socket->setProperty("answered", true);
        const QByteArrayList lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
        // The path is the second word of the request line. It keeps any query string, so keys must
        // be written the same way.
        const QString path = QString::fromLatin1(lines.first().split(' ').value(1));
        QByteArray authorization;
        for (const QByteArray& line : lines) {
            // The header name is matched case-insensitively, and 14 is the length of
            // "authorization:". When a request has several such headers, the last one wins.
            if (line.toLower().startsWith("authorization:"))
                authorization = line.mid(14).trimmed();
        }
        if (!authorization.isEmpty())
            m_authorizations << authorization;
        QByteArray status = "200 OK";
        QByteArray extra;
        QByteArray body = m_pages.value(path, QByteArrayLiteral("<title>page</title>page"));
        // Refuses a missing or different header, with a challenge so the client can ask for
        // credentials.
        if (m_logins.contains(path) && authorization != m_logins.value(path)) {
            status = "401 Unauthorized";
            extra = "WWW-Authenticate: Basic realm=\"test\"\r\n";
            body = "<title>refused</title>refused";
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\n" + extra +
                      "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer* m_server = nullptr;
    QHash<QString, QByteArray> m_pages;
    QHash<QString, QByteArray> m_logins;
    QByteArrayList m_authorizations;
};

} // namespace web_test
