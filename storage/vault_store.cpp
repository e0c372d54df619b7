/*
 * Keeps the login list in a sealed file whose random 32-byte master key is wrapped under a
 * password-derived key, and derives label-bound subkeys from that master. Unlock picks the format
 * by the leading magic, unwraps the master and opens the body; save reseals the entries under the
 * stored header. The master, header and entries are shared state that lock() wipes together, and
 * each call that changes entries needs an unlocked store. A version-1 file is rewritten as version
 * 2 during its first unlock.
 */
#include "storage/vault_store.h"

#include "crypto/kdf.h"
#include "crypto/seal.h"
#include "platform/file_ops.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtEndian>

namespace {

const QByteArray kMagic1 = QByteArrayLiteral("RUVO1");
const QByteArray kMagic2 = QByteArrayLiteral("RUVO2");
const QByteArray kVaultLabel = QByteArrayLiteral("ruvo/vault");
constexpr char kVersion2 = 0x02;
// Prefix layout as buildHeader makes it: 5 magic bytes, the version at 5, the KDF kind at 6, then
// memory, iterations and lanes as big-endian 32-bit values at 7, 11 and 15, and the salt from 19;
// 5+1+1+12+16 = 35.
constexpr int kPrefixSize = 35; // magic, version, KDF parameters, salt: the wrapped key's additional data
constexpr int kSaltOffset = 19;
constexpr int kSaltSize = 16;
constexpr int kWrappedSize = 60;      // sealed 32-byte master key
constexpr int kMinVersion2Size = 123; // header plus an empty sealed blob
// Version-1 layout: 5 magic bytes, the 16-byte salt at 5 to 20, and the sealed body from 21 on.
constexpr int kVersion1SaltOffset = 5;
constexpr int kVersion1BlobOffset = 21;
constexpr int kMinVersion1Size = 49;
constexpr std::uint32_t kVersion1Iterations = 200000;
constexpr std::size_t kMasterSize = 32;

void appendBigEndian(QByteArray& out, std::uint32_t value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

std::uint32_t readBigEndian(const QByteArray& in, int offset) {
    return qFromBigEndian<std::uint32_t>(in.constData() + offset);
}

// Scoped UTF-8 copy of a password that is wiped, together with its source, when it goes out of scope.
class PasswordBytes {
public:
    // The UTF-8 copy is taken before the caller's QString is wiped, so the copy is the only
    // plaintext form left in scope.
    explicit PasswordBytes(QString& password) : m_bytes(password.toUtf8()) { cleanse(password); }
    ~PasswordBytes() { cleanse(m_bytes); }
    PasswordBytes(const PasswordBytes&) = delete;
    PasswordBytes& operator=(const PasswordBytes&) = delete;
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Replaces out with the entries of a JSON array, and leaves out untouched when the text is not an
// array. An element that is not an object, or that lacks a key, yields empty strings rather than a
// failure.
bool parseEntries(const QByteArray& json, QList<VaultEntry>& out) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isArray())
        return false;
    out.clear();
    const QJsonArray array = doc.array();
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        out.append({object.value(QStringLiteral("host")).toString(), object.value(QStringLiteral("user")).toString(),
                    object.value(QStringLiteral("password")).toString()});
    }
    return true;
}

