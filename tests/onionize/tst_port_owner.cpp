// The owner of the SOCKS port: parsing the kernel's socket tables, and live listeners on 127.0.0.1:9250.

#include "onionize/port_owner.h"
#include "onionize/proc_net_tcp.h"
#include "onionize/tor_launcher.h"
#include "onionize_test_util.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace onionize_test;

namespace {

// Checks who holds the SOCKS port in two ways: offline, by feeding parseTcpListeners hand-built
// kernel TCP tables, and live, by opening listeners on TorSocksPort in this process, in a child
// process or in a started bundled Tor, then reading listenerPid, checkSocksPort and the
// per-process queries. row4 and row6 fill every column except the local address, state and inode
// with fixed values, so each data row changes only what decides a match. kHeader4 and kHeader6 are
// the header lines each table starts with. The live tests bind the real port and expect it free at
// the start, so each listener lives only for its own test function.
const QByteArray kHeader4 = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                            "timeout inode\n";
const QByteArray kHeader6 = "  sl  local_address                         remote_address                        st "
                            "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// Builds one IPv4 row: local is hex address:port, state is the two-hex-digit socket state, and
// inode is decimal. The fixed fields between them keep the inode under the header's inode column,
// as in a real row.
QByteArray row4(const char* local, const char* state, const char* inode) {
    return QByteArray("   0: ") + local + " 00000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000     0        0 " + inode + " 1 0000000000000000 100 0 0 10 0\n";
}

// Same as row4, but the local and remote addresses have 32 hex digits, as the IPv6 table prints
// them.
QByteArray row6(const char* local, const char* state, const char* inode) {
    return QByteArray("   0: ") + local + " 00000000000000000000000000000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000     0        0 " + inode + " 1 0000000000000000 100 0 0 10 0\n";
}

} // namespace

