#include "desktop/address_socket.h"

#include "desktop/outside_address.h"
#include "desktop/peer_credentials.h"
#include "platform/data_locations.h"
#include "platform/file_ops.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

#include <cstdio>

namespace {

constexpr int kMaxClients = 4;
// A client that connects and then says nothing must not hold a slot for long.
constexpr int kClientTimeoutMs = 5000;
constexpr int kConnectTimeoutMs = 2000;
constexpr int kAnswerTimeoutMs = 10000;
constexpr int kMaxReply = 512;
// sizeof(sockaddr_un::sun_path) on Linux, terminating zero included.
constexpr int kMaxSocketPath = 108;

} // namespace

namespace AddressMessage {

QByteArray encode(const QStringList& addresses) {
    if (addresses.isEmpty() || addresses.size() > kMaxAddresses)
        return {};
    for (const QString& address : addresses) {
        if (address.isEmpty() || address.contains(QLatin1Char('\n')))
            return {};
    }
    const QByteArray payload = addresses.join(QLatin1Char('\n')).toUtf8();
    if (payload.size() > kMaxPayload)
        return {};
    QByteArray message(kMagic, 8);
    char length[4];
    qToBigEndian<quint32>(quint32(payload.size()), length);
    message.append(length, 4);
    message.append(payload);
    return message;
}

bool decodePayload(const QByteArray& payload, QStringList* addresses, QString* reason) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(payload);
    if (decoder.hasError()) {
        *reason = QStringLiteral("not UTF-8");
        return false;
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > kMaxAddresses) {
        *reason = QStringLiteral("too many addresses");
        return false;
    }
    for (const QString& line : lines) {
        if (line.isEmpty()) {
            *reason = QStringLiteral("empty address");
            return false;
        }
    }
    *addresses = lines;
    return true;
}

} // namespace AddressMessage

QString addressSocketPath() {
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/addresses.sock");
}

AddressServer::AddressServer(const QString& socketPath, QObject* parent)
    : QObject(parent), m_path(socketPath.isEmpty() ? addressSocketPath() : socketPath) {
    m_server.setMaxPendingConnections(kMaxClients);
    connect(&m_server, &QLocalServer::newConnection, this, &AddressServer::onNewConnection);
}

AddressServer::~AddressServer() {
    for (QLocalSocket* socket : m_pending.keys())
        socket->abort();
    m_server.close(); // removes the socket file
}

bool AddressServer::listen(QString* reason) {
    auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (m_server.isListening())
        return true;
    if (m_path.isEmpty())
        return fail(QStringLiteral("no private runtime folder"));
    if (QFile::encodeName(m_path).size() >= kMaxSocketPath)
        return fail(QStringLiteral("the socket path is too long: %1").arg(m_path));

    // The lock says which window owns the socket. Its owner stays alive as long as it listens, so the lock never
    // goes stale by age; a crashed owner's lock is taken over because its process is gone.
    auto lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return fail(QStringLiteral("another window receives the addresses"));
    // The lock file is made with the process's umask (0644 as a rule); it names our process and host.
    hardenFile(lock->fileName());
    // Holding the lock, any socket file left there belongs to a window that is gone.
    QLocalServer::removeServer(m_path);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_path))
        return fail(m_server.errorString());
    m_lock = std::move(lock);
    return true;
}

void AddressServer::onNewConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            std::fprintf(stderr, "Ruvo: refused addresses from a process of another user\n");
            socket->abort();
            continue;
        }
        if (m_pending.size() >= kMaxClients) {
            socket->abort();
            continue;
        }
        // Nothing larger than one whole message (and one byte that shows it is too long) is ever buffered.
        socket->setReadBufferSize(AddressMessage::kHeaderSize + AddressMessage::kMaxPayload + 1);
        m_pending.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { forget(socket); });
        QTimer::singleShot(kClientTimeoutMs, socket, [this, socket] {
            if (m_pending.contains(socket))
                reply(socket, "NO no complete message in time");
        });
        onReadyRead(socket);
    }
}

void AddressServer::onReadyRead(QLocalSocket* socket) {
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    QByteArray& buffer = it.value();
    const qsizetype limit = AddressMessage::kHeaderSize + AddressMessage::kMaxPayload + 1;
    buffer += socket->read(limit - buffer.size());
    if (buffer.size() < AddressMessage::kHeaderSize)
        return;
    if (!buffer.startsWith(QByteArrayView(AddressMessage::kMagic, 8)))
        return reply(socket, "NO not an address message");
    const quint32 length = qFromBigEndian<quint32>(buffer.constData() + 8);
    if (length > quint32(AddressMessage::kMaxPayload))
        return reply(socket, "NO message too long");
    const qsizetype total = AddressMessage::kHeaderSize + qsizetype(length);
    if (buffer.size() < total)
        return;
    if (buffer.size() > total)
        return reply(socket, "NO data after the message");

    QStringList lines;
    QString reason;
    if (!AddressMessage::decodePayload(buffer.mid(AddressMessage::kHeaderSize), &lines, &reason))
        return reply(socket, "NO " + reason.toUtf8());
    QStringList accepted;
    for (const QString& line : lines) {
        // Another process has no working folder of ours: relative paths arrive resolved, or not at all.
        const OutsideAddress address = classifyOutsideAddress(line, QString());
        if (address.kind == OutsideAddress::Kind::Refused)
            reportRefusedAddress(line, address.reason);
        else
            accepted.append(address.handOffText());
    }
    if (accepted.isEmpty())
        return reply(socket, "NO no address that may be opened");
    reply(socket, "OK " + QByteArray::number(accepted.size()));
    Q_EMIT addressesReceived(accepted);
}

void AddressServer::reply(QLocalSocket* socket, const QByteArray& line) {
    forget(socket);
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->write(line + '\n');
    // Whatever the client still sends is read and dropped until it hangs up (or its time is over): closing on a
    // client that is still writing would lose the reply that tells it why.
    connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->skip(socket->bytesAvailable()); });
    socket->skip(socket->bytesAvailable());
    QTimer::singleShot(kClientTimeoutMs, socket, [socket] { socket->abort(); });
}

void AddressServer::forget(QLocalSocket* socket) {
    m_pending.remove(socket);
}

HandOff handOffAddresses(const QStringList& addresses, const QString& socketPath, QString* reason) {
    auto result = [reason](HandOff outcome, const QString& why) {
        if (reason)
            *reason = why;
        return outcome;
    };
    const QByteArray message = AddressMessage::encode(addresses);
    if (socketPath.isEmpty() || message.isEmpty())
        return result(HandOff::NoWindow, QStringLiteral("nothing to hand over"));
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return result(HandOff::NoWindow, socket.errorString());
    // The folder is the user's own, yet a socket there that another user serves is not our window.
    if (!peerIsSameUser(socket.socketDescriptor()))
        return result(HandOff::NoWindow, QStringLiteral("the socket belongs to another user"));

    socket.write(message);
    QDeadlineTimer deadline(kAnswerTimeoutMs);
    while (socket.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < kMaxReply && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += socket.read(kMaxReply - answer.size());
    }
    answer = answer.left(answer.indexOf('\n'));
    if (answer.startsWith("OK "))
        return result(HandOff::Delivered, QString());
    if (answer.startsWith("NO "))
        return result(HandOff::Failed, QString::fromUtf8(answer.mid(3)));
    return result(HandOff::Failed, QStringLiteral("the running window did not answer"));
}
