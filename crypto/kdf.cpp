/*
 * Derives 32-byte keys into SecureBuffer pages: password keys with Argon2id or PBKDF2-SHA256 under
 * parameters checked against fixed ranges, and subkeys of a master key with HKDF-SHA256. Argon2id
 * runs through OpenSSL's ARGON2ID KDF when the default library context provides it, which is
 * probed once per process, and through libargon2 otherwise. Both paths get the same inputs and run
 * on one thread. OpenSSL KDFs go through runKdf, which fetches the algorithm by name, terminates
 * the parameter list and derives. A failed derivation clears the output buffer, so no partial key
 * is left in it.
 */
#include "crypto/kdf.h"

#include "crypto/secure_buffer.h"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>
#include <vector>

namespace {

// Output length of every derivation here, well under SecureBuffer's 64-byte limit.
constexpr std::size_t kKeySize = 32;

// One deleter serves both OpenSSL handle types through overloads, so each unique_ptr frees its
// handle with the matching free function.
struct KdfDeleter {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
using KdfPtr = std::unique_ptr<EVP_KDF, KdfDeleter>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, KdfDeleter>;

// The parameter points into the QByteArray without copying, so the array must outlive the derive
// call; const_cast is needed because OSSL_PARAM's data field is not const.
OSSL_PARAM octets(const char* name, const QByteArray& bytes) {
    return OSSL_PARAM_construct_octet_string(name, const_cast<char*>(bytes.constData()),
                                             static_cast<size_t>(bytes.size()));
}

// Returns false when the named algorithm cannot be fetched from the default library context, when
// no context can be made, or when derivation fails. params is taken by value so the terminator is
// appended to a local copy.
bool runKdf(const char* name, std::vector<OSSL_PARAM> params, unsigned char* out, std::size_t outLength) {
    KdfPtr kdf(EVP_KDF_fetch(nullptr, name, nullptr));
    if (!kdf)
        return false;
    KdfCtxPtr ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx)
        return false;
    // OSSL_PARAM arrays are read up to an end marker; without it OpenSSL would read past the
    // vector.
    params.push_back(OSSL_PARAM_construct_end());
    return EVP_KDF_derive(ctx.get(), out, outLength, params.data()) == 1;
}

// OpenSSL 3.2 and later provide Argon2id themselves; the 3.0 series of Debian 12 does not, so libargon2 (the
// reference implementation, same algorithm and version 0x13) computes it there.
bool opensslHasArgon2id() {
    // The fetch runs once, as a function-local static initializer, and its answer holds for the
    // rest of the process.
    static const bool has = [] {
        KdfPtr kdf(EVP_KDF_fetch(nullptr, "ARGON2ID", nullptr));
        return kdf != nullptr;
    }();
    return has;
}

bool argon2idOpenssl(const QByteArray& password, const QByteArray& salt, const QByteArray& secret, const QByteArray& ad,
                     std::uint32_t iterations, std::uint32_t memoryKiB, std::uint32_t lanes, unsigned char* out,
                     std::size_t outLength) {
    // OSSL_PARAM_construct_uint32 stores addresses, not values, so threads and the by-value
    // parameters must stay alive until runKdf returns, which they do as locals of this frame.
    std::uint32_t threads = 1;
    std::vector<OSSL_PARAM> params = {octets("pass", password),
                                      octets("salt", salt),
                                      OSSL_PARAM_construct_uint32("iter", &iterations),
                                      OSSL_PARAM_construct_uint32("lanes", &lanes),
                                      OSSL_PARAM_construct_uint32("threads", &threads),
                                      OSSL_PARAM_construct_uint32("memcost", &memoryKiB)};
    // An empty secret or empty associated data is left out of the list rather than passed as a
    // zero-length string.
    if (!secret.isEmpty())
        params.push_back(octets("secret", secret));
    if (!ad.isEmpty())
        params.push_back(octets("ad", ad));
    return runKdf("ARGON2ID", std::move(params), out, outLength);
}

bool argon2idReference(const QByteArray& password, const QByteArray& salt, const QByteArray& secret,
                       const QByteArray& ad, std::uint32_t iterations, std::uint32_t memoryKiB, std::uint32_t lanes,
                       unsigned char* out, std::size_t outLength) {
    // An empty array maps to a null pointer with length 0.
    auto bytes = [](const QByteArray& b) {
        return reinterpret_cast<std::uint8_t*>(const_cast<char*>(b.isEmpty() ? nullptr : b.constData()));
    };
    argon2_context ctx{};
    ctx.out = out;
    // argon2_context holds 32-bit lengths, so every size is narrowed here.
    ctx.outlen = static_cast<std::uint32_t>(outLength);
    ctx.pwd = bytes(password);
    ctx.pwdlen = static_cast<std::uint32_t>(password.size());
    ctx.salt = bytes(salt);
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.secret = bytes(secret);
    ctx.secretlen = static_cast<std::uint32_t>(secret.size());
    ctx.ad = bytes(ad);
    ctx.adlen = static_cast<std::uint32_t>(ad.size());
    ctx.t_cost = iterations;
    ctx.m_cost = memoryKiB;
    ctx.lanes = lanes;
    // One thread over `lanes` lanes gives the same output as the OpenSSL path, since Argon2's
    // result depends on the lane count, not the thread count.
    ctx.threads = 1;
    // The version is fixed at 0x13 rather than left to the library default.
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    return argon2_ctx(&ctx, Argon2_id) == ARGON2_OK;
}

} // namespace

