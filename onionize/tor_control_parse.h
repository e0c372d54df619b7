#pragma once

// The pure side of the Tor control client: replies assembled from the bytes Tor sends, the values they carry, circuit
// and stream lines, router status entries, and the choice of the circuit that serves a host. Everything here reads
// outside input and needs nothing but QtCore.

#include "onionize/tor_control_types.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace TorControl {

/// One line of a reply: its text after the status code and separator, and the data block that followed a "+" line.
struct ReplyLine {
    QString text;
    QStringList data;
};

/// One complete reply: the status code of its final line and all its lines.
struct Reply {
    int status = 0;
    QList<ReplyLine> lines;

    /// For every line whose text starts with `key` followed by "=": the rest of the text when not empty, then its
    /// data lines, in order.
    QStringList values(const QString& key) const;
};

/// Turns the byte stream of a control connection into replies. Lines end with CR LF; a "+" line opens a data block
/// that a line holding only "." ends, and a data line starting with ".." loses one dot.
class ReplyReader {
public:
    /// A reply, or a line that would make one, larger than this is refused as malformed.
    static constexpr qsizetype kMaxReplyBytes = 4 * 1024 * 1024;

    void append(const QByteArray& bytes);
    /// Takes the next complete reply out of what was appended. False when none is complete yet, or once the
    /// stream is malformed (a line outside a data block that is shorter than four characters or does not start
    /// with a three-digit code, or a reply beyond the size limit); nothing is read after that.
    bool next(Reply& reply);
    bool malformed() const { return m_malformed; }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    qsizetype m_replyBytes = 0;
    Reply m_current;
    bool m_inData = false;
    bool m_malformed = false;
};

/// One line of "GETINFO circuit-status", as far as the route needs it.
struct CircuitEntry {
    QString id;
    QString status;
    QString purpose;
    QString timeCreated; ///< Tor's TIME_CREATED text
    QString confluxId;
    QStringList buildFlags;
    QStringList fingerprints; ///< upper case
    QStringList nicknames;    ///< parallel to `fingerprints`, empty where the line names none

    /// Built, for general or conflux traffic, not internal or one-hop, at least three hops, valid fingerprints.
    bool usable() const;
};

/// Parses a circuit status line; the entry's id is empty when the line has fewer than three parts.
CircuitEntry parseCircuitLine(const QString& line);

/// One line of "GETINFO stream-status": stream ID, status, circuit ID, target.
struct StreamEntry {
    qint64 id = -1;
    QString status;
    QString circuitId;
    QString target;
};

/// Parses a stream status line; the entry's id is -1 when the line has fewer than four parts or no decimal ID.
StreamEntry parseStreamLine(const QString& line);

/// The nickname and address from the "r " line of a router status entry; both empty when there is none.
Relay parseRouterStatus(const QStringList& lines);

/// The country of a "GETINFO ip-to-country" value: two letters in upper case, or empty ("??", anything else).
QString parseCountry(const QString& value);

/// The port named in the text of Tor's control port file, or 0 when there is none usable (0, above 65535, or the
/// SOCKS port 9250).
quint16 parseControlPort(const QByteArray& text);

/// Chooses, among the usable circuits, the one that carries the traffic to `host`: the newest stream to the host,
/// else the newest circuit whose exit has `exitAddress`, else the newest circuit. Fills id, pick, detail, path and
/// the conflux legs that share the chosen circuit's conflux ID; `relays` gives the known relays by fingerprint.
/// Countries are left as `relays` has them. False when there is no usable circuit.
bool pickCircuit(const QList<CircuitEntry>& circuits, const QStringList& streamLines,
                 const QHash<QString, Relay>& relays, const QString& host, const QString& exitAddress, Circuit& result);

} // namespace TorControl
