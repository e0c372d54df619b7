/*
 * Puts a secret on the system clipboard and later removes it, but only if the clipboard still
 * holds that text. copy stores a SHA-256 digest of the secret and starts a single-shot timer. The
 * timeout, the destructor and outside callers all go through clearIfOurs. It compares the
 * clipboard's current text by digest and then forgets the digest either way.
 */
#include "vault_ui/secret_clipboard.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace {
QByteArray digestOf(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}
} // namespace

SecretClipboard::SecretClipboard(QObject* parent, int clearAfterMs) : QObject(parent), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    m_timer->setInterval(clearAfterMs);
    connect(m_timer, &QTimer::timeout, this, &SecretClipboard::clearIfOurs);
}

SecretClipboard::~SecretClipboard() {
    clearIfOurs();
}

void SecretClipboard::copy(const QString& secret) {
    // The clipboard takes ownership of this QMimeData.
    auto* data = new QMimeData;
    data->setText(secret);
    // The hint that desktop clipboard managers read to leave a password out of their history.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
    m_digest = digestOf(secret);
    // A second copy replaces the digest and restarts the full delay.
    m_timer->start();
}

void SecretClipboard::clearIfOurs() {
    m_timer->stop();
    if (m_digest.isEmpty())
        return;
    // When no application instance exists, there is no clipboard to touch and only the digest is
    // forgotten.
    QClipboard* clipboard = QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
    // Text the user copied in the meantime has another digest and is left alone.
    if (clipboard && digestOf(clipboard->text()) == m_digest)
        clipboard->clear();
    m_digest.clear();
}
