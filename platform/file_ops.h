#pragma once

// Small file operations every store builds on. Nothing here follows a symbolic link: links are never hardened,
// written through, shredded or used as private folders. All functions report failure through their result only.

#include <QByteArray>
#include <QString>

/// Restricts a file to mode 0600 or a folder to 0700 through a descriptor opened without following links.
/// False when the path is missing, is a symbolic link, or a system call fails.
[[nodiscard]] bool restrictToOwner(const QString& path);
/// restrictToOwner when the path is an existing folder (respectively file); otherwise nothing.
void hardenFolder(const QString& path);
void hardenFile(const QString& path);

/// Creates the folder with all missing parents, each made 0700 as it is created, and restricts the folder itself to
/// the owner; parents that already existed keep their modes. False for an empty path, a link, or anything that is
/// not a folder afterwards.
[[nodiscard]] bool makePrivateFolder(const QString& path);
/// Restricts every regular file (0600) and folder (0700) at and below the path; links are neither changed nor
/// followed. For folders that another program (the web engine) fills with files of its own making.
void hardenTree(const QString& path);

/// Atomic owner-only write: a 0600 temporary file "<path>.tmp-XXXXXX" in the same folder, written completely and
/// synced, then renamed over the target. A short or failed write leaves the previous file untouched. Refuses a
/// target that is a link.
[[nodiscard]] bool writePrivateFile(const QString& path, const QByteArray& bytes);
/// Shreds the temporary files of writePrivateFile for this path that an interrupted save left behind: regular files
/// "<path>.tmp-XXXXXX" untouched for a minute (a save in progress, possibly in another process, is never that old).
/// Gives the number shredded.
int shredStaleTemporaries(const QString& path);

/// Overwrites a regular file once with zeros, syncs it and deletes it. True when the file was deleted.
bool shredFile(const QString& path);
/// Shreds the path and every numbered sibling "path.1" to "path.999" (gaps do not stop the walk).
int shredWithBackups(const QString& path);

/// The path when nothing exists there, else the first free "path.N" for N in 1..999, else an empty string.
QString backupName(const QString& path);
/// Copy (respectively move) an existing regular file to backupName(path + suffix); the new name, or empty.
QString copyToBackup(const QString& path, const QString& suffix);
QString moveToBackup(const QString& path, const QString& suffix);

/// No store file comes near this size; a larger one is refused before a byte is read, since reading it whole
/// would cost several times its size in memory.
inline constexpr qint64 kMaxStoreFileBytes = 64LL * 1024 * 1024;
/// The whole file, empty when it cannot be opened for reading, is not a regular file or is larger than
/// kMaxStoreFileBytes; `opened` tells whether it was read, `reason` says why not.
QByteArray readFileBytes(const QString& path, bool* opened = nullptr, QString* reason = nullptr);

/// Overwrites the buffer with zeros in a way the compiler cannot drop, then clears it.
void cleanse(QByteArray& bytes);
void cleanse(QString& text);

/// True when something (a file, folder or link, even a dangling one) exists at the path; links are not followed.
bool pathExists(const QString& path);
/// True when the path itself is a symbolic link.
bool isLink(const QString& path);
/// True when the path itself (not a link) is a folder that belongs to this process's user and gives the group and
/// others no access at all (mode 0700 or stricter).
bool isOwnPrivateFolder(const QString& path);
