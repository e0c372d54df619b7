// The Tor control client's parsing of what a control port sends: replies and their data blocks, circuit and stream
// lines, router status entries, countries, the control port file, and the choice of the circuit that serves a host.
// The "real" rows are replies a Tor 0.4.9 of the tests' local network sent.

#include "onionize/tor_control_parse.h"

#include <QtTest>

using namespace TorControl;

namespace {

// clang-format off
const QByteArray kRealCircuitStatus =
    "250+circuit-status=\r\n"
    "1 BUILT $6860BD27C76AC06F1220F89CD56651B07DDF596F~auth1 BUILD_FLAGS=ONEHOP_TUNNEL,IS_INTERNAL,NEED_CAPACITY PURPOSE=GENERAL TIME_CREATED=2026-12-13T05:22:55.596161\r\n"
    "7 BUILT $1DABB6ED5F80A20029AD2F3A2D0D6FAAD54DDA1F~exit1,$8046655A563BBDDF2E35037C7362D7FADC5257C8~auth2,$2E9304CC0D7A981D17AE9523D6E1D60739226F70~exit2 BUILD_FLAGS=NEED_CAPACITY,NEED_UPTIME PURPOSE=CONFLUX_LINKED TIME_CREATED=2026-12-13T05:22:56.594737 CONFLUX_ID=EF04820D3DAAD4ABDFC5F9CA28B7F943 CONFLUX_RTT=16470\r\n"
    "8 BUILT $8046655A563BBDDF2E35037C7362D7FADC5257C8~auth2,$C7DA6E0FD20DFBD80ED644A7FFA086EA35145606~auth3,$2E9304CC0D7A981D17AE9523D6E1D60739226F70~exit2 BUILD_FLAGS=NEED_CAPACITY,NEED_UPTIME PURPOSE=CONFLUX_LINKED TIME_CREATED=2026-12-13T05:22:56.594817 CONFLUX_ID=EF04820D3DAAD4ABDFC5F9CA28B7F943 CONFLUX_RTT=19698\r\n"
    "9 BUILT $1DABB6ED5F80A20029AD2F3A2D0D6FAAD54DDA1F~exit1,$12FCB4364F6AE24E24797FF692722C77D9FFB605~middle2,$2E9304CC0D7A981D17AE9523D6E1D60739226F70~exit2 BUILD_FLAGS=NEED_CAPACITY PURPOSE=GENERAL TIME_CREATED=2026-12-13T05:22:56.594832\r\n"
    "12 BUILT $1DABB6ED5F80A20029AD2F3A2D0D6FAAD54DDA1F~exit1,$8046655A563BBDDF2E35037C7362D7FADC5257C8~auth2,$6860BD27C76AC06F1220F89CD56651B07DDF596F~auth1 BUILD_FLAGS=IS_INTERNAL,NEED_CAPACITY,NEED_UPTIME PURPOSE=HS_VANGUARDS TIME_CREATED=2026-12-13T05:22:57.595816\r\n"
    ".\r\n"
    "250 OK\r\n";
// Two streams on circuit 7, so the stream-status key carries two values.
const QByteArray kRealStreamStatus =
    "250+stream-status=\r\n"
    "14 SUCCEEDED 7 192.0.2.10:8080\r\n"
    "15 SUCCEEDED 7 192.0.2.10:8080\r\n"
    ".\r\n"
    "250 OK\r\n";
// A data block for one relay: the "r" line gives the nickname and the address, while the "s" and
// "w" lines are not used by the checks below.
const QByteArray kRealRouterStatus =
    "250+ns/id/12FCB4364F6AE24E24797FF692722C77D9FFB605=\r\n"
    "r middle2 Evy0Nk9q4k4keX/2knIsd9n/tgU mKn5cSx20g2Axl+LLekgZOe7RP8 2038-01-01 00:00:00 198.51.100.22 5100 0\r\n"
    "s Fast Guard HSDir Running V2Dir Valid\r\n"
    "w Bandwidth=0\r\n"
    ".\r\n"
    "250 OK\r\n";
// An event line on its own; it must come out as a reply with status 650.
const QByteArray kRealEvent =
    "650 CIRC 15 LAUNCHED BUILD_FLAGS=IS_INTERNAL,NEED_CAPACITY,NEED_UPTIME PURPOSE=HS_VANGUARDS TIME_CREATED=2026-12-13T05:23:00.599518\r\n";
// Used with the nicknames these fingerprints carry in the circuit lines: A is exit1, B auth2, C
// exit2, D auth3.
const QString kFpA = QStringLiteral("1DABB6ED5F80A20029AD2F3A2D0D6FAAD54DDA1F");
const QString kFpB = QStringLiteral("8046655A563BBDDF2E35037C7362D7FADC5257C8");
const QString kFpC = QStringLiteral("2E9304CC0D7A981D17AE9523D6E1D60739226F70");
const QString kFpD = QStringLiteral("C7DA6E0FD20DFBD80ED644A7FFA086EA35145606");
// clang-format on

QList<Reply> readAll(const QByteArray& bytes, qsizetype chunk, bool* malformed) {
    // Feeds bytes in pieces of chunk bytes and takes every finished reply after each piece, as a
    // socket would deliver them; mid clamps the last piece. Whether the reader went malformed is
    // read only at the end.
    ReplyReader reader;
    QList<Reply> replies;
    Reply reply;
    // chunk must be at least 1, or at never advances; replies() makes sure of that.
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        reader.append(bytes.mid(at, chunk));
        while (reader.next(reply))
            replies.append(reply);
    }
    *malformed = reader.malformed();
    return replies;
}