namespace kdf_detail {

bool argon2id(const QByteArray& password, const QByteArray& salt, const QByteArray& secret, const QByteArray& ad,
              std::uint32_t iterations, std::uint32_t memoryKiB, std::uint32_t lanes, unsigned char* out,
              std::size_t outLength) {
    if (opensslHasArgon2id())
        return argon2idOpenssl(password, salt, secret, ad, iterations, memoryKiB, lanes, out, outLength);
    return argon2idReference(password, salt, secret, ad, iterations, memoryKiB, lanes, out, outLength);
}

bool hkdfSha256(const QByteArray& key, const QByteArray& salt, const QByteArray& info, unsigned char* out,
                std::size_t outLength) {
    // A writable array because OSSL_PARAM_construct_utf8_string takes a non-const char*; a size of
    // 0 lets OpenSSL measure the string itself.
    char digest[] = "SHA256";
    std::vector<OSSL_PARAM> params = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                                      octets(OSSL_KDF_PARAM_KEY, key)};
    // Without a salt, HKDF's extract step uses a zero-filled salt of hash length.
    if (!salt.isEmpty())
        params.push_back(octets(OSSL_KDF_PARAM_SALT, salt));
    if (!info.isEmpty())
        params.push_back(octets(OSSL_KDF_PARAM_INFO, info));
    return runKdf("HKDF", std::move(params), out, outLength);
}

const char* argon2Backend() {
    return opensslHasArgon2id() ? "openssl" : "libargon2";
}

} // namespace kdf_detail

bool argon2idAvailable() {
    // libargon2 is linked in, so Argon2id is available whichever backend computes it.
    return true;
}

// The fields are {kind, memoryKiB, iterations, lanes}. lowMemory gives 32768 KiB with 4 passes,
// otherwise 65536 KiB with 3 passes, both with one lane. The PBKDF2 branch takes effect only when
// argon2idAvailable returns false.
KdfParams defaultKdfParams(bool lowMemory) {
    if (!argon2idAvailable())
        return {KdfParams::Pbkdf2Sha256, 0, 600000, 0};
    if (lowMemory)
        return {KdfParams::Argon2id, 32768, 4, 1};
    return {KdfParams::Argon2id, 65536, 3, 1};
}

// Argon2id accepts 8192 to 1048576 KiB, 1 to 16 passes and 1 to 8 lanes; PBKDF2 accepts 100000 to
// 10000000 iterations; any other kind byte, e.g. 0 or 3, is refused.
bool kdfParamsAccepted(const KdfParams& p) {
    switch (p.kind) {
    case KdfParams::Argon2id:
        return p.memoryKiB >= 8192 && p.memoryKiB <= 1048576 && p.iterations >= 1 && p.iterations <= 16 &&
               p.lanes >= 1 && p.lanes <= 8;
    case KdfParams::Pbkdf2Sha256:
        return p.iterations >= 100000 && p.iterations <= 10000000;
    default:
        return false;
    }
}

bool pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, std::uint32_t iterations, SecureBuffer& out) {
    unsigned char* key = out.reserve(kKeySize);
    // Counts above 0x7fffffff would turn negative in the int cast, so they are refused; the comma
    // expression clears the buffer and yields false.
    if (!key || iterations == 0 || iterations > 0x7fffffffU)
        return out.clear(), false;
    const int ok =
        PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(kKeySize), key);
    if (ok != 1)
        out.clear();
    return ok == 1;
}

bool derivePasswordKey(const QByteArray& password, const QByteArray& salt, const KdfParams& params, SecureBuffer& out) {
    // Ranges are checked before any work, so parameters read back from storage cannot ask for
    // unbounded memory or zero passes.
    if (!kdfParamsAccepted(params))
        return out.clear(), false;
    if (params.kind == KdfParams::Pbkdf2Sha256)
        return pbkdf2Sha256(password, salt, params.iterations, out);
    unsigned char* key = out.reserve(kKeySize);
    if (!key || !argon2idAvailable())
        return out.clear(), false;
    // An empty secret and empty associated data give plain password hashing keyed only by the
    // salt.
    if (!kdf_detail::argon2id(password, salt, {}, {}, params.iterations, params.memoryKiB, params.lanes, key, kKeySize))
        return out.clear(), false;
    return true;
}

bool deriveSubkey(const SecureBuffer& master, const QByteArray& label, SecureBuffer& out) {
    // Aliasing is refused before anything else because reserve on out would wipe the master it is
    // about to read; out is left unchanged in this case.
    if (&master == &out)
        return false;
    if (master.isEmpty())
        return out.clear(), false;
    // The master key never leaves locked memory: OpenSSL reads it in place through a non-owning view.
    const QByteArray key =
        QByteArray::fromRawData(reinterpret_cast<const char*>(master.data()), static_cast<qsizetype>(master.size()));
    unsigned char* sub = out.reserve(kKeySize);
    if (!sub || !kdf_detail::hkdfSha256(key, {}, label, sub, kKeySize))
        return out.clear(), false;
    return true;
}
