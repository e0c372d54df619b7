/*
 * Implements the owner-only file operations on POSIX system calls. Every path is first examined
 * with lstat, so a link is seen as a link. A file that is then opened is opened with O_NOFOLLOW
 * and checked again through fstat on the descriptor before anything changes. Writes go through a
 * synced temporary file in the same folder that is renamed over the target. Backups are made with
 * O_EXCL or a no-replace rename, so an existing name is never overwritten. Shredding, backup
 * naming and the stale-temporary sweep all share the names "<path>.N" and "<path>.tmp-XXXXXX" that
 * the writers produce.
 */
#include "platform/file_ops.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A save writes and renames its temporary file within milliseconds; one untouched for this long was abandoned.
constexpr time_t kStaleTemporarySeconds = 60;

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// Fails for an empty encoded path without making a system call. lstat describes a link itself
// rather than its target, and every caller relies on that to recognise links.
bool lstatPath(const QString& path, struct stat& st) {
    const QByteArray native = nativePath(path);
    return !native.isEmpty() && ::lstat(native.constData(), &st) == 0;
}

// Loops because write may store fewer bytes than asked. EINTR is retried, while an error or a
// zero-byte write ends with false. Example: 10000 bytes written as 8192 and then 1808 return true
// after two calls.
bool writeAll(int fd, const char* data, qint64 length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= n;
    }
    return true;
}

// Syncs the folder entry itself so that a rename made in it is durable. A failure to open is
// ignored, since the file's own data was already synced.
void syncFolder(const QString& folder) {
    const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void setReason(QString* reason, const QString& text) {
    if (reason)
        *reason = text;
}

// "<name>.tmp-" followed by the six characters mkostemp puts in place of XXXXXX.
bool isTemporaryOf(const QString& candidate, const QString& name) {
    const QString prefix = name + QStringLiteral(".tmp-");
    // Example: for the name "a.json" the candidate must be exactly 17 characters, "a.json.tmp-"
    // (11) plus six, so a backup such as "a.json.1" never matches.
    if (candidate.size() != prefix.size() + 6 || !candidate.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < candidate.size(); ++i) {
        const QChar c = candidate.at(i);
        // Only ASCII letters and digits pass; isLetterOrNumber alone would also accept other
        // Unicode letters.
        if (c.unicode() > 0x7f || !c.isLetterOrNumber())
            return false;
    }
    return true;
}

// Moves without ever replacing an existing target: renameat2 with RENAME_NOREPLACE where the
// kernel and file system support it, otherwise a link followed by an unlink.
bool renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Any other error, such as EEXIST when the name is taken, is final; only EINVAL and ENOSYS
    // fall through to the link method.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link fails when the name is taken, so nothing is overwritten.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

} // namespace

bool pathExists(const QString& path) {
    struct stat st;
    return lstatPath(path, st);
}

bool isLink(const QString& path) {
    struct stat st;
    return lstatPath(path, st) && S_ISLNK(st.st_mode);
}

