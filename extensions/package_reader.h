#pragma once

// The reader of extension packages: ZIP files and CRX files of version 2 and 3 (a ZIP behind a header that is
// skipped unread). Needs only QtCore and zlib. Packages are outside input: every size and offset is checked
// before use, entry names are made safe before anything is written, and nothing is written outside the target.

#include <QByteArray>
#include <QString>

/// The result of reading a package. The numbers are stable: tests and the fuzz target compare them.
enum class PackageResult {
    Extracted = 0,   // every entry was written (a package without entries too)
    Unreadable = 1,  // cannot open, larger than kMaxPackageBytes, too short, unknown CRX version, no end record
    Malformed = 2,   // malformed or unsupported content (encryption, a method, a lying size, a CRC-32 that does
                     // not match, too much data)
    UnsafeName = 3,  // an entry name that would leave the target folder
    WriteFailed = 4, // a folder or file could not be made
};

inline constexpr qint64 kMaxPackageBytes = 256LL * 1024 * 1024;
inline constexpr qint64 kMaxUnpackedBytes = 512LL * 1024 * 1024;

/// Where the entries of a package go. Names are already safe: relative, cleaned, without "." or ".." segments.
class PackageSink {
public:
    virtual ~PackageSink() = default;
    [[nodiscard]] virtual bool makeFolder(const QString& safeName) = 0;
    [[nodiscard]] virtual bool writeFile(const QString& safeName, const QByteArray& data) = 0;
};

/// Reads a whole package held in memory and hands its entries to the sink, in central-directory order.
/// Symbolic-link entries are skipped. The data may be at most kMaxPackageBytes long, the entries together at most
/// `unpackedLimit` bytes (lower only where a fuzzer needs fast runs).
PackageResult readPackage(const QByteArray& data, PackageSink& sink, qint64 unpackedLimit = kMaxUnpackedBytes);

/// Reads the package file and writes its entries below the existing target folder.
PackageResult extractPackage(const QString& sourceFile, const QString& targetFolder);

/// The safe, cleaned relative form of an entry name ("\" counts as "/"), or an empty string when the name is
/// unsafe: empty, absolute, with a ":" or a NUL, or cleaning to "." or to anything above the target.
QString safeEntryName(const QString& name);

/// The name of a package's staging folder: the file's base name with every character outside A-Z, a-z, 0-9, ".",
/// "_" and "-" replaced by "_"; "extension" when nothing is left.
QString stagingName(const QString& completeBaseName);

/// The folder that holds "manifest.json": the folder itself, or its only subfolder; empty when there is none.
QString manifestRoot(const QString& folder);

/// True when `path` is `folder` or lies below it: separators unified, trailing slashes of the folder ignored,
/// letter case ignored. False when either is empty or the folder is only slashes.
bool isPathUnder(const QString& path, const QString& folder);
