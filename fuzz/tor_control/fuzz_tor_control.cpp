// Feeds arbitrary bytes to the Tor control client's parsing as a control port would send them, split into two
// reads at a point the input chooses, and runs every reply through the readers the client applies to it. Seeds:
// corpus/ (replies of a real Tor on the tests' local network).

#include "onionize/tor_control_parse.h"

#include <QByteArray>
#include <QHash>

#include <cstddef>
#include <cstdint>

using namespace TorControl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype split = bytes.isEmpty() ? 0 : data[0] % (bytes.size() + 1);

    ReplyReader reader;
    reader.append(bytes.left(split));
    QList<Reply> replies;
    Reply reply;
    while (reader.next(reply))
        replies.append(reply);
    reader.append(bytes.mid(split));
    while (reader.next(reply))
        replies.append(reply);

    QList<CircuitEntry> circuits;
    QStringList streams;
    QHash<QString, Relay> relays;
    QString host;
    for (const Reply& r : std::as_const(replies)) {
        const QStringList circuitLines = r.values(QStringLiteral("circuit-status"));
        for (const QString& line : circuitLines) {
            CircuitEntry entry = parseCircuitLine(line);
            if (entry.usable())
                circuits.append(entry);
        }
        const QStringList streamLines = r.values(QStringLiteral("stream-status"));
        for (const QString& line : streamLines) {
            const StreamEntry stream = parseStreamLine(line);
            if (host.isEmpty() && stream.id >= 0)
                host = stream.target.left(stream.target.lastIndexOf(QLatin1Char(':')));
        }
        streams += streamLines;
        for (const ReplyLine& line : r.lines) {
            const qsizetype equals = line.text.indexOf(QLatin1Char('='));
            const QString key = line.text.left(equals);
            if (key.startsWith(QLatin1String("ns/id/"))) {
                Relay relay = parseRouterStatus(r.values(key));
                relays.insert(key.mid(6).toUpper(), relay);
            } else if (key.startsWith(QLatin1String("ip-to-country/"))) {
                (void)parseCountry(r.values(key).value(0));
            }
        }
    }
    (void)parseControlPort(bytes);

    for (const QString& exit : {QString(), QStringLiteral("198.51.100.11")}) {
        Circuit result;
        if (pickCircuit(circuits, streams, relays, host, exit, result) && result.path.size() < 3)
            __builtin_trap();
    }
    return 0;
}
