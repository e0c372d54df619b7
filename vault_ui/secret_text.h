#pragma once

#include "crypto/secure_buffer.h"

#include <QString>

#include <memory>
#include <vector>

class QLineEdit;

/// A typed secret (a master password) kept as UTF-8 in locked, dump-excluded pages rather than on the heap. A key
/// buffer holds at most 64 bytes, so a longer text spreads over several. Not copyable; wiped on destruction.
class SecretText {
public:
    SecretText();
    ~SecretText();
    SecretText(SecretText&&) noexcept;
    SecretText& operator=(SecretText&&) noexcept;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    /// Takes a text and wipes it. An allocation failure leaves the secret empty.
    static SecretText take(QString& text);
    /// Takes the text of a password field, wipes the field's own copy and empties the field. The wipe happens in
    /// the field's buffer itself, so a string given to the field with setText is wiped with it.
    static SecretText takeFrom(QLineEdit* field);

    bool isEmpty() const { return m_bytes == 0; }
    /// Length in UTF-16 code units, the unit the eight-character rule counts in.
    int length() const { return m_length; }
    /// Constant-time comparison for secrets of equal size.
    bool matches(const SecretText& other) const;
    /// A short-lived copy for an interface that takes a QString; the receiver must wipe it.
    QString toString() const;
    void clear();

private:
    std::vector<std::unique_ptr<SecureBuffer>> m_chunks;
    std::size_t m_bytes = 0;
    int m_length = 0;
};
