#pragma once

// The local socket through which a running normal window receives addresses from other processes of its user. It
// lives in the private runtime folder (0700), and both ends check that the other runs as the same user.
//
// Message: the 8 bytes "RUVOADR1", the payload length as 4 bytes big-endian, then the payload: the addresses in
// UTF-8, one per line (LF). Reply: one line, "OK <number opened>" or "NO <reason>".

#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalSocket;
class QLockFile;

namespace AddressMessage {
inline constexpr char kMagic[] = "RUVOADR1";
inline constexpr int kHeaderSize = 12;
inline constexpr int kMaxPayload = 256 * 1024;
inline constexpr int kMaxAddresses = 100;

/// The whole message; empty when the addresses do not fit in one (empty, a line feed inside, too many or too long).
QByteArray encode(const QStringList& addresses);
/// The addresses of a payload; false with a reason when it is not UTF-8, holds an empty line or too many lines.
[[nodiscard]] bool decodePayload(const QByteArray& payload, QStringList* addresses, QString* reason);
} // namespace AddressMessage

/// The socket of this user's running normal window: runtime folder + "/addresses.sock"; empty without one.
QString addressSocketPath();

/// The listening end, owned by a normal window. Well-formed messages from the same user are checked address by
/// address; those that may be opened arrive through addressesReceived, in hand-off form.
class AddressServer : public QObject {
    Q_OBJECT
public:
    /// `socketPath` empty means addressSocketPath(); tests give one of their own.
    explicit AddressServer(const QString& socketPath = {}, QObject* parent = nullptr);
    ~AddressServer() override;

    /// Takes the lock beside the socket, removes a socket left by a crashed window and listens. False with a reason
    /// when another window holds the lock or the socket cannot be made.
    [[nodiscard]] bool listen(QString* reason = nullptr);
    bool isListening() const { return m_server.isListening(); }
    QString socketPath() const { return m_path; }

Q_SIGNALS:
    void addressesReceived(const QStringList& addresses);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    void reply(QLocalSocket* socket, const QByteArray& line);
    void forget(QLocalSocket* socket);

    QString m_path;
    QLocalServer m_server;
    std::unique_ptr<QLockFile> m_lock;
    QHash<QLocalSocket*, QByteArray> m_pending;
};

enum class HandOff { NoWindow, Delivered, Failed };

/// Hands `addresses` (in hand-off form) to the window listening on `socketPath`. NoWindow when none listens or the
/// socket is not this user's; Failed, with `reason`, when the window refused them or did not answer in time.
HandOff handOffAddresses(const QStringList& addresses, const QString& socketPath, QString* reason = nullptr);
