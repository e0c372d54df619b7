#include "onionize/sealed_copy.h"

#include <QFile>
#include <QStringList>

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif
#ifndef MFD_NOEXEC_SEAL
#define MFD_NOEXEC_SEAL 0x0008U
#endif

namespace {

constexpr int kAllSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
// Small enough that a chunk is still in the cache when it is written to the copy after hashing.
constexpr size_t kChunk = size_t(256) << 10;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext newSha256() {
    DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        ctx.reset();
    return ctx;
}

QString finishHex(EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &length) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// Opens the file below the bundle folder one name at a time, never following a link: a linked folder on the way
// is as much a link as a linked file.
int openBelow(const QString& bundle, const QString& relativePath, BundleFileState& state) {
    state = BundleFileState::Missing;
    Descriptor folder(::open(QFile::encodeName(bundle).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return -1;
    const QStringList parts = relativePath.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray name = QFile::encodeName(parts[i]);
        const bool last = i == parts.size() - 1;
        // O_NONBLOCK keeps a FIFO planted at the name from blocking the open; regular files ignore it.
        const int flags =
            last ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int fd = ::openat(folder.get(), name.constData(), flags);
        if (fd < 0) {
            const int error = errno;
            struct stat info {};
            if (::fstatat(folder.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return -1;
            if (S_ISLNK(info.st_mode))
                state = BundleFileState::Link;
            else if (last && S_ISREG(info.st_mode) && error == EACCES)
                state = BundleFileState::Unreadable;
            return -1;
        }
        if (last) {
            struct stat info {};
            if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                ::close(fd);
                return -1;
            }
            state = BundleFileState::Regular;
            return fd;
        }
        folder.reset(fd);
    }
    return -1;
}

bool hasSize(int fd, qint64 expected) {
    struct stat info {};
    return expected >= 0 && ::fstat(fd, &info) == 0 && info.st_size == expected;
}

bool canExecute(int fd) {
    struct statvfs mount {};
    if (::fstatvfs(fd, &mount) != 0 || (mount.f_flag & ST_NOEXEC))
        return false;
    // The descriptor's own path in /proc asks the kernel the same question exec would.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::access(self.constData(), X_OK) == 0;
}

// The kernel allows names of 249 bytes; a longer one keeps its end, which holds the file name.
QByteArray memoryFileName(const QString& name) {
    return QFile::encodeName(name).right(240);
}

int makeMemoryFile(const QString& name, bool program) {
    const QByteArray encoded = memoryFileName(name);
    // Kernels before 6.3 know neither flag; there every memory file may be executed.
    const unsigned int mode = program ? MFD_EXEC : MFD_NOEXEC_SEAL;
    int fd = ::memfd_create(encoded.constData(), MFD_CLOEXEC | MFD_ALLOW_SEALING | mode);
    if (fd < 0 && errno == EINVAL)
        fd = ::memfd_create(encoded.constData(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    return fd;
}

bool writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// Reads exactly `expectedSize` bytes once, and proves there is not one more (a file that grew since its size was
// read is not the expected file). Each chunk is hashed while it is still in the cache and, when `copy` is a
// descriptor, written there from the same private buffer: the copy holds exactly the bytes that were hashed.
QString readOnce(int fd, qint64 expectedSize, int copy = -1) {
    DigestContext ctx = newSha256();
    if (!ctx || expectedSize < 0)
        return {};
    QByteArray buffer(qsizetype(kChunk), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), kChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        total += n;
        if (total > expectedSize)
            return {};
        if (EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(n)) != 1)
            return {};
        if (copy >= 0 && !writeAll(copy, buffer.constData(), size_t(n)))
            return {};
    }
    return total == expectedSize ? finishHex(ctx.get()) : QString();
}

} // namespace

SealedCopy::SealedCopy(SealedCopy&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_digest(std::move(other.m_digest)), m_executable(other.m_executable) {}

SealedCopy& SealedCopy::operator=(SealedCopy&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_digest = std::move(other.m_digest);
        m_executable = other.m_executable;
    }
    return *this;
}

SealedCopy::~SealedCopy() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SealedCopy::descriptorPath() const {
    return isValid() ? QStringLiteral("/proc/self/fd/%1").arg(m_fd) : QString();
}

bool SealedCopy::isSameFileAs(int descriptor) const {
    struct stat mine {};
    struct stat theirs {};
    return isValid() && descriptor >= 0 && ::fstat(m_fd, &mine) == 0 && ::fstat(descriptor, &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

SealedCopy SealedCopy::read(const QString& bundle, const QString& relativePath, qint64 expectedSize,
                            const QString& name, bool program, BundleFileState& state) {
    SealedCopy copy;
    Descriptor source(openBelow(bundle, relativePath, state));
    if (source.get() < 0 || !hasSize(source.get(), expectedSize))
        return copy;
    Descriptor memory(makeMemoryFile(name, program));
    if (memory.get() < 0)
        return copy;
    const QString digest = readOnce(source.get(), expectedSize, memory.get());
    // Until it is sealed, only this process holds the copy; from then on nothing can change it.
    if (digest.isEmpty() || ::fcntl(memory.get(), F_ADD_SEALS, kAllSeals) != 0)
        return copy;
    copy.m_executable = program && canExecute(source.get());
    copy.m_digest = digest;
    copy.m_fd = memory.release();
    return copy;
}

QString hashBundleFile(const QString& bundle, const QString& relativePath, qint64 expectedSize,
                       BundleFileState& state) {
    Descriptor source(openBelow(bundle, relativePath, state));
    if (source.get() < 0 || !hasSize(source.get(), expectedSize))
        return {};
    return readOnce(source.get(), expectedSize);
}

QString sealedImagePath(const QString& name) {
    return QStringLiteral("/memfd:") + QFile::decodeName(memoryFileName(name)) + QStringLiteral(" (deleted)");
}

bool carriesAllSeals(int descriptor) {
    const int seals = ::fcntl(descriptor, F_GET_SEALS);
    return seals >= 0 && (seals & kAllSeals) == kAllSeals;
}

QString processImageDigest(std::int64_t pid, bool* sealedCopy) {
    if (sealedCopy)
        *sealedCopy = false;
    if (pid <= 0)
        return {};
    // The image itself, through the process: what runs, even when the file at its path was replaced since.
    const QByteArray image = "/proc/" + QByteArray::number(qint64(pid)) + "/exe";
    Descriptor fd(::open(image.constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    if (sealedCopy)
        *sealedCopy = carriesAllSeals(fd.get());
    return readOnce(fd.get(), info.st_size);
}

bool processRunsCopy(std::int64_t pid, const SealedCopy& copy) {
    if (pid <= 0)
        return false;
    const QByteArray image = "/proc/" + QByteArray::number(qint64(pid)) + "/exe";
    Descriptor fd(::open(image.constData(), O_RDONLY | O_CLOEXEC));
    return copy.isSameFileAs(fd.get());
}
