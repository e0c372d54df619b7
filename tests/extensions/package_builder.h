#pragma once

// Builds ZIP and CRX packages byte by byte, so that tests can make well-formed packages and every kind of broken
// one: lying sizes and checksums, foreign methods, encrypted flags, link entries, names that try to leave the target.

#include <QByteArray>
#include <QList>
#include <QString>

#include <zlib.h>

namespace testpkg {

struct Entry {
    QString name;
    QByteArray data;
    int method = 8; // 0 stored, 8 deflated, anything else as given
    quint16 flags = 0;
    quint32 externalAttributes = 0;
    qint64 claimedSize = -1; // the uncompressed size written into the headers; -1: the true size
    int sharesDataWith = -1; // index of an earlier entry whose local header this one points at
    qint64 claimedCrc = -1;  // the CRC-32 written into the headers; -1: the true one
};

inline quint32 crc32Of(const QByteArray& data) {
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

inline void put16(QByteArray& out, quint32 value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

inline void put32(QByteArray& out, quint32 value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

inline QByteArray deflateRaw(const QByteArray& data) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

/// A ZIP archive of the entries. Folder entries are those whose name ends with "/".
inline QByteArray zip(const QList<Entry>& entries) {
    QByteArray out;
    QByteArray central;
    QList<quint32> localOffsets;
    QList<QByteArray> payloads;
    for (const Entry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        const bool shared = e.sharesDataWith >= 0;
        const QByteArray payload = shared ? QByteArray() : e.method == 8 ? deflateRaw(e.data) : e.data;
        const quint32 size = quint32(e.claimedSize >= 0 ? e.claimedSize : e.data.size());
        const quint32 crc = e.claimedCrc >= 0 ? quint32(e.claimedCrc) : crc32Of(e.data);
        quint32 localOffset = quint32(out.size());
        if (shared) {
            localOffset = localOffsets.at(e.sharesDataWith);
        } else {
            put32(out, 0x04034b50);
            put16(out, 20);
            put16(out, e.flags);
            put16(out, quint32(e.method));
            put32(out, 0); // time and date
            put32(out, crc);
            put32(out, quint32(payload.size()));
            put32(out, size);
            put16(out, quint32(name.size()));
            put16(out, 0);
            out += name;
            out += payload;
        }
        localOffsets << localOffset;
        // A copy: appending a reference into the same list may move what it refers to.
        const QByteArray data = shared ? payloads.at(e.sharesDataWith) : payload;
        payloads << data;

        put32(central, 0x02014b50);
        put16(central, 0x031E); // made by Unix, so that the external attributes carry a mode
        put16(central, 20);
        put16(central, e.flags);
        put16(central, quint32(e.method));
        put32(central, 0); // time and date
        put32(central, crc);
        put32(central, quint32(data.size()));
        put32(central, size);
        put16(central, quint32(name.size()));
        put16(central, 0); // extra
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, e.externalAttributes);
        put32(central, localOffset);
        central += name;
    }
    const quint32 directoryOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

/// A CRX of version 3: magic, version, header length, a header the reader skips, then the ZIP.
inline QByteArray crx3(const QByteArray& zipData, const QByteArray& header = QByteArray(40, '\x5A')) {
    QByteArray out("Cr24");
    put32(out, 3);
    put32(out, quint32(header.size()));
    return out + header + zipData;
}

/// A CRX of version 2: magic, version, key and signature lengths, key, signature, then the ZIP.
inline QByteArray crx2(const QByteArray& zipData, const QByteArray& key = QByteArray(33, 'k'),
                       const QByteArray& signature = QByteArray(17, 's')) {
    QByteArray out("Cr24");
    put32(out, 2);
    put32(out, quint32(key.size()));
    put32(out, quint32(signature.size()));
    return out + key + signature + zipData;
}

/// A Unix symbolic link entry pointing at `target`.
inline Entry link(const QString& name, const QString& target) {
    Entry e{name, target.toUtf8(), 0};
    e.externalAttributes = 0xA1FFu << 16;
    return e;
}

} // namespace testpkg
