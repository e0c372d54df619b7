#pragma once

// The few operating-system questions Onionize asks, each behind one function, so that another platform can answer
// them in a file of its own beside onionize_os_linux.cpp.

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

/// Full path of the running executable; empty when it cannot be resolved.
QString ownExecutablePath();

/// Owner of the TCP listener on the port (IPv4 127.0.0.1 / 0.0.0.0, IPv6 ::1 / ::): 0 when nobody listens, -1
/// when the owner cannot be determined or there is more than one, else the owning PID.
std::int64_t listenerPid(quint16 port);

/// Socket inodes of the listeners on the port, from the same tables listenerPid reads; `unknown` is set when a
/// table cannot be read or a listener shows no inode.
QList<quint64> listenerInodes(quint16 port, bool* unknown);
/// The process's descriptors of these sockets, one per inode in the same order; empty unless it holds them all.
QList<int> socketDescriptors(std::int64_t pid, const QList<quint64>& inodes);
/// True while the process's descriptor still names this socket: a quick question, asked for every request.
bool descriptorIsSocket(std::int64_t pid, int descriptor, quint64 inode);

/// A handle on the process that tells when it ends, and cannot come to name another process that reuses its PID;
/// -1 when the system offers none.
int openProcessHandle(std::int64_t pid);
/// True when the process behind the handle has ended.
bool processHandleEnded(int handle);
void closeProcessHandle(int handle);

/// True when a Tor keeps its state in the folder, or a start that will use it is under way.
bool torDataInUse(const QString& folder);

/// The executable image of a process as the system reports it, or an empty string.
QString processImagePath(std::int64_t pid);
/// True when the process runs under the same user as this one.
bool isSameUserProcess(std::int64_t pid);
/// True when two canonical paths name the same location by this platform's rules.
bool samePath(const QString& a, const QString& b);

/// Runs in a started child between fork and exec, so only async-signal-safe calls: makes the child the leader of a
/// process group of its own, and lets it inherit the descriptors named (all others stay closed on exec).
void prepareTorChild(const std::vector<int>& inherited);
/// Asks every process of the group led by `leader` to end, or kills them all when `force`.
void signalProcessGroup(std::int64_t leader, bool force);
