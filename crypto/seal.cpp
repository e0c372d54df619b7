/*
 * Seals and opens byte strings with AES-256-GCM under a 32-byte key kept in a SecureBuffer, in the
 * layout nonce | tag | ciphertext. aesGcmSeal draws a fresh random nonce and hands off to
 * aesGcmSealWithNonce, which does the cipher work; aesGcmOpen reverses this and checks the tag.
 * sealContainer and openContainer put a header naming a label in front and pass that header as
 * additional data, so a changed header or another label fails authentication. Random bytes come
 * from OpenSSL's RAND_bytes.
 */
#include "crypto/seal.h"

#include "crypto/secure_buffer.h"
#include "platform/file_ops.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

constexpr std::size_t kKeySize = 32;
const QByteArray kContainerMagic = QByteArrayLiteral("RUVS");
constexpr char kContainerVersion = 0x01;

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

const unsigned char* bytes(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// For label "db" the header is 4 magic + 1 version + 1 length + 2 label = 8 bytes; the single
// length byte is why labels must be 1 to 255 bytes long.
QByteArray containerHeader(const QByteArray& label) {
    QByteArray header = kContainerMagic;
    header.append(kContainerVersion);
    header.append(static_cast<char>(label.size()));
    header.append(label);
    return header;
}

} // namespace

namespace seal_detail {

QByteArray aesGcmSealWithNonce(const SecureBuffer& key, const QByteArray& nonce, const QByteArray& plaintext,
                               const QByteArray& additionalData) {
    // Wrong sizes give an empty result, which callers treat as failure; an empty plaintext still
    // gives a non-empty 28-byte blob.
    if (key.size() != kKeySize || nonce.size() != kGcmNonceSize)
        return {};
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes(nonce)) != 1)
        return {};
    int length = 0;
    // Additional data must be fed before any plaintext; a null output pointer tells OpenSSL that
    // the input is AAD.
    if (!additionalData.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(additionalData), int(additionalData.size())) != 1)
        return {};
    // The blob is allocated at its final size because GCM does not pad: 100 plaintext bytes give
    // 12 + 16 + 100 = 128.
    QByteArray blob(kSealOverhead + plaintext.size(), Qt::Uninitialized);
    auto* cipher = reinterpret_cast<unsigned char*>(blob.data()) + kSealOverhead;
    if (!plaintext.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), cipher, &length, bytes(plaintext), int(plaintext.size())) != 1)
        return {};
    int finalLength = 0;
    // For GCM the final step writes no bytes, but it is still needed to finish computing the tag.
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + length, &finalLength) != 1)
        return {};
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    // The tag goes right after the nonce, at offsets 12 to 27; the nonce is copied into offsets 0
    // to 11 last.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out + kGcmNonceSize) != 1)
        return {};
    std::copy(nonce.cbegin(), nonce.cend(), blob.begin());
    return blob;
}

} // namespace seal_detail

QByteArray randomBytes(int count) {
    if (count < 0)
        return {};
    QByteArray out(count, Qt::Uninitialized);
    if (!fillRandom(out.data(), count))
        return {};
    return out;
}

bool fillRandom(void* out, int count) {
    if (count < 0 || (count > 0 && !out))
        return false;
    // A zero count succeeds without calling the generator, which is the only case where a null
    // pointer is allowed.
    return count == 0 || RAND_bytes(static_cast<unsigned char*>(out), count) == 1;
}

QByteArray aesGcmSeal(const SecureBuffer& key, const QByteArray& plaintext, const QByteArray& additionalData) {
    if (key.size() != kKeySize)
        return {};
    // The size check catches a generator failure, which randomBytes reports as an empty array.
    const QByteArray nonce = randomBytes(kGcmNonceSize);
    if (nonce.size() != kGcmNonceSize)
        return {};
    return seal_detail::aesGcmSealWithNonce(key, nonce, plaintext, additionalData);
}

bool aesGcmOpen(const SecureBuffer& key, const QByteArray& blob, const QByteArray& additionalData,
                QByteArray* plaintext) {
    // Fewer than 28 bytes cannot hold nonce and tag; exactly 28 opens to an empty plaintext if the
    // tag matches.
    if (key.size() != kKeySize || blob.size() < kSealOverhead)
        return false;
    const auto* in = bytes(blob);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // The first 12 bytes of the blob serve as the nonce.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), in) != 1)
        return false;
    int length = 0;
    if (!additionalData.isEmpty() &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(additionalData), int(additionalData.size())) != 1)
        return false;
    const qsizetype cipherLength = blob.size() - kSealOverhead;
    QByteArray out(cipherLength, Qt::Uninitialized);
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    length = 0;
    // An empty ciphertext skips the update and leaves length at 0.
    bool ok = cipherLength == 0 ||
              EVP_DecryptUpdate(ctx.get(), outBytes, &length, in + kSealOverhead, int(cipherLength)) == 1;
    // The tag is set after the ciphertext was fed; EVP_DecryptFinal_ex then verifies it.
    unsigned char tag[kGcmTagSize];
    std::copy(in + kGcmNonceSize, in + kSealOverhead, tag);
    int finalLength = 0;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), outBytes + length, &finalLength) == 1;
    // When the tag does not match, the decrypted bytes are unauthenticated and are wiped before
    // returning.
    if (!ok) {
        cleanse(out);
        return false;
    }
    // For GCM finalLength is 0, so this keeps the full ciphertext length.
    out.truncate(length + finalLength);
    // A caller that passes null only learns whether the blob authenticates, and the plaintext is
    // wiped.
    if (plaintext)
        *plaintext = std::move(out);
    else
        cleanse(out);
    return true;
}

QByteArray sealContainer(const SecureBuffer& key, const QByteArray& label, const QByteArray& plaintext) {
    // A label of length 0 or of 256 bytes or more does not fit the single length byte.
    if (label.isEmpty() || label.size() >= 256)
        return {};
    const QByteArray header = containerHeader(label);
    const QByteArray sealed = aesGcmSeal(key, plaintext, header);
    if (sealed.isEmpty())
        return {};
    // The output is the header followed by the sealed blob, e.g. 8 + 28 + n bytes for a two-byte
    // label.
    return header + sealed;
}

bool openContainer(const SecureBuffer& key, const QByteArray& label, const QByteArray& container,
                   QByteArray& plaintext) {
    // Seven bytes is the shortest header, with a one-byte label; magic and version are checked
    // before the label is compared.
    if (container.size() < 7 || !container.startsWith(kContainerMagic) || container.at(4) != kContainerVersion)
        return false;
    if (label.isEmpty() || label.size() >= 256)
        return false;
    const QByteArray header = containerHeader(label);
    // Rebuilding the header from the expected label and requiring it as a prefix rejects a
    // container sealed under another label before any decryption.
    if (!container.startsWith(header))
        return false;
    // The header doubles as additional data, so a changed header byte also makes the tag fail.
    return aesGcmOpen(key, container.mid(header.size()), header, &plaintext);
}