class TstPortOwner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Columns: the table text, whether it is the IPv6 table, the expected inodes in row order, and
    // whether a matching listener had no inode to trace.
    void parseTables_data() {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<QList<quint64>>("inodes");
        QTest::addColumn<bool>("unknown");
        // Ports and addresses as the kernel prints them on a little-endian machine: 9250 is 0x2422.
        QTest::newRow("loopback listener")
            << kHeader4 + row4("0100007F:2422", "0A", "4242") << false << QList<quint64>{4242} << false;
        QTest::newRow("any-address listener")
            << kHeader4 + row4("00000000:2422", "0A", "77") << false << QList<quint64>{77} << false;
        QTest::newRow("other port") << kHeader4 + row4("0100007F:2423", "0A", "1") << false << QList<quint64>{}
                                    << false;
        QTest::newRow("other local address")
            << kHeader4 + row4("0501A8C0:2422", "0A", "1") << false << QList<quint64>{} << false;
        // Only state 0A rows count, so a connection that merely uses the port (state 01) gives no
        // inode.
        QTest::newRow("established, not listening")
            << kHeader4 + row4("0100007F:2422", "01", "5") << false << QList<quint64>{} << false;
        // Inode 0 matches but cannot be traced to a process, so no inode is listed and
        // unknownOwner is set instead.
        QTest::newRow("listener without inode")
            << kHeader4 + row4("0100007F:2422", "0A", "0") << false << QList<quint64>{} << true;
        // Both matching rows are kept, in table order: 10, then 11.
        QTest::newRow("two listeners") << kHeader4 + row4("0100007F:2422", "0A", "10") +
                                              row4("00000000:2422", "0A", "11")
                                       << false << QList<quint64>{10, 11} << false;
        QTest::newRow("header only") << kHeader4 << false << QList<quint64>{} << false;
        // A row that stops after the state column yields no inode and does not set unknownOwner.
        QTest::newRow("truncated row") << kHeader4 + "   0: 0100007F:2422 00000000:0000 0A\n"
                                       << false << QList<quint64>{} << false;
        QTest::newRow("ipv6 loopback") << kHeader6 + row6("00000000000000000000000001000000:2422", "0A", "9") << true
                                       << QList<quint64>{9} << false;
        QTest::newRow("ipv6 any") << kHeader6 + row6("00000000000000000000000000000000:2422", "0A", "8") << true
                                  << QList<quint64>{8} << false;
        // An IPv4-mapped address in the IPv6 table does not count as ::1, so the row is not
        // matched.
        QTest::newRow("ipv6 mapped 127.0.0.1 is not ::1")
            << kHeader6 + row6("0000000000000000FFFF00000100007F:2422", "0A", "7") << true << QList<quint64>{} << false;
        QTest::newRow("ipv6 other address")
            << kHeader6 + row6("000080FE000000000000000001000000:2422", "0A", "6") << true << QList<quint64>{} << false;
    }
    // Each row uses port 2422, the hex form of TorSocksPort, so only the address, state and inode
    // decide the result.
    void parseTables() {
        QFETCH(QByteArray, table);
        QFETCH(bool, ipv6);
        QFETCH(QList<quint64>, inodes);
        QFETCH(bool, unknown);
        const TcpListeners found = parseTcpListeners(table, TorSocksPort, ipv6);
        QCOMPARE(found.inodes, inodes);
        QCOMPARE(found.unknownOwner, unknown);
    }

    // With nothing bound, listenerPid gives 0 and the result is TorPortFree. The reason starts as
    // a marker, which proves it is left unwritten when the port is free.
    void freePort() {
        REQUIRE_PRIVATE_NETWORK();
        QCOMPARE(listenerPid(TorSocksPort), 0);
        QString reason = QStringLiteral("untouched");
        QCOMPARE(checkSocksPort(TorBundleCheck(), &reason), int(TorPortFree));
        QCOMPARE(reason, QStringLiteral("untouched"));
    }

    // Both loopback and any addresses, IPv4 and IPv6, must be traced to this process.
    void listenerInThisProcess_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("127.0.0.1") << "127.0.0.1";
        QTest::newRow("0.0.0.0") << "0.0.0.0";
        QTest::newRow("::1") << "::1";
        QTest::newRow("::") << "::";
    }
    // Binding in the test process makes its own pid the owner. checkSocksPort then reports
    // TorPortForeign and names the canonical path of the test binary and its pid.
    void listenerInThisProcess() {
        REQUIRE_PRIVATE_NETWORK();
        QFETCH(QString, address);
        QTcpServer server;
        QVERIFY2(server.listen(QHostAddress(address), TorSocksPort), qPrintable(server.errorString()));
        QCOMPARE(listenerPid(TorSocksPort), QCoreApplication::applicationPid());
        QString reason;
        QCOMPARE(checkSocksPort(TorBundleCheck(), &reason), int(TorPortForeign));
        // canonicalFilePath resolves links, which is the path form the reason string must show.
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        QCOMPARE(reason, QStringLiteral("127.0.0.1:9250 is held by %1 (pid %2), not the verified bundled Tor")
                             .arg(exe, QString::number(QCoreApplication::applicationPid())));
    }

    // Two processes each hold part of the port, so listenerPid gives -1. The check still reports
    // TorPortForeign, with a reason that names no process.
    void twoOwnersCannotBeInspected() {
        REQUIRE_PRIVATE_NETWORK();
        QTcpServer server;
        // "::" alone is IPv6-only in Qt, so the child can still take the IPv4 any address.
        QVERIFY(server.listen(QHostAddress(QStringLiteral("::")), TorSocksPort));
        ChildListener child;
        QVERIFY(child.start(QStringLiteral("0.0.0.0")));
        QCOMPARE(listenerPid(TorSocksPort), -1);
        QString reason;
        QCOMPARE(checkSocksPort(TorBundleCheck(), &reason), int(TorPortForeign));
        QCOMPARE(reason, QStringLiteral("127.0.0.1:9250 is held by a process Ruvo cannot inspect"));
    }

    // A listener in a child of the test is found by the child's pid. The child is not a verified
    // Tor, but it runs as the same user.
    void listenerInAChild() {
        REQUIRE_PRIVATE_NETWORK();
        ChildListener child;
        QVERIFY(child.start(QStringLiteral("127.0.0.1")));
        QCOMPARE(listenerPid(TorSocksPort), child.process->processId());
        QVERIFY(!isVerifiedTorProcess(child.process->processId()));
        QVERIFY(isSameUserProcess(child.process->processId()));
    }

    // Pids that are zero, negative or not running.
    void processQueries_data() {
        QTest::addColumn<qint64>("pid");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-1);
        QTest::newRow("no such process") << qint64(0x7ffffff0);
    }
    // For each such pid, every query gives its empty or false answer.
    void processQueries() {
        QFETCH(qint64, pid);
        QVERIFY(processImagePath(pid).isEmpty());
        QVERIFY(!isVerifiedTorProcess(pid));
        QVERIFY(!isSameUserProcess(pid));
    }

    // The test's own image path is its canonical executable path. It runs as the same user but is
    // not a verified Tor.
    void ownProcessImage() {
        const qint64 self = QCoreApplication::applicationPid();
        QCOMPARE(processImagePath(self), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        QVERIFY(isSameUserProcess(self));
        QVERIFY(!isVerifiedTorProcess(self));
    }

    // The verified Tor holds the port: accepted only for the check of its own bundle, and only when that passed.
    void verifiedTorAndItsLookalikes() {
        REQUIRE_PRIVATE_NETWORK();
        REQUIRE_BUILT_BUNDLE();
        // Two byte-identical copies of the built bundle in separate folders, so they differ only
        // in location.
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first"));
        const QString second = dir.filePath(QStringLiteral("second"));
        QVERIFY(copyBundle(first));
        QVERIFY(copyBundle(second));

        // RUVO_TOR_DIR selects the folder. verifyTorBundleForStart checks the first copy and keeps
        // the sealed copies Tor is started from.
        qputenv("RUVO_TOR_DIR", first.toLocal8Bit());
        const TorBundleCheck firstCheck = verifyTorBundleForStart();
        QCOMPARE(firstCheck.status, TorBundleStatus::Passed);
        QString error;
        // On failure startTor returns null and fills error. The unique_ptr owns the returned
        // process until it is released below.
        std::unique_ptr<QProcess> tor(startTor(firstCheck, error));
        QVERIFY2(tor, qPrintable(error));
        const qint64 pid = tor->processId();

        // The started Tor holds the port and is found by its pid. The check it was started from
        // yields TorPortVerified with the reason left empty.
        QCOMPARE(listenerPid(TorSocksPort), pid);
        QVERIFY(isVerifiedTorProcess(pid));
        QString reason;
        QCOMPARE(checkSocksPort(firstCheck, &reason), int(TorPortVerified));
        QVERIFY(reason.isEmpty());

        // Tor runs from a sealed copy, which the system shows as a deleted in-memory file named after the program.
        const QString image = QStringLiteral("/memfd:%1 (deleted)").arg(firstCheck.torExe);
        // The image path is that in-memory name, not a path inside the bundle folder.
        QCOMPARE(processImagePath(pid), image);
        const QString held = QStringLiteral("127.0.0.1:9250 is held by %1 (pid %2), not the verified bundled Tor")
                                 .arg(image, QString::number(pid));
        // The same bytes started from another folder are foreign.
        qputenv("RUVO_TOR_DIR", second.toLocal8Bit());
        // The second copy passes on its own, but the running Tor did not come from it, so the port
        // is foreign and the reason names the memfd image and pid.
        const TorBundleCheck secondCheck = verifyTorBundle();
        QCOMPARE(secondCheck.status, TorBundleStatus::Passed);
        QCOMPARE(checkSocksPort(secondCheck, &reason), int(TorPortForeign));
        QCOMPARE(reason, held);

        // The running file itself, but the check did not pass.
        TorBundleCheck failed = firstCheck;
        failed.status = TorBundleStatus::Failed;
        // Cleared so that the comparison below shows the reason was written again by this call.
        reason.clear();
        QCOMPARE(checkSocksPort(failed, &reason), int(TorPortForeign));
        QCOMPARE(reason, held);
        // Unset here so that later tests see no folder override.
        qunsetenv("RUVO_TOR_DIR");

        // release() hands the process to stopTor, so the unique_ptr does not delete it a second
        // time.
        stopTor(tor.release());
    }
};

// Supplies main with a QCoreApplication, which applicationPid and applicationFilePath above rely
// on.
QTEST_GUILESS_MAIN(TstPortOwner)
#include "tst_port_owner.moc"
