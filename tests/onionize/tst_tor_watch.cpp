// The watch over an Onionize window's Tor, against a real Tor in the private network namespace: what it accepts to
// watch, and how soon it lets go when Tor ends or the port's listeners change.

#include "onionize/port_owner.h"
#include "onionize/tor_gate.h"
#include "onionize/tor_session.h"
#include "onionize/tor_watch.h"
#include "onionize_test_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace onionize_test;

namespace {

constexpr int kLetGoMs = 5000; // the watch looks every second; generous for a loaded machine

} // namespace

class TstTorWatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        REQUIRE_PRIVATE_NETWORK();
        REQUIRE_BUILT_BUNDLE();
        QVERIFY(copyBundle(m_bundle.path()));
    }

    // Nothing is held until a verified Tor, alone on the port, is watched.
    void refuses_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("reason");
        const QString notTor = QStringLiteral("the process on 127.0.0.1:9250 is not the verified Tor");
        QTest::newRow("no process") << "none" << notTor;
        QTest::newRow("a listener that is not Tor") << "listener" << notTor;
        QTest::newRow("Tor beside another listener")
            << "beside" << QStringLiteral("the verified Tor does not hold 127.0.0.1:9250");
    }
    void refuses() {
        QFETCH(QString, situation);
        QFETCH(QString, reason);
        TorWatch watch;
        QVERIFY(!watch.holding());
        QVERIFY(!watch.reason().isEmpty());
        QSignalSpy changes(&watch, &TorWatch::holdingChanged);

        ChildListener listener;
        TorSession session;
        qint64 pid = 0;
        if (situation == QLatin1String("listener")) {
            QVERIFY(listener.start(QStringLiteral("127.0.0.1")));
            pid = listener.process->processId();
        } else if (situation == QLatin1String("beside")) {
            pid = startTor(session);
            QVERIFY(listener.start(QStringLiteral("::1")));
        }
        QVERIFY(!watch.watch(pid));
        QVERIFY(!watch.holding());
        QCOMPARE(watch.reason(), reason);
        QVERIFY(changes.isEmpty());
    }

    void letsGo_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Tor is killed") << "kill" << QStringLiteral("Tor ended");
        QTest::newRow("another listener joins the port")
            << "join" << QStringLiteral("127.0.0.1:9250 is no longer held by the watched Tor");
    }
    void letsGo() {
        QFETCH(QString, event);
        QFETCH(QString, reason);
        TorSession session;
        const qint64 pid = startTor(session);
        TorWatch watch;
        QSignalSpy changes(&watch, &TorWatch::holdingChanged);
        QVERIFY(watch.watch(pid));
        QVERIFY(watch.holding());
        QCOMPARE(changes.takeFirst(), QVariantList{true});
        QVERIFY(watch.checkNow());

        ChildListener listener;
        if (event == QLatin1String("kill"))
            QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        else
            QVERIFY(listener.start(QStringLiteral("::1")));
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, kLetGoMs);
        QCOMPARE(changes.takeFirst(), QVariantList{false});
        QVERIFY(!watch.holding());
        QCOMPARE(watch.reason(), reason);
        // Once let go it stays so, whatever listens later; only a new watch holds again.
        QVERIFY(!watch.checkNow());
        QVERIFY(changes.isEmpty());
    }

    // The browser's own requests reach Tor through a gate that asks the watch before each connection: Tor answers
    // through it while it is held, and once it died nothing reaches a program that took its port, however quickly.
    void gateFollowsTheWatch() {
        TorSession session;
        const qint64 pid = startTor(session);
        TorWatch watch;
        QVERIFY(watch.watch(pid));
        TorGate gate(&watch, TorSocksPort);
        QVERIFY(gate.port() != 0);

        QTcpSocket client;
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), gate.port());
        QVERIFY(client.waitForConnected(kLetGoMs));
        client.write(QByteArray("\x05\x01\x00", 3)); // SOCKS 5, one method: no authentication
        QTRY_COMPARE_WITH_TIMEOUT(client.bytesAvailable(), qint64(2), kLetGoMs);
        QCOMPARE(client.readAll(), QByteArray("\x05\x00", 2));

        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTcpServer taker;
        QElapsedTimer clock;
        clock.start();
        while (!taker.listen(QHostAddress(QHostAddress::LocalHost), TorSocksPort) && clock.elapsed() < kLetGoMs)
            QThread::msleep(2);
        QVERIFY(taker.isListening());
        QTcpSocket late;
        late.connectToHost(QHostAddress(QHostAddress::LocalHost), gate.port());
        QTRY_COMPARE_WITH_TIMEOUT(late.state(), QAbstractSocket::UnconnectedState, kLetGoMs);
        QTest::qWait(300); // a connection the gate opened would be pending now; nothing asserts on time
        QVERIFY(!taker.hasPendingConnections());
    }

private:
    qint64 startTor(TorSession& session) {
        BundleDir dir(m_bundle.path());
        QString refusal;
        if (!session.start(refusal))
            qWarning("tor did not start: %s", qPrintable(refusal));
        return session.torPid();
    }

    QTemporaryDir m_bundle;
};

QTEST_GUILESS_MAIN(TstTorWatch)
#include "tst_tor_watch.moc"