// Builds "id BUILT path extra", for example "5 BUILT $A,$B,$C PURPOSE=GENERAL".
QString circuitLine(const QString& id, const QString& path, const QString& extra) {
    return id + QStringLiteral(" BUILT ") + path + QLatin1Char(' ') + extra;
}

// Hops without nicknames: {"AB", "CD"} becomes "$AB,$CD".
QString hops(const QStringList& fingerprints) {
    QStringList parts;
    for (const QString& fp : fingerprints)
        parts << QLatin1Char('$') + fp;
    return parts.join(QLatin1Char(','));
}

} // namespace

class TstTorControlParse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replies_data();
    void replies();
    void dataBlockEscapes();
    void circuitLines_data();
    void circuitLines();
    void hopNames();
    void pick_data();
    void pick();
    void routerStatusAndCountry();
    void controlPortFile_data();
    void controlPortFile();
};

// statuses lists every reply in order; key and values check how many values the last reply holds
// for that key.
void TstTorControlParse::replies_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("values");
    // clang-format off
    QTest::newRow("real: authenticated") << QByteArray("250 OK\r\n") << QList<int>{250} << false << "" << 0;
    // Five circuit lines, five values.
    QTest::newRow("real: circuit-status data block") << kRealCircuitStatus << QList<int>{250} << false << "circuit-status" << 5;
    QTest::newRow("real: stream-status") << kRealStreamStatus << QList<int>{250} << false << "stream-status" << 2;
    QTest::newRow("real: one-line value") << QByteArray("250-ip-to-country/198.51.100.11=nl\r\n250 OK\r\n") << QList<int>{250} << false << "ip-to-country/198.51.100.11" << 1;
    // The event is delivered as its own reply, ahead of the 250.
    QTest::newRow("real: event before a reply") << kRealEvent + "250 OK\r\n" << QList<int>{650, 250} << false << "" << 0;
    QTest::newRow("real: cookie refused") << QByteArray("515 Authentication failed: Wrong length on authentication cookie.\r\n") << QList<int>{515} << false << "" << 0;
    // The quoted key is no value: a 552 carries none.
    QTest::newRow("real: unknown key") << QByteArray("552 Unrecognized key \"nope\"\r\n") << QList<int>{552} << false << "nope" << 0;
    QTest::newRow("two replies in one read") << QByteArray("250 OK\r\n250 OK\r\n") << QList<int>{250, 250} << false << "" << 0;
    // The second line is unfinished. Nothing is delivered, and that is not malformed either.
    QTest::newRow("unfinished reply: nothing yet") << QByteArray("250-version=0.4.9\r\n250 O") << QList<int>{} << false << "" << 0;
    QTest::newRow("unfinished data block: nothing yet") << QByteArray("250+circuit-status=\r\n1 BUILT\r\n") << QList<int>{} << false << "" << 0;
    // A line ends only at CRLF, so this is still waiting for more.
    QTest::newRow("bare LF does not end a line") << QByteArray("250 OK\n") << QList<int>{} << false << "" << 0;
    QTest::newRow("garbage") << QByteArray("HTTP/1.0 400 Bad Request\r\n") << QList<int>{} << true << "" << 0;
    // A status alone, with no separator after it, is malformed.
    QTest::newRow("line of three characters") << QByteArray("250\r\n") << QList<int>{} << true << "" << 0;
    QTest::newRow("empty line") << QByteArray("\r\n") << QList<int>{} << true << "" << 0;
    // Once malformed, the reader delivers nothing more; the trailing 250 OK never comes out.
    QTest::newRow("garbage after a good reply") << QByteArray("250 OK\r\n\x01\x02\x03\x04\r\n250 OK\r\n") << QList<int>{250} << true << "" << 0;
    // One byte more than the limit, with no line end anywhere.
    QTest::newRow("endless line") << QByteArray(ReplyReader::kMaxReplyBytes + 1, 'x') << QList<int>{} << true << "" << 0;
    // Every 8 x's become six x's and a CRLF, so the block is made of short lines with no closing
    // "." and runs past the limit.
    QTest::newRow("endless data block") << "250+k=\r\n" + QByteArray(ReplyReader::kMaxReplyBytes + 16, 'x').replace("xxxxxxxx", "xxxxxx\r\n") << QList<int>{} << true << "" << 0;
    // clang-format on
}

