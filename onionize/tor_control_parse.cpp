/*
 * Parses the text of Tor's control protocol and chooses a circuit from the results. ReplyReader
 * splits the incoming bytes into Reply objects, each holding a status and lines with optional data
 * blocks, and Reply::values pulls out the values of one key. The line parsers turn circuit-status,
 * stream-status, router-status and country answers into entries; malformed input gives empty or
 * default results rather than errors. pickCircuit combines them, choosing a circuit that carries a
 * stream to the host, else one whose exit has the probed address, else the newest usable one, and
 * then adding the conflux legs that share its ID.
 */
#include "onionize/tor_control_parse.h"

#include "onionize/port_owner.h"

#include <QRegularExpression>

namespace TorControl {

namespace {

QStringList spaceParts(const QString& line) {
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Exactly 40 upper-case hexadecimal characters are accepted. Lower case is refused, which is why
// parseCircuitLine upper-cases fingerprints first.
bool isFingerprint(const QString& text) {
    if (text.size() != 40)
        return false;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

bool isDottedQuad(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    return pattern.match(text).hasMatch();
}

// The host part of a stream target "host:port"; an IPv6 target keeps no brackets, as a URL's host has none.
QString targetHost(const QString& target) {
    // Cuts at the last colon, so colons inside an IPv6 address stay; for example,
    // "[2001:db8::1]:443" gives "2001:db8::1" and "example.com:80" gives "example.com".
    QString host = target.left(target.lastIndexOf(QLatin1Char(':')));
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return host;
}

// The newest of the candidates by creation time, the earliest in the list on ties; -1 when there is none.
qsizetype newestOf(const QList<CircuitEntry>& circuits, const QList<qsizetype>& candidates) {
    qsizetype best = -1;
    for (qsizetype i : candidates) {
        // TIME_CREATED values are compared as text, and only a strictly greater one replaces the
        // current best.
        if (best < 0 || circuits[i].timeCreated > circuits[best].timeCreated)
            best = i;
    }
    return best;
}

QList<Relay> pathOf(const CircuitEntry& circuit, const QHash<QString, Relay>& relays) {
    QList<Relay> path;
    // Every hop takes its fingerprint from the circuit even when no relay is known, and the
    // nickname from the circuit line is used when the lookup gave none.
    for (qsizetype hop = 0; hop < circuit.fingerprints.size(); ++hop) {
        Relay relay = relays.value(circuit.fingerprints[hop]);
        relay.fingerprint = circuit.fingerprints[hop];
        if (relay.nickname.isEmpty())
            relay.nickname = circuit.nicknames.value(hop);
        path.append(relay);
    }
    return path;
}

} // namespace

// Collects, in line order, the text after "key=" when that text is not empty, followed by the
// line's data block. For example, "circuit-status=" followed by a data block yields only the lines
// of the block.
QStringList Reply::values(const QString& key) const {
    const QString prefix = key + QLatin1Char('=');
    QStringList result;
    for (const ReplyLine& line : lines) {
        if (!line.text.startsWith(prefix))
            continue;
        const QString rest = line.text.mid(prefix.size());
        if (!rest.isEmpty())
            result.append(rest);
        result.append(line.data);
    }
    return result;
}

// After a malformed reply nothing more is taken in, so the reader stays failed.
void ReplyReader::append(const QByteArray& bytes) {
    if (m_malformed)
        return;
    // What was read already goes before the buffer grows again.
    if (m_offset > 0) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

bool ReplyReader::next(Reply& reply) {
    while (!m_malformed) {
        // Lines end with CR LF. m_offset marks where the unread bytes begin, and the buffer is
        // only trimmed on the next append.
        const qsizetype end = m_buffer.indexOf("\r\n", m_offset);
        if (end < 0) {
            // An unfinished line counts towards the limit too, so that an endless one is refused early.
            if (m_replyBytes + (m_buffer.size() - m_offset) > kMaxReplyBytes)
                m_malformed = true;
            return false;
        }
        const QString line = QString::fromUtf8(m_buffer.constData() + m_offset, end - m_offset);
        // The count includes the CR LF and covers every line of the current reply, so a reply
        // whose lines add up to more than kMaxReplyBytes marks the reader malformed.
        m_replyBytes += end - m_offset + 2;
        m_offset = end + 2;
        if (m_replyBytes > kMaxReplyBytes) {
            m_malformed = true;
            return false;
        }

        if (m_inData) {
            // A lone dot ends a data block, and a line that starts with two dots loses the first
            // one, undoing the escape of a leading dot.
            if (line == QLatin1String(".")) {
                m_inData = false;
                continue;
            }
            // lines is never empty here, because data mode only starts after the line that opened
            // it was appended.
            m_current.lines.last().data.append(line.startsWith(QLatin1String("..")) ? line.mid(1) : line);
            continue;
        }
        // A status line is three digits, a separator and text. A shorter line, or one without the
        // three digits, stops the reader for good.
        if (line.size() < 4 || !line[0].isDigit() || !line[1].isDigit() || !line[2].isDigit()) {
            m_malformed = true;
            return false;
        }
        // Each line sets the status, so a reply keeps the code of its final line.
        m_current.status = line.left(3).toInt();
        m_current.lines.append(ReplyLine{line.mid(4), {}});
        // '+' opens a data block for this line and ' ' ends the reply; any other separator, such
        // as '-', continues the same reply.
        const QChar separator = line[3];
        if (separator == u'+') {
            m_inData = true;
        } else if (separator == u' ') {
            reply = std::move(m_current);
            m_current = Reply();
            m_replyBytes = 0;
            return true;
        }
    }
    return false;
}

// Accepts only built general or conflux-linked circuits of at least three hops that are neither
// internal nor one-hop and whose every hop is a valid fingerprint. An entry from a line too short
// to parse has an empty status and fails the first test.
bool CircuitEntry::usable() const {
    if (status != QLatin1String("BUILT"))
        return false;
    if (purpose != QLatin1String("GENERAL") && purpose != QLatin1String("CONFLUX_LINKED"))
        return false;
    if (buildFlags.contains(QLatin1String("IS_INTERNAL")) || buildFlags.contains(QLatin1String("ONEHOP_TUNNEL")))
        return false;
    if (fingerprints.size() < 3)
        return false;
    for (const QString& fingerprint : fingerprints) {
        if (!isFingerprint(fingerprint))
            return false;
    }
    return true;
}

// Reads "ID STATUS [path] KEY=VALUE...", where the path is optional and recognised by its leading
// '$'. A hop written "$FP~nick" or "$FP=nick" gives the upper-cased fingerprint and the nickname.
// A hop with no separator gets an empty nickname, so fingerprints and nicknames keep the same
// length.
CircuitEntry parseCircuitLine(const QString& line) {
    CircuitEntry entry;
    const QStringList parts = spaceParts(line);
    if (parts.size() < 3)
        return entry;
    entry.id = parts[0];
    entry.status = parts[1];
    qsizetype first = 2;
    if (parts[2].startsWith(QLatin1Char('$'))) {
        static const QRegularExpression separator(QStringLiteral("[~=]"));
        const QStringList hops = parts[2].split(QLatin1Char(','));
        for (const QString& raw : hops) {
            const QString hop = raw.mid(1);
            const qsizetype at = hop.indexOf(separator);
            if (at > 0) {
                entry.fingerprints.append(hop.left(at).toUpper());
                entry.nicknames.append(hop.mid(at + 1));
            } else {
                entry.fingerprints.append(hop.toUpper());
                entry.nicknames.append(QString());
            }
        }
        first = 3;
    }
    // Unknown keys are ignored, and a repeated key keeps its last value.
    for (qsizetype i = first; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.startsWith(QLatin1String("BUILD_FLAGS=")))
            entry.buildFlags = part.mid(12).split(QLatin1Char(','));
        else if (part.startsWith(QLatin1String("PURPOSE=")))
            entry.purpose = part.mid(8);
        else if (part.startsWith(QLatin1String("TIME_CREATED=")))
            entry.timeCreated = part.mid(13);
        else if (part.startsWith(QLatin1String("CONFLUX_ID=")))
            entry.confluxId = part.mid(11);
    }
    return entry;
}

// Expects "ID STATUS CIRCUIT TARGET". A short line, or an ID that is not a number or is negative,
// returns the entry as default-constructed.
StreamEntry parseStreamLine(const QString& line) {
    StreamEntry entry;
    const QStringList parts = spaceParts(line);
    if (parts.size() < 4)
        return entry;
    bool number = false;
    const qint64 id = parts[0].toLongLong(&number);
    if (!number || id < 0)
        return entry;
    entry.id = id;
    entry.status = parts[1];
    entry.circuitId = parts[2];
    entry.target = parts[3];
    return entry;
}

// Only the first "r " line counts: its second field is the nickname, and the address is the first
// dotted quad from the fifth field on. Without such a line the relay stays empty.
Relay parseRouterStatus(const QStringList& lines) {
    Relay relay;
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("r ")))
            continue;
        const QStringList parts = spaceParts(line);
        relay.nickname = parts.value(1);
        for (qsizetype i = 4; i < parts.size(); ++i) {
            if (isDottedQuad(parts[i])) {
                relay.address = parts[i];
                break;
            }
        }
        break;
    }
    return relay;
}

