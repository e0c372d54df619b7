#include "extensions/package_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <zlib.h>

namespace {

constexpr quint32 kEndRecordSignature = 0x06054b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
constexpr qint64 kEndRecordSize = 22;
constexpr qint64 kLargestComment = 0xFFFF;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kLocalHeaderSize = 30;
// Deflate cannot expand by more than about 1032:1; an entry that claims more is lying, and its buffer is never
// allocated (it would fail to inflate to the claimed size anyway).
constexpr qint64 kMaxDeflateRatio = 1032;
constexpr qint64 kDeflateSlack = 1024;

// Little-endian reads from a view whose bounds the caller has checked.
class Bytes {
public:
    Bytes(const char* data, qint64 size) : m_data(reinterpret_cast<const uchar*>(data)), m_size(size) {}
    qint64 size() const { return m_size; }
    const char* at(qint64 offset) const { return reinterpret_cast<const char*>(m_data + offset); }
    quint32 u16(qint64 offset) const { return quint32(m_data[offset]) | quint32(m_data[offset + 1]) << 8; }
    quint32 u32(qint64 offset) const { return u16(offset) | u16(offset + 2) << 16; }

private:
    const uchar* m_data;
    qint64 m_size;
};

// The position of the end-of-central-directory record, or -1.
qint64 findEndRecord(const Bytes& zip) {
    const qint64 lowest = qMax<qint64>(0, zip.size() - kEndRecordSize - kLargestComment);
    for (qint64 pos = zip.size() - kEndRecordSize; pos >= lowest; --pos) {
        if (zip.u32(pos) == kEndRecordSignature)
            return pos;
    }
    return -1;
}

bool inflateRaw(const char* in, qint64 inSize, QByteArray& out) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    stream.avail_in = uInt(inSize);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const bool exact = status == Z_STREAM_END && qint64(stream.total_out) == out.size();
    inflateEnd(&stream);
    return exact;
}

quint32 crc32Of(const QByteArray& data) {
    // zlib takes at most 4 GiB per call; an entry is far below that (kMaxUnpackedBytes).
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// The ZIP part of a package: the whole data, or what follows a CRX header. Sets `result` when there is none.
bool zipPart(const QByteArray& data, qint64& start, PackageResult& result) {
    start = 0;
    if (!data.startsWith("Cr24"))
        return true;
    if (data.size() < 16) {
        result = PackageResult::Malformed;
        return false;
    }
    const Bytes header(data.constData(), data.size());
    const quint32 version = header.u32(4);
    if (version == 3) {
        start = 12 + qint64(header.u32(8));
    } else if (version == 2) {
        start = 16 + qint64(header.u32(8)) + qint64(header.u32(12));
    } else {
        result = PackageResult::Unreadable;
        return false;
    }
    if (data.size() < start + kEndRecordSize) {
        result = PackageResult::Malformed;
        return false;
    }
    return true;
}

class FolderSink : public PackageSink {
public:
    explicit FolderSink(const QString& target) : m_target(QDir(target)) {}

    bool makeFolder(const QString& safeName) override { return m_target.mkpath(safeName); }

    bool writeFile(const QString& safeName, const QByteArray& data) override {
        const QString path = m_target.filePath(safeName);
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return file.write(data) == data.size();
    }

private:
    QDir m_target;
};

} // namespace

