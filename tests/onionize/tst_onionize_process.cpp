// Onionize in processes of its own: the browser's "--verify-tor" report and exit codes, the bundle next to the
// executable or in its parent folder, and the start sequence of Onionize windows (start, reuse by a second process,
// refusal, teardown only by the starter) through the probe program, which calls the entry points as main does but
// opens no window.

#include "onionize/port_owner.h"
#include "onionize/tor_bundle.h"
#include "onionize/tor_launcher.h"
#include "onionize_test_util.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace onionize_test;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Builds each child's environment from the test's own, minus any inherited RUVO_TOR_DIR, so an
// empty torDir leaves the child to find the bundle by itself; RUVO_STARTUP_LOG is set to 1 for
// every child, and the startup-log comparisons below read the file at startupLogPath.
QProcessEnvironment environmentWith(const QString& torDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("RUVO_TOR_DIR"));
    if (!torDir.isEmpty())
        env.insert(QStringLiteral("RUVO_TOR_DIR"), torDir);
    env.insert(QStringLiteral("RUVO_STARTUP_LOG"), QStringLiteral("1"));
    return env;
}

// Runs a child to the end with up to 60 s allowed; on a timeout the child is killed and the
// default Run is returned, so exitCode is -1 and both outputs are empty.
Run run(const QString& program, const QStringList& args, const QString& torDir) {
    QProcess p;
    p.setProcessEnvironment(environmentWith(torDir));
    p.start(program, args);
    // Closing input at once makes a probe mode that holds until its input closes end straight away
    // instead of running into the timeout.
    p.closeWriteChannel();
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash or kill counts as -1 rather than whatever exit code Qt reports for it.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

/// A probe that keeps running (a window's lifetime) until its standard input closes.
struct HeldProbe {
    QProcess process;
    // The probe's first output line, trimmed, such as "listening", "reused" or "started 4242"; the
    // tests branch on it.
    QString firstLine;
    // Returns false if the child is not running within 5 s, or if any single wait for more output
    // passes 30 s before a whole line has arrived.
    bool start(const QStringList& args, const QString& torDir) {
        process.setProcessEnvironment(environmentWith(torDir));
        process.start(probeProgram(), args);
        if (!process.waitForStarted(5000))
            return false;
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(30000))
                return false;
        }
        firstLine = QString::fromLocal8Bit(process.readLine()).trimmed();
        return true;
    }
    // Closing standard input is the probe's cue to end; a probe still running after 10 s is killed
    // and reported as -1. The exit status is not checked here, so a crash still returns exitCode.
    int finish() {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitCode();
    }
    // A QVERIFY that returns early still ends a running probe through finish, so it does not
    // outlive the test slot.
    ~HeldProbe() {
        if (process.state() != QProcess::NotRunning)
            finish();
    }
};

// Built from RUVO_BUILD_DIR; if that variable is unset, the path becomes "/ruvo-browser".
QString browserProgram() {
    return qEnvironmentVariable("RUVO_BUILD_DIR") + QStringLiteral("/ruvo-browser");
}

QString startupLogPath() {
    return QDir::tempPath() + QStringLiteral("/ruvo-startup.log");
}

// The log's lines in the order they were written, with empty ones dropped; a missing log gives an
// empty list. A refusal that spans several lines therefore shows up as several entries.
QStringList startupLogLines() {
    QFile log(startupLogPath());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The exact stdout expected from "--verify-tor". %1 is left open for the caller to fill with
// "present" or "absent", e.g. verifyOutput(report, "free").arg("absent").
QString verifyOutput(const QString& report, const QString& socks) {
    return report + QStringLiteral("\nBaked bundle info:\n") + bakedBundleInfo() +
           QStringLiteral("\nSOCKS 127.0.0.1:9250: ") + socks + QStringLiteral("\nControl port file ") +
           controlPortFile() + QStringLiteral(": %1\n");
}

// Linux only: true while /proc holds an entry for that pid.
bool processAlive(qint64 pid) {
    return QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid));
}

} // namespace

class TstOnionizeProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test starts with no startup log, so startupLogLines sees only what the current test's
    // children wrote.
    void init() { QFile::remove(startupLogPath()); }

    // verifyTor takes situations apart by their text: a "changed" prefix breaks the bundle, and an
    // "oreign" suffix adds a foreign listener.
    void verifyTor_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("passing bundle, port free") << "free" << 0;
        QTest::newRow("failing bundle, port free") << "changed" << 1;
        QTest::newRow("passing bundle, foreign listener") << "foreign" << 0;
        QTest::newRow("failing bundle, foreign listener") << "changedForeign" << 1;
        QTest::newRow("passing bundle, verified tor running") << "running" << 0;
    }
    void verifyTor() {
        REQUIRE_PRIVATE_NETWORK();
        REQUIRE_BUILT_BUNDLE();
        QFETCH(QString, situation);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        QVERIFY(copyBundle(dir.path()));
        // Reports name the canonical folder, so the expected text uses it instead of the temporary
        // path as given.
        const QString bundle = QFileInfo(dir.path()).canonicalFilePath();
        const bool changed = situation.startsWith(QLatin1String("changed"));
        // Any change to a manifest file fails the check; the report then names it as "changed:
        // data/torrc-defaults".
        if (changed)
            QVERIFY(writeFile(dir.filePath(QStringLiteral("data/torrc-defaults")), "SocksPort 9050\n"));

        HeldProbe listener;
        HeldProbe onion;
        QString socks = QStringLiteral("free");
        // Leaving off the first letter matches both "foreign" and "changedForeign", whose F is
        // upper-case.
        if (situation.endsWith(QLatin1String("oreign"))) {
            // The listening probe gets no bundle folder. The expected SOCKS line names it as the
            // holder by its canonical path and pid.
            QVERIFY(listener.start({QStringLiteral("listen"), QStringLiteral("127.0.0.1")}, QString()));
            QCOMPARE(listener.firstLine, QStringLiteral("listening"));
            socks =
                QStringLiteral("FOREIGN (127.0.0.1:9250 is held by %1 (pid %2), not the verified bundled Tor)")
                    .arg(QFileInfo(probeProgram()).canonicalFilePath(), QString::number(listener.process.processId()));
        } else if (situation == QLatin1String("running")) {
            // A real verified Tor from an onionize probe holds the port, so the report says it is
            // the bundled Tor and the control port file is present.
            QVERIFY(onion.start({QStringLiteral("onionize")}, dir.path()));
            QVERIFY2(onion.firstLine.startsWith(QLatin1String("started ")), qPrintable(onion.firstLine));
            socks = QStringLiteral("verified bundled tor");
        }

        // The browser itself: "--anon" before the console option changes nothing.
        const Run r = run(browserProgram(), {QStringLiteral("--anon"), QStringLiteral("--verify-tor")}, dir.path());
        const QString report = changed ? QStringLiteral("Tor integrity check failed for %1:\n  \u2022 changed: "
                                                        "data/torrc-defaults")
                                             .arg(bundle)
                                       : QStringLiteral("Tor integrity check passed (%1 files, %2)")
                                             .arg(QString::number(torManifestSize()), bundle);
        const QString portFile =
            situation == QLatin1String("running") ? QStringLiteral("present") : QStringLiteral("absent");
        // The whole output is compared, and the exit code depends only on the bundle check: a
        // foreign listener alone still exits 0.
        QCOMPARE(r.out, verifyOutput(report, socks).arg(portFile));
        QCOMPARE(r.exitCode, exitCode);
    }

    // Without RUVO_TOR_DIR the bundle is looked for next to the executable, then in its parent folder.
    void bundleBesideTheExecutable_data() {
        QTest::addColumn<QString>("bundleAt");
        // Paths are relative to the temporary root. The probe copy sits in root/bin, so "bin/tor"
        // is next to it and "tor" is in its parent.
        QTest::newRow("next to the executable") << "bin/tor";
        QTest::newRow("in the parent folder") << "tor";
        QTest::newRow("nowhere") << "";
    }
    void bundleBesideTheExecutable() {
        REQUIRE_PRIVATE_NETWORK();
        REQUIRE_BUILT_BUNDLE();
        QFETCH(QString, bundleAt);
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        const QString exe = root + QStringLiteral("/bin/onionize_probe");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/bin")));
        QVERIFY(QFile::copy(probeProgram(), exe));
        // Copying the permissions keeps the execute bit on the copied probe.
        QVERIFY(QFile::setPermissions(exe, QFile::permissions(probeProgram())));
        if (!bundleAt.isEmpty())
            QVERIFY(copyBundle(root + u'/' + bundleAt));

        // An empty torDir removes RUVO_TOR_DIR, so only the probe's own location decides where the
        // bundle is found.
        const Run r = run(exe, {QStringLiteral("verify")}, QString());
        const QString firstLine = r.out.section(u'\n', 0, 0);
        if (bundleAt.isEmpty()) {
            // Only the first two lines are compared; e.g. with root /tmp/x the hint reads "no tor/
            // bundle next to /tmp/x/bin".
            QCOMPARE(r.out.section(u'\n', 0, 1),
                     QStringLiteral("Tor bundle not found.\n  \u2022 no tor/ bundle next to %1/bin (set RUVO_TOR_DIR)")
                         .arg(root));
            QCOMPARE(r.exitCode, 1);
        } else {
            // e.g. for "bin/tor" the reported folder is root + "/bin/tor".
            QCOMPARE(firstLine, QStringLiteral("Tor integrity check passed (%1 files, %2/%3)")
                                    .arg(QString::number(torManifestSize()), root, bundleAt));
            QCOMPARE(r.exitCode, 0);
        }
    }

    // A manifest file that exists but cannot be opened counts as changed. Root reads everything, so as root the
    // probe runs without the capabilities that bypass file permissions.
    void unreadableFileCountsAsChanged() {
        REQUIRE_PRIVATE_NETWORK();
        REQUIRE_BUILT_BUNDLE();
        QTemporaryDir dir;
        QVERIFY(copyBundle(dir.path()));
        // Empty permissions remove read access for everyone, while the file is still present.
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("data/geoip")), QFileDevice::Permissions()));
        // setpriv drops from the bounding set the two capabilities that let root ignore file
        // permissions, so the probe it runs cannot read the file either.
        const Run r = ::geteuid() == 0 ? run(QStringLiteral("setpriv"),
                                             {QStringLiteral("--bounding-set=-dac_override,-dac_read_search"),
                                              probeProgram(), QStringLiteral("verify")},
                                             dir.path())
                                       : run(probeProgram(), {QStringLiteral("verify")}, dir.path());
        // The newline on each side makes the match a whole report item, not part of a longer one.
        QVERIFY2(r.out.contains(QStringLiteral("\n  \u2022 changed: data/geoip\n")), qPrintable(r.out + r.err));
        QCOMPARE(r.exitCode, 1);
    }

    // No REQUIRE checks are needed: an empty temporary folder already fails the bundle check, so
    // no Tor or network is involved.
    void circuitModeReportsAFailedBundle() {
        QTemporaryDir dir;
        const Run r = run(probeProgram(), {QStringLiteral("circuit"), QStringLiteral("example.org")}, dir.path());
        QVERIFY(r.out.startsWith(
            QStringLiteral("Tor integrity check failed for %1:\n").arg(QFileInfo(dir.path()).canonicalFilePath())));
        QCOMPARE(r.exitCode, 1);
    }

    // With the bundle intact but no Tor running, the control client's reason is printed.
    void circuitModeWithoutTor() {
        REQUIRE_BUILT_BUNDLE();
        QTemporaryDir dir;
        QVERIFY(copyBundle(dir.path()));
        const Run r = run(probeProgram(), {QStringLiteral("circuit"), QStringLiteral("example.org")}, dir.path());
        QCOMPARE(r.out, QStringLiteral("circuit unknown: no control port file at %1\n").arg(controlPortFile()));
        QCOMPARE(r.exitCode, 1);
    }

    // Only the process that started Tor stops it and removes its data folder; a second Onionize process reuses it.
    void reuseAndTeardown() {
        REQUIRE_PRIVATE_NETWORK();
        REQUIRE_BUILT_BUNDLE();
        QTemporaryDir dir;
        QVERIFY(copyBundle(dir.path()));

        HeldProbe first;
        QVERIFY(first.start({QStringLiteral("onionize")}, dir.path()));
        QVERIFY2(first.firstLine.startsWith(QLatin1String("started ")), qPrintable(first.firstLine));
        // The pid is the second space-separated field: "started 4242" gives 4242.
        const qint64 torPid = first.firstLine.section(u' ', 1).toLongLong();
        QVERIFY(processAlive(torPid));
        QCOMPARE(listenerPid(TorSocksPort), torPid);
        const QString torrc = torDataDir() + QStringLiteral("/torrc");
        QVERIFY(QFileInfo::exists(torrc));

        HeldProbe second;
        QVERIFY(second.start({QStringLiteral("onionize")}, dir.path()));
        QCOMPARE(second.firstLine, QStringLiteral("reused"));
        // The second process ends first; Tor, its port and its torrc must all survive that.
        QCOMPARE(second.finish(), 0);
        QVERIFY(QString::fromLocal8Bit(second.process.readAllStandardError())
                    .contains(QStringLiteral("Ruvo: reusing verified bundled tor on 127.0.0.1:9250\n")));
        QVERIFY(processAlive(torPid));
        QCOMPARE(listenerPid(TorSocksPort), torPid);
        QVERIFY(QFileInfo::exists(torrc));

        // Only ending the starter stops Tor, frees 9250 and removes the torrc.
        QCOMPARE(first.finish(), 0);
        QVERIFY(QString::fromLocal8Bit(first.process.readAllStandardError())
                    .contains(QStringLiteral("Ruvo: verified bundled tor on 127.0.0.1:9250\n")));
        QVERIFY(!processAlive(torPid));
        QCOMPARE(listenerPid(TorSocksPort), 0);
        QVERIFY(!QFileInfo::exists(torDataDir() + QStringLiteral("/torrc")));

        // Both processes write to one log in the order they ran: the starter verifies and starts,
        // and the second verifies and reuses without starting.
        QCOMPARE(startupLogLines(), (QStringList{QStringLiteral("tor: verify"), QStringLiteral("tor: verify ok"),
                                                 QStringLiteral("tor: start"), QStringLiteral("tor: started"),
                                                 QStringLiteral("tor: verify"), QStringLiteral("tor: verify ok"),
                                                 QStringLiteral("tor: reuse")}));
    }

    void refusals_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("another program holds the port") << "foreign";
        QTest::newRow("the bundle fails its check") << "changed";
    }
    void refusals() {
        REQUIRE_PRIVATE_NETWORK();
        REQUIRE_BUILT_BUNDLE();
        QFETCH(QString, situation);
        QTemporaryDir dir;
        QVERIFY(copyBundle(dir.path()));
        const QString bundle = QFileInfo(dir.path()).canonicalFilePath();
        HeldProbe listener;
        QString refusal;
        // Every refusal begins with a verify entry; the lines added below are what follow it in
        // each situation.
        QStringList log{QStringLiteral("tor: verify")};
        if (situation == QLatin1String("foreign")) {
            QVERIFY(listener.start({QStringLiteral("listen"), QStringLiteral("127.0.0.1")}, QString()));
            refusal =
                QStringLiteral("127.0.0.1:9250 is held by %1 (pid %2), not the verified bundled Tor")
                    .arg(QFileInfo(probeProgram()).canonicalFilePath(), QString::number(listener.process.processId()));
            // The bundle passes here; the refusal comes from the port check that follows.
            log << QStringLiteral("tor: verify ok") << QStringLiteral("tor: foreign ") + refusal;
        } else {
            // Removing the tor program gives the item "missing: tor".
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("tor"))));
            refusal = QStringLiteral("Tor integrity check failed for %1:\n  \u2022 missing: tor").arg(bundle);
            // The two-line refusal appears in the log as two entries, because startupLogLines
            // splits it at the newline.
            log << QStringLiteral("tor: verify Tor integrity check failed for %1:").arg(bundle)
                << QStringLiteral("  \u2022 missing: tor");
        }
        const Run r = run(probeProgram(), {QStringLiteral("onionize")}, dir.path());
        // Exit code 3 and the "stopped" line mark a refusal, which differs from the exit code 1 of
        // a failed verify.
        QCOMPARE(r.out, QStringLiteral("refused: ") + refusal + QStringLiteral("\nstopped\n"));
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(startupLogLines(), log);
        // A refusal leaves the port as it found it: still held by the listener probe, or free.
        QCOMPARE(listenerPid(TorSocksPort), situation == QLatin1String("foreign") ? listener.process.processId() : 0);
    }
};

// No QApplication is created: these tests only run other processes.
QTEST_GUILESS_MAIN(TstOnionizeProcess)
#include "tst_onionize_process.moc"