// Every row is read whole and byte by byte: a reply never depends on how the socket happened to split it.
void TstTorControlParse::replies() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, statuses);
    QFETCH(bool, malformed);
    QFETCH(QString, key);
    QFETCH(int, values);
    // Each row runs twice: once in a single piece and once byte by byte.
    for (qsizetype chunk : {bytes.size(), qsizetype(1)}) {
        // Byte by byte would be too slow for the two oversized rows, so they use 4096-byte pieces
        // instead.
        if (chunk == 1 && bytes.size() > 100000)
            chunk = 4096;
        bool bad = false;
        // The max keeps the step at 1 or more when bytes is empty.
        const QList<Reply> replies = readAll(bytes, std::max<qsizetype>(chunk, 1), &bad);
        QList<int> got;
        for (const Reply& reply : replies)
            got << reply.status;
        QCOMPARE(got, statuses);
        QCOMPARE(bad, malformed);
        // Rows without a key, or without any reply, skip the value count.
        if (!key.isEmpty() && !replies.isEmpty())
            QCOMPARE(replies.last().values(key).size(), values);
    }
}

void TstTorControlParse::dataBlockEscapes() {
    bool bad = false;
    // Pieces of 7 bytes split lines in the middle. The second "250-k=" has an empty rest and adds
    // nothing; "other" is a separate key.
    const QList<Reply> replies =
        readAll("250+k=first\r\n..dotted\r\nab\r\n.\r\n250-k=\r\n250-other=x\r\n250 OK\r\n", 7, &bad);
    QVERIFY(!bad);
    QCOMPARE(replies.size(), 1);
    // The text after "=" comes first, then the data lines with one leading dot removed; an empty rest is skipped.
    QCOMPARE(replies[0].values(QStringLiteral("k")),
             (QStringList{QStringLiteral("first"), QStringLiteral(".dotted"), QStringLiteral("ab")}));
    // Keys are matched case-sensitively.
    QCOMPARE(replies[0].values(QStringLiteral("K")), QStringList());
}

