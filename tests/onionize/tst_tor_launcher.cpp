// Starting the verified Tor: its exact command line and private files, and the failures that can be provoked
// honestly. Every Tor here runs inside the private network namespace of the test runner.

#include "onionize/onionize_entry.h"
#include "onionize/port_owner.h"
#include "onionize/tor_launcher.h"
#include "onionize/tor_session.h"
#include "onionize_test_util.h"
#include "platform/file_ops.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>
#include <sys/time.h>
#include <unistd.h>

using namespace onionize_test;

namespace {

// Reads a process's arguments from /proc, where they are separated by NUL bytes; gives an empty
// list if the process is gone or unreadable.
QStringList commandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray raw = file.readAll();
    // The last argument is NUL-terminated too; without the chop the split would add an empty final
    // argument and the comparison with expectedArguments would fail.
    if (raw.endsWith('\0'))
        raw.chop(1);
    QStringList arguments;
    for (const QByteArray& part : raw.split('\0'))
        arguments << QString::fromLocal8Bit(part);
    return arguments;
}

// The environment block as "\nNAME=value" entries, so that a whole name can be searched for.
QByteArray environmentOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The leading newline gives the first entry the same prefix as every other one, so a search
    // for a newline plus HOME= also finds HOME when it comes first.
    return '\n' + file.readAll().replace('\0', '\n');
}

// Tor runs from the sealed copies of the check, which it reaches through inherited descriptors.
QStringList expectedArguments(const TorBundleCheck& check) {
    // The same torrc is given both as the configuration and as its defaults; the start test checks
    // that this file is empty.
    const QString data = torDataDir();
    const SealedTorFiles& sealed = *check.sealed;
    // The program is named by its descriptor path, not by its path in the bundle.
    QStringList args{sealed.program.descriptorPath(),
                     QStringLiteral("-f"),
                     data + QStringLiteral("/torrc"),
                     QStringLiteral("--defaults-torrc"),
                     data + QStringLiteral("/torrc"),
                     QStringLiteral("--SocksPort"),
                     QStringLiteral("127.0.0.1:9250"),
                     QStringLiteral("--DataDirectory"),
                     data,
                     QStringLiteral("--ClientOnly"),
                     QStringLiteral("1"),
                     QStringLiteral("--__OwningControllerProcess"),
                     QString::number(QCoreApplication::applicationPid()),
                     QStringLiteral("--ControlPort"),
                     QStringLiteral("127.0.0.1:auto"),
                     QStringLiteral("--ControlPortWriteToFile"),
                     data + QStringLiteral("/control.port"),
                     QStringLiteral("--CookieAuthentication"),
                     QStringLiteral("1"),
                     QStringLiteral("--CookieAuthFile"),
                     data + QStringLiteral("/control_auth_cookie")};
    // GeoIP options follow only for sealed copies that are valid, geoip before geoip6, which
    // geoipArgumentsOnlyForPresentFiles relies on.
    if (sealed.geoip.isValid())
        args << QStringLiteral("--GeoIPFile") << sealed.geoip.descriptorPath();
    if (sealed.geoip6.isValid())
        args << QStringLiteral("--GeoIPv6File") << sealed.geoip6.descriptorPath();
    return args;
}

// Keeps the owner, user, group and other permission bits, so a comparison with kOwnerReadWrite
// fails on any group, other or execute bit.
int ownerOnlyMode(const QString& path) {
    return int(QFileInfo(path).permissions() & 0x7777);
}

// Read and write for the owner, which Qt also reports as user bits because the test process owns
// the files; nothing else.
constexpr int kOwnerReadWrite =
    int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

// Runs the real bundle check on a given folder, passing it through RUVO_TOR_DIR only for the call
// so that later checks are unaffected.
TorBundleCheck passedCheckOf(const QString& bundle) {
    qputenv("RUVO_TOR_DIR", bundle.toLocal8Bit());
    const TorBundleCheck check = verifyTorBundleForStart();
    qunsetenv("RUVO_TOR_DIR");
    return check;
}

// Seals one bundle file at its current size without running the bundle check, so a test can
// assemble its own sealed set; the state it returns is dropped.
SealedCopy sealedBundleFile(const QString& bundle, const QString& relative, bool program) {
    BundleFileState state = BundleFileState::Missing;
    const qint64 size = QFileInfo(bundle + u'/' + relative).size();
    return SealedCopy::read(bundle, relative, size, bundle + u'/' + relative, program, state);
}

} // namespace