bool isOwnPrivateFolder(const QString& path) {
    struct stat st;
    // The mask 077 covers every group and other bit, so 0700 and 0500 pass while 0710 fails.
    return lstatPath(path, st) && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool restrictToOwner(const QString& path) {
    struct stat st;
    if (!lstatPath(path, st) || S_ISLNK(st.st_mode))
        return false;
    // O_NOFOLLOW: if the path was swapped for a link after the check, the open fails instead of changing the target.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // O_NONBLOCK makes the open return at once even for a FIFO, which would otherwise wait for a
    // writer.
    if (fd < 0)
        return false;
    struct stat opened;
    bool ok = ::fstat(fd, &opened) == 0;
    if (ok) {
        const mode_t mode = S_ISDIR(opened.st_mode) ? 0700 : 0600;
        // fchmod runs only when the permission bits differ. Setuid, setgid and sticky bits count
        // as a difference, so they are cleared. Example: a file at 0644 becomes 0600, and a folder
        // already at 0700 is left untouched.
        ok = (opened.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0;
    }
    ::close(fd);
    return ok;
}

void hardenFolder(const QString& path) {
    struct stat st;
    if (lstatPath(path, st) && S_ISDIR(st.st_mode))
        (void)restrictToOwner(path);
}

void hardenFile(const QString& path) {
    struct stat st;
    if (lstatPath(path, st) && S_ISREG(st.st_mode))
        (void)restrictToOwner(path);
}

bool makePrivateFolder(const QString& path) {
    if (path.isEmpty() || isLink(path))
        return false;
    // Missing folders are made one at a time with mode 0700, so that none on the way to the data is ever open to
    // other users; folders that already exist above them belong to the user and keep their modes.
    QStringList missing;
    // Walks upward from the cleaned absolute path until an existing entry is found, collecting the
    // missing folders topmost first. Example: for /home/u/a/b with only /home/u present, the list
    // is /home/u/a, then /home/u/a/b.
    for (QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !pathExists(folder);) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        // The root is its own parent, so the walk ends there even when nothing exists.
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString& folder : std::as_const(missing)) {
        // EEXIST is tolerated so that a folder made at the same moment by another process does not
        // fail the call; the check below still demands a folder.
        if (::mkdir(nativePath(folder).constData(), 0700) == 0)
            (void)restrictToOwner(folder); // an unusual umask may have taken owner bits away
        else if (errno != EEXIST)
            return false;
    }
    struct stat st;
    if (!lstatPath(path, st) || !S_ISDIR(st.st_mode))
        return false;
    (void)restrictToOwner(path);
    return true;
}

void hardenTree(const QString& path) {
    struct stat st;
    // Only a folder or a regular file is touched; a link, socket or device at the top is left as
    // it is.
    if (!lstatPath(path, st) || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
        return;
    (void)restrictToOwner(path);
    if (!S_ISDIR(st.st_mode))
        return;
    // Without FollowSymlinks the walk never enters a linked folder; hardenFolder and hardenFile skip links.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // Each entry goes to both hardeners, which check the type themselves, so one acts on a folder
    // or file and neither acts on anything else.
    while (it.hasNext()) {
        const QString entry = it.next();
        hardenFolder(entry);
        hardenFile(entry);
    }
}

bool writePrivateFile(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty() || isLink(path))
        return false;
    const QString folder = QFileInfo(path).absolutePath();
    (void)makePrivateFolder(folder);

    // The temporary file lives in the target's folder so that the final rename is atomic; it is owner-only from
    // its creation on, so no other user ever sees the new content.
    QByteArray tmpl = nativePath(path) + ".tmp-XXXXXX";
    // mkostemp replaces the six X characters in place, so tmpl holds the real temporary name for
    // the rename and unlink below.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The chain stops at the first failure. fchmod sets 0600 explicitly rather than relying on the
    // mode mkostemp chose.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    // close is always called and its result counts, since some file systems report write errors
    // only at close.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(tmpl.constData(), nativePath(path).constData()) == 0;
    // On any failure the temporary file is removed and the target keeps its previous content.
    if (!ok) {
        ::unlink(tmpl.constData());
        return false;
    }
    // The folder sync makes the rename durable; hardenFile then checks the mode of the file now at
    // the path.
    syncFolder(folder);
    hardenFile(path);
    return true;
}

int shredStaleTemporaries(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString folder = info.absolutePath();
    const QStringList candidates =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Unsorted);
    const time_t now = ::time(nullptr);
    int count = 0;
    for (const QString& candidate : candidates) {
        const QString sibling = folder + QLatin1Char('/') + candidate;
        struct stat st;
        // Example: with a temporary last modified 30 seconds ago, 30 is below 60 and the file is
        // kept; at 60 seconds or more it is shredded.
        if (!isTemporaryOf(candidate, name) || !lstatPath(sibling, st) || !S_ISREG(st.st_mode) ||
            now - st.st_mtime < kStaleTemporarySeconds)
            continue;
        if (shredFile(sibling))
            ++count;
    }
    return count;
}