// Reads the classic ZIP records only; ZIP64 (its end record, locator and extra fields) is not read. A package that
// needs ZIP64 for its size is far larger than kMaxPackageBytes anyway; one whose writer put ZIP64's marker values
// (0xFFFFFFFF) in place of sizes or offsets is refused as malformed, since those never fit the data. Sizes and the
// CRC-32 come from the central directory; data descriptors are not read.
PackageResult readPackage(const QByteArray& data, PackageSink& sink, qint64 unpackedLimit) {
    if (data.size() < kEndRecordSize || data.size() > kMaxPackageBytes)
        return PackageResult::Unreadable;
    qint64 start = 0;
    PackageResult refusal = PackageResult::Extracted;
    if (!zipPart(data, start, refusal))
        return refusal;
    const Bytes zip(data.constData() + start, data.size() - start);

    const qint64 end = findEndRecord(zip);
    if (end < 0)
        return PackageResult::Unreadable;
    const quint32 entries = zip.u16(end + 10);
    const qint64 directorySize = zip.u32(end + 12);
    qint64 offset = zip.u32(end + 16);
    if (offset + directorySize > end)
        return PackageResult::Malformed;

    qint64 total = 0;
    for (quint32 i = 0; i < entries; ++i) {
        if (offset + kCentralHeaderSize > end || zip.u32(offset) != kCentralSignature)
            return PackageResult::Malformed;
        const quint32 flags = zip.u16(offset + 8);
        const quint32 method = zip.u16(offset + 10);
        const quint32 expectedCrc = zip.u32(offset + 16);
        const qint64 compressedSize = zip.u32(offset + 20);
        const qint64 size = zip.u32(offset + 24);
        const qint64 nameLength = zip.u16(offset + 28);
        const qint64 extraLength = zip.u16(offset + 30);
        const qint64 commentLength = zip.u16(offset + 32);
        const quint32 attributes = zip.u32(offset + 38);
        const qint64 localOffset = zip.u32(offset + 42);
        if (offset + kCentralHeaderSize + nameLength > end)
            return PackageResult::Malformed;
        const QString name = QString::fromUtf8(zip.at(offset + kCentralHeaderSize), nameLength);
        offset += kCentralHeaderSize + nameLength + extraLength + commentLength;

        if (flags & 1)
            return PackageResult::Malformed;
        if ((attributes >> 28) == 0xA) // a Unix symbolic link: never made
            continue;
        const bool folder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        const QString safe = safeEntryName(name);
        if (safe.isEmpty())
            return PackageResult::UnsafeName;
        if (folder) {
            if (!sink.makeFolder(safe))
                return PackageResult::WriteFailed;
            continue;
        }

        if (localOffset + kLocalHeaderSize > zip.size() || zip.u32(localOffset) != kLocalSignature)
            return PackageResult::Malformed;
        const qint64 dataStart = localOffset + kLocalHeaderSize + zip.u16(localOffset + 26) + zip.u16(localOffset + 28);
        if (dataStart + compressedSize > zip.size())
            return PackageResult::Malformed;
        total += size;
        if (total > unpackedLimit)
            return PackageResult::Malformed;

        QByteArray content;
        if (method == 0) {
            if (compressedSize != size)
                return PackageResult::Malformed;
            content = QByteArray(zip.at(dataStart), size);
        } else if (method == 8) {
            if (size > compressedSize * kMaxDeflateRatio + kDeflateSlack)
                return PackageResult::Malformed;
            content = QByteArray(size, Qt::Uninitialized);
            if (!inflateRaw(zip.at(dataStart), compressedSize, content))
                return PackageResult::Malformed;
        } else {
            return PackageResult::Malformed;
        }
        // A damaged entry, stored ones included, refuses the whole package rather than install a corrupt file.
        if (crc32Of(content) != expectedCrc)
            return PackageResult::Malformed;
        if (!sink.writeFile(safe, content))
            return PackageResult::WriteFailed;
    }
    return PackageResult::Extracted;
}

PackageResult extractPackage(const QString& sourceFile, const QString& targetFolder) {
    QFile file(sourceFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPackageBytes)
        return PackageResult::Unreadable;
    const QByteArray data = file.readAll();
    FolderSink sink(targetFolder);
    return readPackage(data, sink);
}

QString safeEntryName(const QString& name) {
    QString unified = name;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (unified.isEmpty() || unified.startsWith(QLatin1Char('/')) || unified.contains(QLatin1Char(':')))
        return {};
    // A NUL would end the name early at the operating system and write a different file than the one checked.
    if (unified.contains(QChar(0)))
        return {};
    const QString clean = QDir::cleanPath(unified);
    if (clean == QLatin1String(".") || clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")) ||
        clean.startsWith(QLatin1Char('/')))
        return {};
    return clean;
}

QString stagingName(const QString& completeBaseName) {
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = completeBaseName;
    name.replace(outside, QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("extension") : name;
}

QString manifestRoot(const QString& folder) {
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(QStringLiteral("manifest.json"))))
        return dir.absolutePath();
    const QStringList subfolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    if (subfolders.size() != 1)
        return {};
    const QDir only(dir.filePath(subfolders.first()));
    if (QFileInfo::exists(only.filePath(QStringLiteral("manifest.json"))))
        return only.absolutePath();
    return {};
}

bool isPathUnder(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty())
        return false;
    QString base = QDir::fromNativeSeparators(folder);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return false;
    const QString candidate = QDir::fromNativeSeparators(path);
    if (candidate.compare(base, Qt::CaseInsensitive) == 0)
        return true;
    return candidate.startsWith(base + QLatin1Char('/'), Qt::CaseInsensitive);
}
