#pragma once

#include <QByteArray>
#include <QObject>

class QTimer;

/// Copies a saved password to the clipboard and takes it back: after a while, when the vault locks, and when the
/// window goes, as long as the clipboard still holds that password. Clipboard managers are asked not to keep it.
/// Only a digest of the copied text is remembered.
class SecretClipboard : public QObject {
    Q_OBJECT
public:
    explicit SecretClipboard(QObject* parent = nullptr, int clearAfterMs = 30000);
    ~SecretClipboard() override;

    void copy(const QString& secret);
    /// Empties the clipboard when it still holds the copied secret.
    void clearIfOurs();

private:
    QTimer* m_timer = nullptr;
    QByteArray m_digest;
};
