#pragma once

// AES-256-GCM sealing. A sealed blob is nonce (12) | tag (16) | ciphertext (n); a "RUVS" container is
// "RUVS" | 0x01 | label length | label | sealed blob, with the container header as additional data, so that a
// container cannot be opened under another label.

#include <QByteArray>

class SecureBuffer;

inline constexpr int kGcmNonceSize = 12;
inline constexpr int kGcmTagSize = 16;
inline constexpr int kSealOverhead = kGcmNonceSize + kGcmTagSize;

/// The sealed blob, or empty on failure (the key must hold exactly 32 bytes).
QByteArray aesGcmSeal(const SecureBuffer& key, const QByteArray& plaintext, const QByteArray& additionalData);
/// Opens a blob; on failure no partial plaintext is handed out.
[[nodiscard]] bool aesGcmOpen(const SecureBuffer& key, const QByteArray& blob, const QByteArray& additionalData,
                              QByteArray* plaintext = nullptr);

QByteArray sealContainer(const SecureBuffer& key, const QByteArray& label, const QByteArray& plaintext);
[[nodiscard]] bool openContainer(const SecureBuffer& key, const QByteArray& label, const QByteArray& container,
                                 QByteArray& plaintext);

/// `count` bytes from the crypto library's generator; empty when the count is negative or the generator fails.
QByteArray randomBytes(int count);
[[nodiscard]] bool fillRandom(void* out, int count);

namespace seal_detail {
/// Sealing with a given nonce, for the published test vectors only.
QByteArray aesGcmSealWithNonce(const SecureBuffer& key, const QByteArray& nonce, const QByteArray& plaintext,
                               const QByteArray& additionalData);
} // namespace seal_detail