bool shredFile(const QString& path) {
    struct stat st;
    // Folders and links are refused. Other kinds of entry are not overwritten, because fstat must
    // report a regular file, but they are still unlinked below.
    if (!lstatPath(path, st) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
        return false;
    const QByteArray native = nativePath(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        struct stat opened;
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size > 0) {
            static const char zeros[4096] = {};
            off_t done = 0;
            while (done < opened.st_size) {
                // Writes zeros in pieces of at most 4096 bytes at explicit offsets. Example: a
                // 10000-byte file takes 4096, 4096 and then 1808.
                const size_t piece = static_cast<size_t>(std::min<off_t>(sizeof zeros, opened.st_size - done));
                const ssize_t n = ::pwrite(fd, zeros, piece, done);
                // A failed or zero-byte write ends the overwrite early, and the file is still
                // unlinked below.
                if (n <= 0)
                    break;
                done += n;
            }
            ::fsync(fd);
        }
        ::close(fd);
    }
    // The result reflects only the unlink, so true does not show that the overwrite completed.
    return ::unlink(native.constData()) == 0;
}

int shredWithBackups(const QString& path) {
    int count = 0;
    if (pathExists(path) && shredFile(path))
        ++count;
    // All 999 numbers are checked, so a missing path.3 does not hide path.4. The count is of files
    // actually deleted.
    for (int n = 1; n <= 999; ++n) {
        const QString sibling = path + QLatin1Char('.') + QString::number(n);
        if (pathExists(sibling) && shredFile(sibling))
            ++count;
    }
    return count;
}

QString backupName(const QString& path) {
    if (!pathExists(path))
        return path;
    // Example: with path and path.1 taken, path.2 is returned; with all 999 numbers taken, the
    // result is empty.
    for (int n = 1; n <= 999; ++n) {
        const QString candidate = path + QLatin1Char('.') + QString::number(n);
        if (!pathExists(candidate))
            return candidate;
    }
    return {};
}

QString copyToBackup(const QString& path, const QString& suffix) {
    struct stat st;
    if (!lstatPath(path, st) || !S_ISREG(st.st_mode))
        return {};
    // The suffix comes before the number. Example: for a.json with suffix ".bak", the names tried
    // are a.json.bak, then a.json.bak.1, and so on.
    const QString name = backupName(path + suffix);
    if (name.isEmpty())
        return {};
    bool opened = false;
    // Reads through readFileBytes, so a source larger than kMaxStoreFileBytes gives no backup.
    QByteArray bytes = readFileBytes(path, &opened);
    if (!opened)
        return {};
    // O_EXCL: never overwrite whatever appeared at the name in the meantime; 0600 from the first byte on.
    const int fd = ::open(nativePath(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        ok = writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        if (!ok)
            ::unlink(nativePath(name).constData());
    }
    // The copied bytes are wiped whether or not the write succeeded.
    cleanse(bytes);
    if (!ok)
        return {};
    hardenFile(name);
    return name;
}

QString moveToBackup(const QString& path, const QString& suffix) {
    struct stat st;
    if (!lstatPath(path, st) || !S_ISREG(st.st_mode))
        return {};
    const QString name = backupName(path + suffix);
    // renameNoReplace makes the call fail, rather than overwrite, when something took the name
    // after backupName chose it.
    if (name.isEmpty() || !renameNoReplace(nativePath(path), nativePath(name)))
        return {};
    hardenFile(name);
    return name;
}

QByteArray readFileBytes(const QString& path, bool* opened, QString* reason) {
    if (opened)
        *opened = false;
    const QString shown = QDir::toNativeSeparators(path);
    // Opening first and checking the descriptor means the type and size checks apply to the very
    // file that is read, not to whatever sits at the path afterwards.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        setReason(reason,
                  QStringLiteral("%1 cannot be opened (%2)").arg(shown, QString::fromLocal8Bit(std::strerror(errno))));
        return {};
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setReason(reason, QStringLiteral("%1 is not a regular file").arg(shown));
        return {};
    }
    if (st.st_size > kMaxStoreFileBytes) {
        ::close(fd);
        setReason(reason,
                  QStringLiteral("%1 is larger than %2 MiB and was not read").arg(shown).arg(kMaxStoreFileBytes >> 20));
        return {};
    }
    QFile file;
    // AutoCloseHandle hands the descriptor to QFile, which closes it; only when the open fails
    // does the code close it here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setReason(reason, QStringLiteral("%1 cannot be read").arg(shown));
        return {};
    }
    if (opened)
        *opened = true;
    return file.readAll();
}

void cleanse(QByteArray& bytes) {
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

void cleanse(QString& text) {
    if (!text.isEmpty())
        OPENSSL_cleanse(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}
