#pragma once

#include <QByteArray>

#include <cstdint>

class SecureBuffer;

/// Parameters of the password key derivation, as stored in the vault header.
struct KdfParams {
    enum Kind : std::uint8_t { Argon2id = 1, Pbkdf2Sha256 = 2 };
    std::uint8_t kind = Argon2id;
    std::uint32_t memoryKiB = 0;
    std::uint32_t iterations = 0;
    std::uint32_t lanes = 0;
};

/// True when Argon2id can be computed (OpenSSL's "ARGON2ID" KDF, or libargon2); asked once per process.
bool argon2idAvailable();
KdfParams defaultKdfParams(bool lowMemory);
/// True when the parameters lie in the accepted ranges.
bool kdfParamsAccepted(const KdfParams& params);

/// 32-byte key from the master password's UTF-8 bytes; refuses parameters outside the accepted ranges.
[[nodiscard]] bool derivePasswordKey(const QByteArray& password, const QByteArray& salt, const KdfParams& params,
                                     SecureBuffer& out);
[[nodiscard]] bool pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, std::uint32_t iterations,
                                SecureBuffer& out);
/// HKDF-SHA256 (extract and expand, no salt) of the master's bytes with the label as info; 32 bytes.
[[nodiscard]] bool deriveSubkey(const SecureBuffer& master, const QByteArray& label, SecureBuffer& out);

namespace kdf_detail {
/// Raw primitives, exposed for the published test vectors and the benchmarks.
[[nodiscard]] bool argon2id(const QByteArray& password, const QByteArray& salt, const QByteArray& secret,
                            const QByteArray& ad, std::uint32_t iterations, std::uint32_t memoryKiB,
                            std::uint32_t lanes, unsigned char* out, std::size_t outLength);
[[nodiscard]] bool hkdfSha256(const QByteArray& key, const QByteArray& salt, const QByteArray& info, unsigned char* out,
                              std::size_t outLength);
/// Which Argon2id implementation is in use: "openssl" or "libargon2".
const char* argon2Backend();
} // namespace kdf_detail
