/*
 * Moves a typed secret out of QString memory into a list of SecureBuffer chunks, then wipes the
 * sources. take converts the text to UTF-8, splits it into pieces of kMaxSize bytes, and records
 * the byte count and the UTF-16 length. takeFrom also wipes the line edit's shared buffer and
 * empties the field. matches compares the chunks without stopping at the first difference.
 * toString rebuilds a QString whose wiping is left to the caller.
 */
#include "vault_ui/secret_text.h"

#include "platform/file_ops.h"

#include <QLineEdit>

#include <openssl/crypto.h>

#include <cstring>

namespace {

// Overwrites a string's characters where they are, without detaching: a field's text() shares its buffer with the
// field, so wiping a detached copy would leave the original in memory.
void wipeInPlace(const QString& text) {
    // A string with no data of its own, such as static or raw data, is skipped. A shared buffer is
    // still written, and that is how the field's copy gets wiped.
    if (!text.isEmpty() && text.data_ptr().isMutable())
        OPENSSL_cleanse(const_cast<QChar*>(text.constData()), static_cast<size_t>(text.size()) * sizeof(QChar));
}

} // namespace

SecretText::SecretText() = default;
SecretText::~SecretText() = default;
SecretText::SecretText(SecretText&&) noexcept = default;
SecretText& SecretText::operator=(SecretText&&) noexcept = default;

SecretText SecretText::take(QString& text) {
    SecretText secret;
    QByteArray utf8 = text.toUtf8();
    // The UTF-16 length is taken before the wipe: "pässword" gives 8 here though its UTF-8 is 9
    // bytes.
    const int length = int(text.size());
    cleanse(text);
    // With kMaxSize at 64, a 150-byte text gives chunks of 64, 64 and 22 bytes.
    for (qsizetype at = 0; at < utf8.size(); at += qsizetype(SecureBuffer::kMaxSize)) {
        const std::size_t n = std::min<std::size_t>(SecureBuffer::kMaxSize, std::size_t(utf8.size() - at));
        auto chunk = std::make_unique<SecureBuffer>();
        if (!chunk->assign(utf8.constData() + at, n)) {
            // If one chunk fails, the whole secret is dropped, so no partial secret is returned;
            // m_length stays 0 as well.
            secret.clear();
            break;
        }
        secret.m_chunks.push_back(std::move(chunk));
        secret.m_bytes += n;
    }
    if (!secret.isEmpty())
        secret.m_length = length;
    // The UTF-8 copy is wiped on every path, including a failed one.
    cleanse(utf8);
    return secret;
}

SecretText SecretText::takeFrom(QLineEdit* field) {
    QString text = field->text();
    // shared holds on to the field's own buffer, so it can be overwritten in place once take has
    // consumed text.
    const QString shared = text;
    SecretText secret = take(text);
    wipeInPlace(shared);
    // setText, unlike clear, also drops the field's undo history of typed characters.
    field->setText(QString());
    return secret;
}

bool SecretText::matches(const SecretText& other) const {
    // Different byte counts return at once, so timing shows only the size. Equal counts mean the
    // chunks have the same sizes, so the loop's indexes match.
    if (m_bytes != other.m_bytes)
        return false;
    unsigned char difference = 0;
    for (std::size_t c = 0; c < m_chunks.size(); ++c)
        difference |= CRYPTO_memcmp(m_chunks[c]->data(), other.m_chunks[c]->data(), m_chunks[c]->size()) != 0;
    return difference == 0;
}

QString SecretText::toString() const {
    QByteArray utf8;
    utf8.reserve(qsizetype(m_bytes));
    for (const auto& chunk : m_chunks)
        utf8.append(reinterpret_cast<const char*>(chunk->data()), qsizetype(chunk->size()));
    QString text = QString::fromUtf8(utf8);
    cleanse(utf8);
    return text;
}

void SecretText::clear() {
    m_chunks.clear();
    m_bytes = 0;
    m_length = 0;
}