QByteArray serialiseEntries(const QList<VaultEntry>& entries) {
    QJsonArray array;
    for (const VaultEntry& e : entries)
        array.append(QJsonObject{{QStringLiteral("host"), e.host},
                                 {QStringLiteral("user"), e.user},
                                 {QStringLiteral("password"), e.password}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

bool isVaultData(const QByteArray& bytes) {
    return bytes.startsWith(kMagic1) || bytes.startsWith(kMagic2);
}

QString VaultStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/vault.bin");
}

// Runs on every construction, including the short-lived check store in changePassword, so stale
// temporaries are shredded there too.
VaultStore::VaultStore(const QString& path, bool lowMemory) : m_path(path), m_lowMemory(lowMemory) {
    (void)makePrivateFolder(QFileInfo(path).absolutePath());
    hardenFile(path);
    // An interrupted save leaves a full copy that still opens with the password of its time.
    shredStaleTemporaries(path);
}

VaultStore::~VaultStore() {
    lock();
}

bool VaultStore::exists() const {
    return pathExists(m_path);
}

void VaultStore::wipeEntries() {
    for (VaultEntry& e : m_entries)
        cleanse(e.password);
    m_entries.clear();
}

void VaultStore::lock() {
    m_master.clear();
    m_header.clear();
    wipeEntries();
    m_unlocked = false;
}

QList<VaultEntry> VaultStore::entries() const {
    // A copy, and empty while locked, so callers can neither read the list nor change it through
    // the result.
    return m_unlocked ? m_entries : QList<VaultEntry>{};
}

// Builds a fresh header around the current m_master, which must already hold 32 bytes. It draws a
// new salt and takes the default KDF parameters, then seals the master under the password key with
// the 35-byte prefix as additional data. A changed parameter or salt therefore makes unwrapping
// fail.
bool VaultStore::buildHeader(const QByteArray& passwordUtf8, QByteArray& header) {
    const KdfParams params = defaultKdfParams(m_lowMemory);
    const QByteArray salt = randomBytes(kSaltSize);
    if (salt.size() != kSaltSize || m_master.size() != kMasterSize)
        return false;
    QByteArray prefix = kMagic2;
    prefix.append(kVersion2);
    prefix.append(static_cast<char>(params.kind));
    appendBigEndian(prefix, params.memoryKiB);
    appendBigEndian(prefix, params.iterations);
    appendBigEndian(prefix, params.lanes);
    prefix.append(salt);

    SecureBuffer wrappingKey;
    if (!derivePasswordKey(passwordUtf8, salt, params, wrappingKey))
        return false;
    QByteArray masterCopy(reinterpret_cast<const char*>(m_master.data()), kMasterSize);
    const QByteArray wrapped = aesGcmSeal(wrappingKey, masterCopy, prefix);
    cleanse(masterCopy);
    if (wrapped.size() != kWrappedSize)
        return false;
    header = prefix + wrapped;
    return true;
}

// Makes a new, empty vault. lock() first drops any earlier state, and each failure locks again, so
// no key stays in memory without a file that matches it.
bool VaultStore::create(QString password) {
    const PasswordBytes pw(password);
    lock();
    unsigned char* master = m_master.reserve(kMasterSize);
    QByteArray header;
    if (!master || !fillRandom(master, kMasterSize) || !buildHeader(pw.bytes(), header)) {
        lock();
        return false;
    }
    m_header = header;
    m_unlocked = true;
    if (!save()) {
        lock();
        return false;
    }
    return true;
}

bool VaultStore::save() {
    // The header must already hold the wrapped master. The body is resealed under that header
    // unchanged, so the salt and KDF parameters stay the same across saves; only create and
    // changePassword replace them.
    if (!m_unlocked || m_header.size() != kHeaderSize)
        return false;
    SecureBuffer subkey;
    if (!::deriveSubkey(m_master, kVaultLabel, subkey))
        return false;
    QByteArray plaintext = serialiseEntries(m_entries);
    const QByteArray sealed = aesGcmSeal(subkey, plaintext, m_header);
    cleanse(plaintext);
    return !sealed.isEmpty() && writePrivateFile(m_path, m_header + sealed);
}

// Reads the whole file and dispatches on its magic; on failure the store is left locked. A read
// error keeps the reader's message and a wrong magic gets its own. openVersion2 sets no reason, so
// its failures fall back to the wrong-password-or-damaged sentence unless the read gave one.
bool VaultStore::unlock(QString password, QString* reason) {
    const PasswordBytes pw(password);
    lock();
    bool opened = false;
    QString why;
    const QByteArray file = readFileBytes(m_path, &opened, &why);
    bool ok = false;
    bool version2 = false;
    if (opened && file.startsWith(kMagic2)) {
        ok = openVersion2(file, pw.bytes());
        version2 = true;
    } else if (opened && file.startsWith(kMagic1)) {
        ok = openVersion1(file, pw.bytes(), why);
    } else if (opened) {
        why = QStringLiteral("%1 is not a vault file").arg(QDir::toNativeSeparators(m_path));
    }
    if (!ok) {
        lock();
        if (reason)
            *reason = why.isEmpty() ? QStringLiteral("The master password is wrong, or %1 is damaged")
                                          .arg(QDir::toNativeSeparators(m_path))
                                    : why;
        return false;
    }
    m_unlocked = true;
    // A converted version-1 file keeps its backup until the version-2 file has proved itself at the next unlock.
    if (version2)
        shredWithBackups(m_path + QStringLiteral(".ruvo1.bak"));
    return true;
}

// Only the version byte at 5 and the KDF kind at 6 are checked before deriving, and the KDF costs
// are taken from the file itself. The wrapped master at 35 to 94 then opens with the prefix as
// additional data, and the body from 95 opens with the whole header.
bool VaultStore::openVersion2(const QByteArray& file, const QByteArray& passwordUtf8) {
    if (file.size() < kMinVersion2Size || file.at(5) != kVersion2)
        return false;
    KdfParams params;
    params.kind = static_cast<std::uint8_t>(file.at(6));
    if (params.kind != KdfParams::Argon2id && params.kind != KdfParams::Pbkdf2Sha256)
        return false;
    params.memoryKiB = readBigEndian(file, 7);
    params.iterations = readBigEndian(file, 11);
    params.lanes = readBigEndian(file, 15);

    SecureBuffer wrappingKey;
    if (!derivePasswordKey(passwordUtf8, file.mid(kSaltOffset, kSaltSize), params, wrappingKey))
        return false;
    QByteArray master;
    if (!aesGcmOpen(wrappingKey, file.mid(kPrefixSize, kWrappedSize), file.left(kPrefixSize), &master))
        return false;
    // Only a 32-byte result is taken, and the temporary QByteArray is wiped either way.
    const bool assigned = master.size() == qsizetype(kMasterSize) && m_master.assign(master.constData(), kMasterSize);
    cleanse(master);
    if (!assigned)
        return false;

    SecureBuffer subkey;
    QByteArray plaintext;
    if (!::deriveSubkey(m_master, kVaultLabel, subkey) ||
        !aesGcmOpen(subkey, file.mid(kHeaderSize), file.left(kHeaderSize), &plaintext))
        return false;
    const bool parsed = parseEntries(plaintext, m_entries);
    cleanse(plaintext);
    if (!parsed)
        return false;
    // Kept so that later saves reuse the same wrapped master without asking for the password
    // again.
    m_header = file.left(kHeaderSize);
    return true;
}

// Opens a version-1 file with a PBKDF2 key of 200000 iterations and no additional data, then
// rewrites it as version 2. why is set only for the conversion's own failures.
bool VaultStore::openVersion1(const QByteArray& file, const QByteArray& passwordUtf8, QString& why) {
    if (file.size() < kMinVersion1Size)
        return false;
    SecureBuffer key;
    QByteArray plaintext;
    if (!pbkdf2Sha256(passwordUtf8, file.mid(kVersion1SaltOffset, kSaltSize), kVersion1Iterations, key) ||
        !aesGcmOpen(key, file.mid(kVersion1BlobOffset), {}, &plaintext))
        return false;
    const bool parsed = parseEntries(plaintext, m_entries);
    cleanse(plaintext);
    if (!parsed)
        return false;

    // Convert: a new master key under a version-2 header with the same password. The old file is kept as a
    // backup first; without that copy the conversion, and so the unlock, does not happen.
    unsigned char* master = m_master.reserve(kMasterSize);
    QByteArray header;
    // The new master and header are made before the backup copy, so a failure here touches no
    // file.
    if (!master || !fillRandom(master, kMasterSize) || !buildHeader(passwordUtf8, header))
        return false;
    const QString backup = copyToBackup(m_path, QStringLiteral(".ruvo1.bak"));
    if (backup.isEmpty()) {
        why = QStringLiteral("No copy of the old vault could be kept, so it was not converted");
        return false;
    }
    m_header = header;
    // Set here so that save accepts the store; when this function fails, unlock locks the store
    // again.
    m_unlocked = true;
    if (!save()) {
        // The file is still version 1, and the next unlock would make yet another master key: settings and
        // bookmarks sealed under this one in the meantime could never be opened again. So no key is handed out.
        // The copy just made holds the same bytes as the untouched file.
        shredFile(backup);
        why = QStringLiteral("The vault could not be converted to the current format because %1 could not be "
                             "written; it was left unchanged")
                  .arg(QDir::toNativeSeparators(m_path));
        return false;
    }
    return true;
}

// Host and user together identify an entry. A match gets the new password, with the old one wiped
// first; otherwise the entry is appended. The in-memory list keeps the change even when the write
// fails.
bool VaultStore::saveEntry(const VaultEntry& entry) {
    if (!m_unlocked)
        return false;
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const VaultEntry& e) { return e.host == entry.host && e.user == entry.user; });
    if (it != m_entries.end()) {
        cleanse(it->password);
        it->password = entry.password;
    } else {
        m_entries.append(entry);
    }
    return save();
}

