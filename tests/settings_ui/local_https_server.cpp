#include "tests/settings_ui/local_https_server.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>

namespace {

// Holds an OpenSSL object in a unique_ptr whose deleter calls the matching free function, so every
// early return in makeCertificate releases what was made so far.
template <typename T, void (*Free)(T*)> using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

// Runs one PEM writer into a memory BIO and copies the bytes out; returns empty when the BIO
// cannot be made or the writer does not return 1, which makeCertificate treats as failure.
QByteArray pemOf(const std::function<int(BIO*)>& write) {
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

bool addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are both this certificate, as it signs itself; with no config database
    // the extension value must be a plain string such as "DNS:localhost".
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION, X509_EXTENSION_free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A self-signed P-256 certificate for localhost and 127.0.0.1, valid for a day, and its key, both in PEM.
bool makeCertificate(QByteArray& certPem, QByteArray& keyPem) {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> cert(X509_new());
    if (!key || !cert)
        return false;
    // Version value 2 means X.509 v3, which the extensions added below require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // notBefore is set 3600 s in the past so a slightly differing clock does not see the
    // certificate as not yet valid; notAfter is 86400 s, one day, ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    // CA:TRUE lets this one certificate act as the CA file handed to the client, and the
    // alternative names cover both localhost and 127.0.0.1.
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return false;
    certPem = pemOf([&cert](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
    keyPem = pemOf(
        [&key](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return !certPem.isEmpty() && !keyPem.isEmpty();
}

// Only 200 and 404 get their own reason phrase; any other status, e.g. 503, is labelled Internal
// Server Error.
QByteArray reasonOf(int status) {
    return status == 200 ? "OK" : status == 404 ? "Not Found" : "Internal Server Error";
}

} // namespace

LocalHttpsServer::LocalHttpsServer(QObject* parent) : QObject(parent) {
    // Drains every queued connection each time the signal fires; the cast to QSslSocket matches
    // what a QSslServer hands out.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            serve(qobject_cast<QSslSocket*>(socket));
    });
}

bool LocalHttpsServer::start(const QString& caFile) {
    QByteArray certPem;
    QByteArray keyPem;
    if (!makeCertificate(certPem, keyPem))
        return false;
    QFile ca(caFile);
    if (!ca.open(QIODevice::WriteOnly) || ca.write(certPem) != certPem.size())
        return false;
    ca.close();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certPem));
    tls.setPrivateKey(QSslKey(keyPem, QSsl::Ec));
    // The server asks no client certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(tls);
    // No port is given, so the system picks a free one, which url() reads back through
    // serverPort().
    return m_server.listen(QHostAddress::LocalHost);
}

QUrl LocalHttpsServer::url(const QString& path) const {
    return QUrl(QStringLiteral("https://localhost:%1%2").arg(m_server.serverPort()).arg(path));
}

void LocalHttpsServer::serve(QSslSocket* socket) {
    // The buffer is shared with the handler so partial reads accumulate until the blank line
    // ending the headers arrives.
    auto buffer = std::make_shared<QByteArray>();
    // The socket deletes itself on disconnect, which also drops the handler and the buffer it
    // shares.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Splitting on \n leaves a \r on each line, removed by trimmed(); any body after the
        // headers is ignored.
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        // Header lines start at index 1; a line with no colon, or with one in the first position,
        // is skipped, and a repeated name keeps its last value.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                       lines.at(i).mid(colon + 1).trimmed());
        }
        m_requests.append(request);
        buffer->clear();
        // An unregistered path is answered with 404 and the body "not here".
        const Answer answer = m_answers.value(request.path, Answer{404, "not here", false});
        // A hanging answer keeps the socket open with the request already recorded, so a client's
        // timeout can be exercised.
        if (answer.hang)
            return;
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonOf(answer.status) +
                      "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body);
        // Closing after each reply matches the Connection: close header, so every request arrives
        // on a fresh connection.
        socket->disconnectFromHost();
    });
}