void TstTorControlParse::circuitLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("usable");
    const QString path = hops({kFpA, kFpB, kFpC});
    const QString general =
        QStringLiteral("BUILD_FLAGS=NEED_CAPACITY PURPOSE=GENERAL TIME_CREATED=2026-01-01T00:00:00");
    QTest::newRow("general, three hops") << circuitLine("5", path, general) << true;
    // A conflux leg counts as usable even without BUILD_FLAGS.
    QTest::newRow("conflux leg") << circuitLine("7", path, "PURPOSE=CONFLUX_LINKED CONFLUX_ID=AB") << true;
    QTest::newRow("lower-case fingerprints") << circuitLine("5", path.toLower(), general) << true;
    // An IS_INTERNAL flag makes the circuit unusable, whatever its purpose.
    QTest::newRow("internal") << circuitLine("5", path, "BUILD_FLAGS=IS_INTERNAL,NEED_CAPACITY PURPOSE=GENERAL")
                              << false;
    QTest::newRow("one-hop tunnel") << circuitLine("5", path, "BUILD_FLAGS=ONEHOP_TUNNEL PURPOSE=GENERAL") << false;
    QTest::newRow("hidden-service purpose") << circuitLine("5", path, "PURPOSE=HS_VANGUARDS") << false;
    // A circuit with no PURPOSE is not usable.
    QTest::newRow("no purpose") << circuitLine("5", path, "BUILD_FLAGS=NEED_CAPACITY") << false;
    // Two hops are too few; the three-hop rows are usable.
    QTest::newRow("two hops") << circuitLine("5", hops({kFpA, kFpC}), general) << false;
    QTest::newRow("39-character fingerprint") << circuitLine("5", hops({kFpA, kFpB.left(39), kFpC}), general) << false;
    // The ",," leaves an empty hop between D and the path.
    QTest::newRow("empty hop") << circuitLine("5", path + QStringLiteral(",,$") + kFpD, general) << false;
    QTest::newRow("not built") << QStringLiteral("5 EXTENDED ") + path + QLatin1Char(' ') + general << false;
    QTest::newRow("no path") << QStringLiteral("5 BUILT ") + general << false;
    // Too few fields to carry a path.
    QTest::newRow("two parts") << QStringLiteral("5 BUILT") << false;
}

void TstTorControlParse::circuitLines() {
    QFETCH(QString, line);
    QFETCH(bool, usable);
    QCOMPARE(parseCircuitLine(line).usable(), usable);
}

// Both "=" and "~" separate a nickname. A lower-case fingerprint comes out in upper case, and a
// hop without a nickname gets an empty string, which keeps the two lists the same length.
void TstTorControlParse::hopNames() {
    const CircuitEntry entry = parseCircuitLine(
        QStringLiteral("3 BUILT $%1=exit1,$%2~exit1,$%3 PURPOSE=GENERAL").arg(kFpA.toLower(), kFpA, kFpB));
    QCOMPARE(entry.fingerprints, (QStringList{kFpA, kFpA, kFpB}));
    QCOMPARE(entry.nicknames, (QStringList{QStringLiteral("exit1"), QStringLiteral("exit1"), QString()}));
}

