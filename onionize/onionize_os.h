#pragma once

// The few operating-system questions Onionize asks, each behind one function, so that another platform can answer
// them in a file of its own beside onionize_os_linux.cpp.

#include <QString>

#include <cstdint>

/// Full path of the running executable; empty when it cannot be resolved.
QString ownExecutablePath();

/// Owner of the TCP listener on the port (IPv4 127.0.0.1 / 0.0.0.0, IPv6 ::1 / ::): 0 when nobody listens, -1
/// when the owner cannot be determined or there is more than one, else the owning PID.
std::int64_t listenerPid(quint16 port);

/// The executable image of a process as the system reports it, or an empty string.
QString processImagePath(std::int64_t pid);
/// A path through which the running image of the process itself can be read, so that what is hashed is what
/// runs even if the file at its path was replaced since; empty when there is none.
QString processImageHandlePath(std::int64_t pid);
/// True when the process runs under the same user as this one.
bool isSameUserProcess(std::int64_t pid);
/// True when two canonical paths name the same location by this platform's rules.
bool samePath(const QString& a, const QString& b);