class TstTorLauncher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void neverOpenedMessage_data() {
        QTest::addColumn<QByteArray>("standardError");
        QTest::addColumn<bool>("exited");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");
        // The message is this base, then the trimmed standard error cut to 400 characters if any
        // is left, then the exit code only when the process exited.
        const QString base = QStringLiteral("tor started but SOCKS 127.0.0.1:9250 never opened");
        QTest::newRow("still running, silent") << QByteArray() << false << 0 << base;
        QTest::newRow("exited, silent") << QByteArray() << true << 1 << base + " | exit 1";
        QTest::newRow("exited with an error")
            << QByteArray("  [err] cannot bind\n") << true << 1 << base + " | [err] cannot bind | exit 1";
        // White space alone adds no part, but the exit code still does, even when it is 0.
        QTest::newRow("only white space counts as silent") << QByteArray(" \n\t ") << true << 0 << base + " | exit 0";
        // 500 bytes of error become 400 characters.
        QTest::newRow("long error cut to 400 characters")
            << QByteArray(500, 'e') << true << 255 << base + " | " + QString(400, u'e') + " | exit 255";
        // Standard error is read as UTF-8, so the two bytes become one ü; with no exit, no exit
        // part follows.
        QTest::newRow("UTF-8 decoded") << QByteArray("Fehler: \xc3\xbc") << false << 0 << base + " | Fehler: \u00fc";
    }
    void neverOpenedMessage() {
        QFETCH(QByteArray, standardError);
        QFETCH(bool, exited);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        QCOMPARE(socksNeverOpenedMessage(standardError, exited, exitCode), expected);
    }

    void controlFilesLiveInTheDataFolder() {
        // Both control files sit in torDataDir, where the ControlPortWriteToFile and
        // CookieAuthFile arguments point Tor.
        QCOMPARE(controlPortFile(), torDataDir() + QStringLiteral("/control.port"));
        QCOMPARE(controlCookieFile(), torDataDir() + QStringLiteral("/control_auth_cookie"));
    }

    void startsWithEmptyStateAndExactArguments() {
        REQUIRE_PRIVATE_NETWORK();
        REQUIRE_BUILT_BUNDLE();
        QTemporaryDir dir;
        QVERIFY(copyBundle(dir.path()));
        const TorBundleCheck check = passedCheckOf(dir.path());
        QCOMPARE(check.status, TorBundleStatus::Passed);
        // Leftovers a start must clear: an unknown file in the data folder and a port file naming
        // a port no Tor opened.
        const QString stale = torDataDir() + QStringLiteral("/state-of-an-earlier-tor");
        QVERIFY(writeFile(stale, "old"));
        QVERIFY(writeFile(controlPortFile(), "PORT=127.0.0.1:1\n"));

        // A library path of this process must not reach the verified program.
        qputenv("LD_LIBRARY_PATH", dir.path().toLocal8Bit());
        // Preset so the test shows that a successful start empties the error.
        QString error = QStringLiteral("stale error");
        std::unique_ptr<QProcess> tor(startTor(check, error));
        // Unset right after the start so no later test inherits it; the environment check below
        // shows the started program never got it.
        qunsetenv("LD_LIBRARY_PATH");
        QVERIFY2(tor, qPrintable(error));
        QVERIFY(error.isEmpty());
        QCOMPARE(tor->state(), QProcess::Running);
        // The command line is read back from /proc and compared argument by argument.
        QCOMPARE(commandLineOf(tor->processId()), expectedArguments(check));
        // It runs the very copy the check hashed, in a process group of its own.
        QVERIFY(processRunsCopy(tor->processId(), check.sealed->program));
        // A process that leads its own group has a group id equal to its pid.
        QCOMPARE(::getpgid(pid_t(tor->processId())), pid_t(tor->processId()));
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(!environmentOf(tor->processId()).contains("LD_LIBRARY_PATH="));
        QVERIFY(environmentOf(tor->processId()).contains("\nHOME="));
        const QString torrc = torDataDir() + QStringLiteral("/torrc");
        // torrc exists but is empty, so Tor's configuration comes only from the command line.
        QCOMPARE(QFileInfo(torrc).size(), 0);
        QCOMPARE(ownerOnlyMode(torrc), kOwnerReadWrite);
        // The data folder has no group or other bits.
        QCOMPARE(int(QFileInfo(torDataDir()).permissions() & 0x0077), 0);
        QCOMPARE(checkSocksPort(check), int(TorPortVerified));
        // The port file now comes from this Tor, and both control files are owner-only.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(controlPortFile()), 5000);
        QFile portFile(controlPortFile());
        QVERIFY(portFile.open(QIODevice::ReadOnly));
        // The pre-written port 1 is gone, so the file is Tor's own.
        QVERIFY(!portFile.readAll().contains("127.0.0.1:1\n"));
        QCOMPARE(ownerOnlyMode(controlPortFile()), kOwnerReadWrite);
        // The control cookie is 32 bytes.
        QCOMPARE(QFileInfo(controlCookieFile()).size(), 32);
        QCOMPARE(ownerOnlyMode(controlCookieFile()), kOwnerReadWrite);

        // Whatever runs in Tor's process group ends with it.
        QProcess member;
        const pid_t group = pid_t(tor->processId());
        // The child joins Tor's group before it runs sleep, so the test can see whether ending Tor
        // ends its group.
        member.setChildProcessModifier([group] { ::setpgid(0, group); });
        member.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(member.waitForStarted());
        QCOMPARE(::getpgid(pid_t(member.processId())), group);

        // release makes the unique_ptr let go before stopTor receives the process.
        stopTor(tor.release());
        QVERIFY(member.waitForFinished(5000));
        // Ending by a signal rather than by its own exit shows the whole group was ended with Tor.
        QCOMPARE(member.exitStatus(), QProcess::CrashExit);
        // Stopping removes torrc and leaves nothing listening on the SOCKS port.
        QVERIFY(!QFileInfo::exists(torDataDir() + QStringLiteral("/torrc")));
        QCOMPARE(listenerPid(TorSocksPort), 0);
    }

    void geoipArgumentsOnlyForPresentFiles_data() {
        QTest::addColumn<bool>("geoip");
        QTest::addColumn<bool>("geoip6");
        QTest::newRow("no geoip6") << true << false;
        QTest::newRow("neither") << false << false;
    }
    void geoipArgumentsOnlyForPresentFiles() {
        REQUIRE_PRIVATE_NETWORK();
        REQUIRE_BUILT_BUNDLE();
        QFETCH(bool, geoip);
        QFETCH(bool, geoip6);
        QTemporaryDir dir;
        QVERIFY(copyBundle(dir.path()));
        // startTor trusts the copies it is given; one is left out only to see the command line change.
        TorBundleCheck check;
        // A check assembled by hand: the status is simply set to Passed, and only the sealed
        // copies the row asks for are made.
        check.status = TorBundleStatus::Passed;
        check.bundlePath = dir.path();
        check.torExe = dir.filePath(QStringLiteral("tor"));
        auto sealed = std::make_shared<SealedTorFiles>();
        sealed->program = sealedBundleFile(dir.path(), QStringLiteral("tor"), true);
        if (geoip)
            sealed->geoip = sealedBundleFile(dir.path(), QStringLiteral("data/geoip"), false);
        if (geoip6)
            sealed->geoip6 = sealedBundleFile(dir.path(), QStringLiteral("data/geoip6"), false);
        check.sealed = sealed;
        QString error;
        std::unique_ptr<QProcess> tor(startTor(check, error));
        QVERIFY2(tor, qPrintable(error));
        QCOMPARE(commandLineOf(tor->processId()), expectedArguments(check));
        stopTor(tor.release());
    }

    void failures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tor cannot be executed") << "noexec"
                                                << "could not execute %1";
        QTest::newRow("another program in the copy") << "impostor"
                                                     << "started tor does not match the baked hash";
        QTest::newRow("tor exits: its SOCKS port is taken")
            << "portTaken"
            << "tor started but SOCKS 127.0.0.1:9250 never opened | exit 1";
        QTest::newRow("data folder is a link") << "linkedData"
                                               << "no private folder for Tor data";
    }
    void failures() {
        REQUIRE_PRIVATE_NETWORK();
        REQUIRE_BUILT_BUNDLE();
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(copyBundle(dir.path()));
        const QString tor = dir.filePath(QStringLiteral("tor"));
        // Execute permission is taken away before the check, which still passes.
        if (fault == QLatin1String("noexec"))
            QVERIFY(QFile::setPermissions(tor, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        TorBundleCheck check = passedCheckOf(dir.path());
        QCOMPARE(check.status, TorBundleStatus::Passed);

        // Declared outside the branches so the held port and the other folder last until startTor
        // has returned.
        QTcpServer holder;
        QTemporaryDir elsewhere;
        if (fault == QLatin1String("impostor")) {
            // Only a copy that is not the checked one could run another program: the probe plays Tor and keeps
            // running, so that its image is there to be compared.
            auto sealed = std::make_shared<SealedTorFiles>();
            // The probe program is sealed as the program and started in tor's place, so its image
            // differs from what the check hashed.
            sealed->program =
                sealedBundleFile(QFileInfo(probeProgram()).absolutePath(), QFileInfo(probeProgram()).fileName(), true);
            check.sealed = sealed;
        } else if (fault == QLatin1String("portTaken")) {
            // With the SOCKS port already held, the started Tor exits with code 1 and the message
            // reports that exit.
            QVERIFY(holder.listen(QHostAddress::LocalHost, TorSocksPort));
        } else if (fault == QLatin1String("linkedData")) {
            QVERIFY(writeFile(elsewhere.filePath(QStringLiteral("keep")), "someone else's"));
            const QString data = torDataDir();
            QVERIFY(QDir(data).removeRecursively());
            // The data folder is replaced by a link to a folder holding someone else's file.
            QVERIFY(QFile::link(elsewhere.path(), data));
        }

        QString error;
        std::unique_ptr<QProcess> process(startTor(check, error));
        QVERIFY(!process);
        // Each fault gives no process and exactly this error; for the noexec row, %1 becomes the
        // checked tor path.
        QCOMPARE(error, expected.contains(QLatin1String("%1")) ? expected.arg(check.torExe) : expected);
        if (fault == QLatin1String("linkedData")) {
            // The start touched neither the link nor the folder it points to; the test then
            // removes the link so the next row starts clean.
            QVERIFY(QFileInfo::exists(elsewhere.filePath(QStringLiteral("keep"))));
            QVERIFY(isLink(torDataDir()));
            QVERIFY(QFile::remove(torDataDir()));
        }
        // A failed start leaves no Tor behind.
        const qint64 owner = listenerPid(TorSocksPort);
        QVERIFY(owner == 0 || owner == QCoreApplication::applicationPid());
    }

    // After a browser was killed, the next start removes the Tor data folder once its Tor is gone, and only then.
    void staleDataFolder_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("removed");
        QTest::newRow("its Tor still runs") << "running" << false;
        QTest::newRow("its Tor was killed") << "killed" << true;
        // A folder with a fresh torrc but no lock looks like a start in progress.
        QTest::newRow("a start just began, no lock yet") << "starting" << false;
        // The same folder with its times set two minutes back is taken as abandoned.
        QTest::newRow("no lock, untouched for two minutes") << "old" << true;
        QTest::newRow("a link in its place is left alone") << "link" << false;
    }
    void staleDataFolder() {
        REQUIRE_PRIVATE_NETWORK();
        REQUIRE_BUILT_BUNDLE();
        QFETCH(QString, situation);
        QFETCH(bool, removed);
        const QString data = torDataDir();
        QTemporaryDir dir;
        std::unique_ptr<QProcess> tor;
        // Only these situations start a real Tor, whose lock file then appears in the data folder.
        if (situation == QLatin1String("running") || situation == QLatin1String("killed")) {
            QVERIFY(copyBundle(dir.path()));
            QString error;
            tor.reset(startTor(passedCheckOf(dir.path()), error));
            QVERIFY2(tor, qPrintable(error));
            QVERIFY(QFileInfo::exists(data + QStringLiteral("/lock")));
            if (situation == QLatin1String("killed")) {
                // Killed without a chance to clean up, Tor leaves its lock file behind while the
                // process is gone.
                tor->kill();
                QVERIFY(tor->waitForFinished(5000));
            }
        } else if (situation == QLatin1String("link")) {
            QVERIFY(QDir(data).removeRecursively());
            QVERIFY(QFile::link(dir.path(), data));
        } else {
            QVERIFY(writeFile(data + QStringLiteral("/torrc"), QByteArray()));
            if (situation == QLatin1String("old")) {
                // Both access and modification time of the folder are set 120 seconds back.
                const struct timeval past[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
                QCOMPARE(::utimes(QFile::encodeName(data).constData(), past), 0);
            }
        }
        // removed states, per row, whether the data folder must be gone after this call.
        removeStaleTorData();
        QCOMPARE(!pathExists(data), removed);
        // Removing stale data must not have stopped a running Tor.
        if (situation == QLatin1String("running")) {
            QCOMPARE(tor->state(), QProcess::Running);
            stopTor(tor.release());
        } else if (situation == QLatin1String("link")) {
            // The link is removed by the test itself.
            QVERIFY(QFile::remove(data));
        }
    }
};

QTEST_GUILESS_MAIN(TstTorLauncher)
#include "tst_tor_launcher.moc"