void TstTorControlParse::pick_data() {
    QTest::addColumn<QStringList>("circuits");
    QTest::addColumn<QStringList>("streams");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("exitAddress");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("pick");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QStringList>("legIds");

    const QString abc = hops({kFpA, kFpB, kFpC});
    const QString dbc = hops({kFpD, kFpB, kFpC});
    const QString bda = hops({kFpB, kFpD, kFpA});
    // A conflux id turns the purpose into CONFLUX_LINKED and appends CONFLUX_ID; without one the
    // purpose is GENERAL.
    auto built = [](const char* id, const QString& path, const char* time, const char* conflux = nullptr) {
        QString extra = QStringLiteral("BUILD_FLAGS=NEED_CAPACITY PURPOSE=%1 TIME_CREATED=%2")
                            .arg(QLatin1String(conflux ? "CONFLUX_LINKED" : "GENERAL"), QLatin1String(time));
        if (conflux)
            extra += QStringLiteral(" CONFLUX_ID=") + QLatin1String(conflux);
        return circuitLine(QLatin1String(id), path, extra);
    };
    // Circuit 5 is the newest (10:05), then circuit 6 (10:01), then circuit 4 (10:00).
    const QStringList three{built("4", abc, "2026-01-01T10:00:00"), built("5", dbc, "2026-01-01T10:05:00"),
                            built("6", bda, "2026-01-01T10:01:00")};

    // Stream 21 beats stream 20 by its id even though it is only SENTCONNECT, and the host matches
    // "Site.Test" without regard to case. The detail is the stream's target exactly as Tor wrote
    // it.
    QTest::newRow("the stream with the higher ID decides, whatever its status")
        << three << QStringList{"20 SUCCEEDED 4 Site.Test:443", "21 SENTCONNECT 6 site.test:80"} << "site.test"
        << ""
        << "6" << int(PickStream) << "site.test:80" << QStringList();
    QTest::newRow("host differs only in case") << three << QStringList{"20 SUCCEEDED 4 SITE.test:443"} << "site.TEST"
                                               << ""
                                               << "4" << int(PickStream) << "SITE.test:443" << QStringList();
    QTest::newRow("stream on no usable circuit, exit address matches")
        << three << QStringList{"20 SUCCEEDED 9 site.test:443", "21 NEW 0 site.test:443"} << "site.test"
        << "198.51.100.11"
        << "6" << int(PickExit) << "" << QStringList();
    // No stream targets the host, so the newest circuit is chosen: 5.
    QTest::newRow("other host's stream: newest circuit")
        << three << QStringList{"20 SUCCEEDED 4 notsite.test:443"} << "site.test"
        << ""
        << "5" << int(PickNewest) << "" << QStringList();
    // With no host, streams are not consulted at all.
    QTest::newRow("no host, no exit: newest circuit") << three << QStringList{"20 SUCCEEDED 4 site.test:443"} << ""
                                                      << ""
                                                      << "5" << int(PickNewest) << "" << QStringList();
    // A bracketed IPv6 target matches the host given without brackets.
    QTest::newRow("IPv6 target") << three << QStringList{"20 SUCCEEDED 4 [2001:db8::1]:443"} << "2001:db8::1"
                                 << ""
                                 << "4" << int(PickStream) << "[2001:db8::1]:443" << QStringList();
    // The stream runs on circuit 8. Its set EF04 also holds 7 and 9, listed in circuit order,
    // while 3 belongs to another set.
    QTest::newRow("conflux: the other legs of the set, not another set")
        << QStringList{built("7", abc, "2026-01-01T10:00:00", "EF04"), built("8", dbc, "2026-01-01T10:00:01", "EF04"),
                       built("3", bda, "2026-01-01T10:00:02", "BABC"), built("9", dbc, "2026-01-01T10:00:03", "EF04")}
        << QStringList{"14 SUCCEEDED 8 192.0.2.10:8080"} << "192.0.2.10"
        << ""
        << "8" << int(PickStream) << "192.0.2.10:8080" << QStringList{"7", "9"};
    // Equal creation times go to the circuit listed first.
    QTest::newRow("ties on creation time: the earlier in the list")
        << QStringList{built("4", abc, "2026-01-01T10:00:00"), built("5", dbc, "2026-01-01T10:00:00")} << QStringList()
        << ""
        << ""
        << "4" << int(PickNewest) << "" << QStringList();
}