// Drops every entry for the host, whatever its user, and wipes their passwords before removing
// them.
bool VaultStore::removeHost(const QString& host) {
    if (!m_unlocked)
        return false;
    for (VaultEntry& e : m_entries) {
        if (e.host == host)
            cleanse(e.password);
    }
    m_entries.removeIf([&](const VaultEntry& e) { return e.host == host; });
    return save();
}

// newPassword is copied to UTF-8 and wiped at once. An unlocked store proves currentPassword
// against the file through a separate store, leaving this one's state alone. A locked store is
// simply unlocked, which may also convert a version-1 file.
bool VaultStore::changePassword(QString currentPassword, QString newPassword) {
    const PasswordBytes next(newPassword);
    bool verified = false;
    if (m_unlocked) {
        VaultStore check(m_path, m_lowMemory);
        verified = check.unlock(currentPassword);
    } else {
        verified = unlock(currentPassword);
    }
    cleanse(currentPassword);
    if (!verified)
        return false;

    const QByteArray previous = m_header;
    QByteArray header;
    // The new header wraps the same master under the new password, so subkeys handed out earlier
    // stay valid.
    if (!buildHeader(next.bytes(), header))
        return false;
    m_header = header;
    // On a failed write the old header comes back, so it matches the file still on disk.
    if (!save()) {
        m_header = previous;
        return false;
    }
    return true;
}

bool VaultStore::deriveSubkey(const QByteArray& label, SecureBuffer& out) const {
    if (!m_unlocked)
        return out.clear(), false;
    return ::deriveSubkey(m_master, label, out);
}
