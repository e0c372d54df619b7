/*
 * Answers Onionize's operating-system questions on Linux by reading /proc and calling the kernel
 * directly. Listener ownership runs in stages. listenerInodes parses /proc/net/tcp and tcp6 for
 * listening sockets on the port. socketOwners walks every /proc/PID/fd to map those inodes to
 * processes, and listenerPid reduces that map to one PID, 0 or -1. socketDescriptors and
 * descriptorIsSocket reuse the same descriptor-link parsing for a single process. The remaining
 * functions cover pidfds, Tor's lock file, /proc/PID/exe and status, process groups and signals.
 */
#include "onionize/onionize_os.h"
#include "onionize/proc_net_tcp.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Fails both when the file cannot be opened and when reading stops on an error, so a partly read
// table is never taken as complete.
bool readProcFile(const QString& path, QByteArray& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    out = file.readAll();
    return file.error() == QFileDevice::NoError;
}

QString readLinkTarget(const QByteArray& link) {
    // readlink does not terminate its result, and a result that fills the whole buffer may be cut
    // short, so it counts as unresolved and yields an empty path.
    QByteArray buffer(32768, Qt::Uninitialized);
    const ssize_t n = ::readlink(link.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
    if (n <= 0 || n >= buffer.size())
        return {};
    return QFile::decodeName(buffer.left(n));
}

bool isLoopbackOrAny(const QByteArray& hex, bool ipv6) {
    unsigned char bytes[16] = {};
    const int words = ipv6 ? 4 : 1;
    if (hex.size() != words * 8)
        return false;
    for (int w = 0; w < words; ++w) {
        bool ok = false;
        const quint32 word = hex.mid(w * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        // The kernel prints each 32-bit word of the address as a host-order integer.
        std::memcpy(bytes + w * 4, &word, 4);
    }
    if (!ipv6) {
        static const unsigned char loopback[4] = {127, 0, 0, 1};
        static const unsigned char any[4] = {0, 0, 0, 0};
        return std::memcmp(bytes, loopback, 4) == 0 || std::memcmp(bytes, any, 4) == 0;
    }
    static const unsigned char zero[16] = {};
    // For IPv6 the first 15 bytes must be zero; the last byte then tells :: (0) from ::1 (1).
    if (std::memcmp(bytes, zero, 15) != 0)
        return false;
    return bytes[15] == 0 || bytes[15] == 1;
}

// The inode of the socket a descriptor link ("/proc/PID/fd/N") names, or 0 when it names no socket.
quint64 socketInodeOf(const QByteArray& link) {
    char target[64];
    // Reads at most 63 bytes, leaving room for the terminator written below. The shortest accepted
    // target, "socket:[N]", is ten bytes long, hence n > 9.
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n <= 9 || std::strncmp(target, "socket:[", 8) != 0 || target[n - 1] != ']')
        return 0;
    target[n - 1] = '\0';
    return std::strtoull(target + 8, nullptr, 10);
}

// Which processes hold each socket inode: the PIDs whose descriptor table names "socket:[inode]".
QHash<quint64, QSet<qint64>> socketOwners(const QSet<quint64>& inodes) {
    QHash<quint64, QSet<qint64>> owners;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return owners;
    // Every numeric entry of /proc is a process. Processes whose fd folder cannot be opened, or
    // that ended meanwhile, are skipped, so their sockets stay without an owner here.
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const QByteArray fdFolder = QByteArray("/proc/") + entry->d_name + "/fd";
        DIR* fds = ::opendir(fdFolder.constData());
        if (!fds)
            continue;
        while (const dirent* fd = ::readdir(fds)) {
            // Skips "." and ".."; the other entries are descriptor numbers.
            if (fd->d_name[0] == '.')
                continue;
            const quint64 inode = socketInodeOf(fdFolder + '/' + fd->d_name);
            if (inode && inodes.contains(inode))
                owners[inode].insert(pid);
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return owners;
}

} // namespace

TcpListeners parseTcpListeners(const QByteArray& table, quint16 port, bool ipv6) {
    TcpListeners result;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // Needs the columns up to the inode in field 9. Field 3 is the state, where 0A means
        // listen, and field 1 is the local address as hex address:hex port.
        if (fields.size() < 10 || fields[3] != "0A")
            continue;
        const QByteArray& local = fields[1];
        const qsizetype colon = local.indexOf(':');
        if (colon < 0)
            continue;
        bool ok = false;
        // The port is hex as well: 9250 appears as 2422.
        const uint localPort = local.mid(colon + 1).toUInt(&ok, 16);
        if (!ok || localPort != port || !isLoopbackOrAny(local.left(colon), ipv6))
            continue;
        const quint64 inode = fields[9].toULongLong(&ok);
        // A listener whose inode is 0 or unparsable cannot be traced to a process, so it marks the
        // owner unknown instead of being skipped.
        if (!ok || inode == 0)
            result.unknownOwner = true;
        else
            result.inodes.append(inode);
    }
    return result;
}

QString ownExecutablePath() {
    return readLinkTarget("/proc/self/exe");
}