void TstTorControlParse::pick() {
    QFETCH(QStringList, circuits);
    QFETCH(QStringList, streams);
    QFETCH(QString, host);
    QFETCH(QString, exitAddress);
    QList<CircuitEntry> entries;
    for (const QString& line : std::as_const(circuits))
        entries << parseCircuitLine(line);
    // Only A and C are known relays; A's address is the one the exit-address row matches.
    QHash<QString, Relay> relays;
    relays.insert(kFpA, Relay{kFpA, QStringLiteral("exit1"), QStringLiteral("198.51.100.11"), QString()});
    relays.insert(kFpC, Relay{kFpC, QString(), QStringLiteral("198.51.100.12"), QString()});
    Circuit result;
    QVERIFY(pickCircuit(entries, streams, relays, host, exitAddress, result));
    QTEST(result.id, "id");
    QTEST(result.pick, "pick");
    QTEST(result.detail, "detail");
    QTEST(result.legIds, "legIds");
    // Each leg id comes with the path of that leg.
    QCOMPARE(result.legs.size(), result.legIds.size());
    QCOMPARE(result.path.size(), 3);
    for (const Relay& relay : std::as_const(result.path))
        QCOMPARE(relay.fingerprint.size(), 40);
}

void TstTorControlParse::routerStatusAndCountry() {
    bool bad = false;
    // The whole block, read in a single piece.
    const QList<Reply> replies = readAll(kRealRouterStatus, kRealRouterStatus.size(), &bad);
    QCOMPARE(replies.size(), 1);
    const Relay relay =
        parseRouterStatus(replies[0].values(QStringLiteral("ns/id/12FCB4364F6AE24E24797FF692722C77D9FFB605")));
    QCOMPARE(relay.nickname, QStringLiteral("middle2"));
    QCOMPARE(relay.address, QStringLiteral("198.51.100.22"));
    // A date where the address should be is no address; an "r" line without one leaves it empty.
    QCOMPARE(parseRouterStatus({QStringLiteral("r nick id digest 2038-01-01 00:00:00")}).address, QString());
    // Without an "r" line there is no nickname.
    QCOMPARE(parseRouterStatus({QStringLiteral("s Fast")}).nickname, QString());

    QCOMPARE(parseCountry(QStringLiteral("nl")), QStringLiteral("NL"));
    // Surrounding spaces are trimmed and the result is upper-cased.
    QCOMPARE(parseCountry(QStringLiteral(" de ")), QStringLiteral("DE"));
    QCOMPARE(parseCountry(QStringLiteral("??")), QString());
    QCOMPARE(parseCountry(QStringLiteral("usa")), QString());
    QCOMPARE(parseCountry(QString()), QString());
}

void TstTorControlParse::controlPortFile_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("port");
    QTest::newRow("what Tor writes") << QByteArray("PORT=127.0.0.1:38671\n") << 38671;
    // 9250 is refused as the SOCKS port and returns 0, the value that stands for no port.
    QTest::newRow("the SOCKS port counts as none") << QByteArray("PORT=127.0.0.1:9250\n") << 0;
    QTest::newRow("beyond 65535") << QByteArray("PORT=127.0.0.1:70000\n") << 0;
    // "00" reads as 0, which is no port.
    QTest::newRow("port 0") << QByteArray("PORT=127.0.0.1:00\n") << 0;
    // Without an address before the port, the line gives no port.
    QTest::newRow("no address") << QByteArray("PORT=38671\n") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TstTorControlParse::controlPortFile() {
    QFETCH(QByteArray, text);
    // parseControlPort returns the port number, or 0 for none.
    QTEST(int(parseControlPort(text)), "port");
}

QTEST_GUILESS_MAIN(TstTorControlParse)
#include "tst_tor_control_parse.moc"
