#pragma once

// Reading the files of the Tor bundle once: opened without following a link anywhere below the bundle folder,
// refused unread when their size is not the expected one, and, for the files Tor is started with, written from the
// very buffer that was hashed into an in-memory file, which is then sealed. What was checked is exactly what runs:
// nothing can change the copy, and the path is never opened again.

#include <QString>

#include <cstdint>

/// How a file below the bundle folder was found.
enum class BundleFileState {
    Regular,    ///< a regular file, opened and read
    Link,       ///< the file, or a folder on its way, is a symbolic link
    Missing,    ///< absent, or not a regular file (a folder, a FIFO, a device)
    Unreadable, ///< a regular file that cannot be opened or read
};

/// An in-memory copy of a file that can no longer be written, grown, shrunk or unsealed, with the SHA-256 of exactly
/// its bytes. Move-only; the descriptor is closed on exec and with the object.
class SealedCopy {
public:
    SealedCopy() = default;
    SealedCopy(SealedCopy&& other) noexcept;
    SealedCopy& operator=(SealedCopy&& other) noexcept;
    SealedCopy(const SealedCopy&) = delete;
    SealedCopy& operator=(const SealedCopy&) = delete;
    ~SealedCopy();

    bool isValid() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    /// 64 lower-case hexadecimal characters; empty for an invalid copy.
    const QString& digest() const { return m_digest; }
    /// The original could be executed here: an execute bit for this user, on a file system that allows programs.
    /// A copy must not lift a "noexec" mount or a missing execute bit.
    bool executable() const { return m_executable; }
    /// The path through which this process, or a child that inherited the descriptor, opens the copy.
    QString descriptorPath() const;
    /// True when the descriptor refers to the same in-memory file as this copy.
    bool isSameFileAs(int descriptor) const;

    /// Reads the file below `bundle` once into a sealed copy named `name`, executable when `program`. Refused
    /// unread (state Regular, invalid copy) when its size is not `expectedSize`.
    static SealedCopy read(const QString& bundle, const QString& relativePath, qint64 expectedSize, const QString& name,
                           bool program, BundleFileState& state);

private:
    int m_fd = -1;
    QString m_digest;
    bool m_executable = false;
};

/// SHA-256 of the file below `bundle`, read once without following links and at most `expectedSize` bytes; empty
/// (never read) when its size is not `expectedSize`, or when it cannot be read.
QString hashBundleFile(const QString& bundle, const QString& relativePath, qint64 expectedSize, BundleFileState& state);

/// The image path the system shows for a process started from a copy made with this name.
QString sealedImagePath(const QString& name);

/// The seals every copy carries: no write, no shrinking, no growing, no further change of the seals.
bool carriesAllSeals(int descriptor);

/// The SHA-256 of the image a process runs, read through the process itself rather than through a path that may name
/// a replaced file; empty when it cannot be read. `sealedCopy` tells whether that image is a sealed in-memory copy.
QString processImageDigest(std::int64_t pid, bool* sealedCopy = nullptr);
/// True when the process runs exactly this copy (the same in-memory file, not merely the same bytes).
bool processRunsCopy(std::int64_t pid, const SealedCopy& copy);