QList<quint64> listenerInodes(quint16 port, bool* unknown) {
    // An unreadable IPv4 table hides every IPv4 listener, so it makes the answer unknown.
    bool hidden = false;
    QSet<quint64> inodes;
    QByteArray table;
    if (!readProcFile(QStringLiteral("/proc/net/tcp"), table)) {
        hidden = true;
    } else {
        const TcpListeners v4 = parseTcpListeners(table, port, false);
        hidden = hidden || v4.unknownOwner;
        inodes.unite(QSet<quint64>(v4.inodes.begin(), v4.inodes.end()));
    }
    // An unreadable IPv6 table (IPv6 disabled) only means there are no IPv6 listeners to consider.
    if (readProcFile(QStringLiteral("/proc/net/tcp6"), table)) {
        const TcpListeners v6 = parseTcpListeners(table, port, true);
        hidden = hidden || v6.unknownOwner;
        inodes.unite(QSet<quint64>(v6.inodes.begin(), v6.inodes.end()));
    }
    if (unknown)
        *unknown = hidden;
    // Sorted so that the order is stable; socketDescriptors answers in this same order.
    QList<quint64> sorted(inodes.begin(), inodes.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

std::int64_t listenerPid(quint16 port) {
    bool unknown = false;
    const QList<quint64> inodes = listenerInodes(port, &unknown);
    QSet<qint64> pids;
    if (!inodes.isEmpty()) {
        const QHash<quint64, QSet<qint64>> owners = socketOwners(QSet<quint64>(inodes.begin(), inodes.end()));
        for (const quint64 inode : inodes) {
            const auto found = owners.constFind(inode);
            // A socket held in no descriptor table we may read belongs to someone we cannot see.
            if (found == owners.constEnd())
                unknown = true;
            else
                pids.unite(*found);
        }
    }
    // Example: one inode held by PIDs 10 and 11 gives two PIDs and so -1. No listener at all gives
    // 0.
    if (unknown || pids.size() > 1)
        return -1;
    return pids.isEmpty() ? 0 : *pids.constBegin();
}

QList<int> socketDescriptors(std::int64_t pid, const QList<quint64>& inodes) {
    if (pid <= 0 || inodes.isEmpty())
        return {};
    QHash<quint64, int> found;
    const QByteArray fdFolder = "/proc/" + QByteArray::number(qint64(pid)) + "/fd";
    DIR* fds = ::opendir(fdFolder.constData());
    if (!fds)
        return {};
    while (const dirent* fd = ::readdir(fds)) {
        if (fd->d_name[0] == '.')
            continue;
        const quint64 inode = socketInodeOf(fdFolder + '/' + fd->d_name);
        if (inode && inodes.contains(inode))
            found.insert(inode, std::atoi(fd->d_name));
    }
    ::closedir(fds);
    // Any requested inode this process does not hold makes the whole answer empty, never a partial
    // list.
    QList<int> descriptors;
    for (const quint64 inode : inodes) {
        const auto it = found.constFind(inode);
        if (it == found.constEnd())
            return {};
        descriptors.append(*it);
    }
    return descriptors;
}

bool descriptorIsSocket(std::int64_t pid, int descriptor, quint64 inode) {
    if (pid <= 0 || descriptor < 0)
        return false;
    // Rereads the link on every call, so a descriptor that was closed and reused for another
    // socket no longer matches the inode.
    return socketInodeOf("/proc/" + QByteArray::number(qint64(pid)) + "/fd/" + QByteArray::number(descriptor)) == inode;
}

int openProcessHandle(std::int64_t pid) {
    if (pid <= 0)
        return -1;
    // Yields the pidfd, or -1 when the call fails, for instance on a kernel without pidfd_open.
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

bool processHandleEnded(int handle) {
    pollfd entry{handle, POLLIN, 0};
    // A pidfd turns readable once its process has ended.
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

void closeProcessHandle(int handle) {
    if (handle >= 0)
        ::close(handle);
}

bool torDataInUse(const QString& folder) {
    const QByteArray encoded = QFile::encodeName(folder);
    // O_NOFOLLOW refuses a lock file that is a symbolic link. Any open failure other than ENOENT
    // counts as in use.
    const int lock = ::open((encoded + "/lock").constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) {
        // No lock yet: Tor has not started there, or a start is just under way (it takes seconds, not minutes).
        struct stat info {};
        if (errno != ENOENT || ::lstat(encoded.constData(), &info) != 0)
            return true;
        // Example: a folder last modified 20 seconds ago counts as in use, one modified 90 seconds
        // ago as free.
        return ::time(nullptr) - info.st_mtime < 60;
    }
    // A running Tor holds an exclusive lock on the file for as long as it uses the folder.
    const bool free = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
    ::close(lock); // also drops the lock just taken
    return !free;
}

QString processImagePath(std::int64_t pid) {
    if (pid <= 0)
        return {};
    return readLinkTarget("/proc/" + QByteArray::number(static_cast<qint64>(pid)) + "/exe");
}

bool isSameUserProcess(std::int64_t pid) {
    if (pid <= 0)
        return false;
    QByteArray status;
    if (!readProcFile(QStringLiteral("/proc/%1/status").arg(pid), status))
        return false;
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // The Uid line lists real, effective, saved and filesystem IDs; only the first, the real
        // UID, is compared.
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool ok = false;
        const uint realUid = ids.value(0).toUInt(&ok);
        return ok && realUid == ::getuid();
    }
    // A status without a Uid line counts as another user.
    return false;
}

bool samePath(const QString& a, const QString& b) {
    // Linux file names are case-sensitive: another letter case is another file.
    return !a.isEmpty() && a == b;
}

void prepareTorChild(const std::vector<int>& inherited) {
    ::setpgid(0, 0);
    // setpgid(0, 0) makes the child lead a group of its own, which signalProcessGroup later
    // reaches. Clearing FD_CLOEXEC lets exactly these descriptors survive exec.
    for (const int fd : inherited)
        ::fcntl(fd, F_SETFD, 0);
}

void signalProcessGroup(std::int64_t leader, bool force) {
    // The negative PID addresses the whole group. Leaders 0 and 1 are refused: kill with 0 would
    // signal this process's own group, and with -1 every process it may signal.
    if (leader > 1)
        ::kill(-pid_t(leader), force ? SIGKILL : SIGTERM);
}