QString parseCountry(const QString& value) {
    const QString code = value.trimmed();
    if (code.size() != 2 || !code[0].isLetter() || !code[1].isLetter() || code[0].unicode() > 0x7f ||
        code[1].unicode() > 0x7f)
        return QString();
    return code.toUpper();
}

quint16 parseControlPort(const QByteArray& text) {
    // The first "address:port" anywhere in the text is used, and only its port is kept.
    static const QRegularExpression pattern(QStringLiteral("(\\d{1,3}(?:\\.\\d{1,3}){3}):(\\d{2,5})"));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(text));
    if (!match.hasMatch())
        return 0;
    const int port = match.captured(2).toInt();
    if (port <= 0 || port > 65535 || port == TorSocksPort)
        return 0;
    return quint16(port);
}

bool pickCircuit(const QList<CircuitEntry>& circuits, const QStringList& streamLines,
                 const QHash<QString, Relay>& relays, const QString& host, const QString& exitAddress,
                 Circuit& result) {
    QList<qsizetype> usable;
    for (qsizetype i = 0; i < circuits.size(); ++i) {
        if (circuits[i].usable())
            usable.append(i);
    }
    if (usable.isEmpty())
        return false;

    // With a host given, the deciding stream is the one with the highest ID whose target host
    // equals the host, ignoring case, and whose circuit is usable. A circuit ID of "0" means the
    // stream is not attached.
    qsizetype chosen = -1;
    if (!host.isEmpty()) {
        qint64 newestStream = -1;
        for (const QString& line : streamLines) {
            const StreamEntry stream = parseStreamLine(line);
            if (stream.id < 0 || stream.circuitId == QLatin1String("0") ||
                targetHost(stream.target).compare(host, Qt::CaseInsensitive) != 0 || stream.id <= newestStream)
                continue;
            for (qsizetype i : usable) {
                if (circuits[i].id == stream.circuitId) {
                    newestStream = stream.id;
                    chosen = i;
                    result.pick = PickStream;
                    result.detail = stream.target;
                    break;
                }
            }
        }
    }
    // Failing that, the newest usable circuit whose last hop has the probed exit address is taken.
    if (chosen < 0 && !exitAddress.isEmpty()) {
        QList<qsizetype> matching;
        for (qsizetype i : usable) {
            if (relays.value(circuits[i].fingerprints.last()).address == exitAddress)
                matching.append(i);
        }
        chosen = newestOf(circuits, matching);
        if (chosen >= 0)
            result.pick = PickExit;
    }
    // This fallback always finds a circuit, because usable is not empty at this point.
    if (chosen < 0) {
        chosen = newestOf(circuits, usable);
        result.pick = PickNewest;
    }

    const CircuitEntry& circuit = circuits[chosen];
    result.id = circuit.id;
    result.path = pathOf(circuit, relays);
    // The legs are cleared first because result may still hold earlier values. Conflux legs are
    // the other usable circuits that share the chosen circuit's conflux ID.
    result.legs.clear();
    result.legIds.clear();
    if (!circuit.confluxId.isEmpty()) {
        for (qsizetype i : usable) {
            if (i != chosen && circuits[i].confluxId == circuit.confluxId) {
                result.legs.append(pathOf(circuits[i], relays));
                result.legIds.append(circuits[i].id);
            }
        }
    }
    return true;
}

} // namespace TorControl
