#pragma once

// Reading the kernel's TCP socket tables (/proc/net/tcp and /proc/net/tcp6), kept apart from the /proc walk so the
// parsing can be tested on fixed text.

#include <QByteArray>
#include <QList>

/// The listening sockets of one table that matter for a local port.
struct TcpListeners {
    QList<quint64> inodes;     ///< socket inodes of the matching listeners
    bool unknownOwner = false; ///< a matching listener without a socket inode
};

/// Rows in state listen (0A) on `port` whose local address is 127.0.0.1 or 0.0.0.0 (IPv4 table), respectively ::1 or
/// :: (IPv6 table). Addresses are read as the kernel prints them: each 32-bit word in host byte order.
TcpListeners parseTcpListeners(const QByteArray& table, quint16 port, bool ipv6);
