#include "onionize/tor_launcher.h"

#include "onionize/onionize_os.h"
#include "onionize/port_owner.h"
#include "platform/file_ops.h"
#include "platform/test_seam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kStartWaitMs = 2000;
constexpr int kStopWaitMs = 2000;
constexpr int kKillWaitMs = 1000;
constexpr int kSocksPolls = 80;
constexpr int kSocksPollMs = 250;
constexpr int kStderrExcerpt = 400;

const QString& noPrivateFolder() {
    static const QString text = QStringLiteral("no private folder for Tor data");
    return text;
}

// Tor runs as the leader of its own process group: killing the group ends whatever it started as well. The PID is
// taken at start, since the process object forgets it once the process has ended.
void killAndDiscard(std::unique_ptr<QProcess>& process, qint64 pid) {
    signalProcessGroup(pid, true);
    process->kill();
    process->waitForFinished(kKillWaitMs);
    process.reset();
}

// Tor loads its libraries only from the system's own places: nothing a variable of this process names is loaded
// into the verified program.
QProcessEnvironment torEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_WIN
    const QString systemRoot = QString::fromLocal8Bit(qgetenv("SystemRoot"));
    if (!systemRoot.isEmpty())
        environment.insert(QStringLiteral("PATH"), systemRoot + QStringLiteral("\\System32"));
#else
    // The dynamic loader's variables (LD_PRELOAD, LD_LIBRARY_PATH, LD_AUDIT, ...) play the part PATH plays for
    // library loading on Windows.
    const QStringList names = environment.keys();
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("LD_")))
            environment.remove(name);
    }
#endif
    return environment;
}

// Removes the folder and everything under it without following links; a link at the folder itself is refused,
// since removing "through" it would empty someone else's folder.
bool resetPrivateFolder(const QString& folder) {
    if (isLink(folder))
        return false;
    if (pathExists(folder) && !QDir(folder).removeRecursively())
        return false;
    return makePrivateFolder(folder);
}

} // namespace

// Readers of these files (the control client, --verify-tor, the settings page) make nothing on the way.
QString controlPortFile() {
    return torDataPath() + QStringLiteral("/control.port");
}

QString controlCookieFile() {
    return torDataPath() + QStringLiteral("/control_auth_cookie");
}

QString socksNeverOpenedMessage(const QByteArray& standardError, bool exited, int exitCode) {
    QString message = QStringLiteral("tor started but SOCKS 127.0.0.1:%1 never opened").arg(TorSocksPort);
    const QString excerpt = QString::fromUtf8(standardError).left(kStderrExcerpt).trimmed();
    if (!excerpt.isEmpty())
        message += QStringLiteral(" | ") + excerpt;
    if (exited)
        message += QStringLiteral(" | exit %1").arg(exitCode);
    return message;
}

QProcess* startTor(const TorBundleCheck& check, QString& error) {
    error.clear();
    const QString dataDir = torDataDir();
    if (dataDir.isEmpty()) {
        error = noPrivateFolder();
        return nullptr;
    }
    // Every start begins with empty Tor state.
    if (!resetPrivateFolder(dataDir)) {
        error = noPrivateFolder();
        return nullptr;
    }
    // Tor reads no configuration but this empty owner-only file, given as both its torrc and its defaults. Only a
    // test program fills it, with the lines that point Tor at a test network of its own.
    const QString torrc = dataDir + QStringLiteral("/torrc");
    if (!writePrivateFile(torrc, testSeam("tor.torrc").toUtf8())) {
        error = noPrivateFolder();
        return nullptr;
    }

    // Tor runs only from the sealed copies the check hashed; the files at the bundle's paths are never opened again.
    const SealedTorFiles* sealed = check.sealed.get();
    if (!sealed || !sealed->program.isValid() || !sealed->program.executable()) {
        error = QStringLiteral("could not execute %1").arg(check.torExe);
        return nullptr;
    }

    QStringList arguments{QStringLiteral("-f"),
                          torrc,
                          QStringLiteral("--defaults-torrc"),
                          torrc,
                          QStringLiteral("--SocksPort"),
                          QStringLiteral("127.0.0.1:%1").arg(TorSocksPort),
                          QStringLiteral("--DataDirectory"),
                          dataDir,
                          QStringLiteral("--ClientOnly"),
                          QStringLiteral("1"),
                          QStringLiteral("--__OwningControllerProcess"),
                          QString::number(QCoreApplication::applicationPid())};
    // A port file can then only come from the Tor being started.
    QFile::remove(controlPortFile());
    arguments << QStringLiteral("--ControlPort") << QStringLiteral("127.0.0.1:auto")
              << QStringLiteral("--ControlPortWriteToFile") << controlPortFile()
              << QStringLiteral("--CookieAuthentication") << QStringLiteral("1") << QStringLiteral("--CookieAuthFile")
              << controlCookieFile();
    // The GeoIP files reach Tor as inherited descriptors of their sealed copies. A test network brings a GeoIP
    // file of its own that maps its relays' addresses.
    std::vector<int> inherited;
    const QString testGeoip = testSeam("tor.geoip");
    if (!testGeoip.isEmpty()) {
        arguments << QStringLiteral("--GeoIPFile") << testGeoip;
    } else if (sealed->geoip.isValid()) {
        arguments << QStringLiteral("--GeoIPFile") << sealed->geoip.descriptorPath();
        inherited.push_back(sealed->geoip.descriptor());
    }
    if (sealed->geoip6.isValid()) {
        arguments << QStringLiteral("--GeoIPv6File") << sealed->geoip6.descriptorPath();
        inherited.push_back(sealed->geoip6.descriptor());
    }

    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(torEnvironment());
    process->setWorkingDirectory(dataDir);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setChildProcessModifier([inherited] { prepareTorChild(inherited); });
    // The program path names the sealed copy through the descriptor the child inherits until exec.
    process->start(sealed->program.descriptorPath(), arguments, QIODevice::ReadOnly);
    if (!process->waitForStarted(kStartWaitMs)) {
        error = QStringLiteral("could not execute %1").arg(check.torExe);
        process.reset();
        return nullptr;
    }

    const qint64 pid = process->processId();

    // The image that runs must be the very copy that was hashed, and still hash to the manifest's digest.
    if (!processRunsCopy(pid, sealed->program) || !isVerifiedTorProcess(pid)) {
        // A Tor that already ended leaves no image to check (the kernel drops it with the process); it is not
        // used either way, and its exit code and output explain more than a failed digest would.
        if (process->waitForFinished(0))
            error = socksNeverOpenedMessage(process->readAllStandardError(), true, process->exitCode());
        else
            error = QStringLiteral("started tor does not match the baked hash");
        killAndDiscard(process, pid);
        return nullptr;
    }

    bool listening = false;
    for (int poll = 0; poll < kSocksPolls && process->state() == QProcess::Running; ++poll) {
        if (checkSocksPort(check) == TorPortVerified) {
            listening = true;
            break;
        }
        // Waiting on the process doubles as the pause between polls: it returns early when Tor exits, and it
        // drains Tor's standard error meanwhile.
        process->waitForFinished(kSocksPollMs);
    }
    if (!listening) {
        const bool exited = process->state() != QProcess::Running;
        error = socksNeverOpenedMessage(process->readAllStandardError(), exited, process->exitCode());
        killAndDiscard(process, pid);
        return nullptr;
    }

    hardenFile(controlCookieFile());
    hardenFile(controlPortFile());
    std::fprintf(stderr, "Ruvo: verified bundled tor on 127.0.0.1:%u\n", static_cast<unsigned>(TorSocksPort));
    return process.release();
}

void stopTor(QProcess* tor) {
    if (!tor)
        return;
    std::unique_ptr<QProcess> process(tor);
    const QString dataDir = torDataDir();
    // The group is signalled only while Tor is not yet reaped: until then its PID, which names the group, cannot
    // have been given to another process.
    if (process->state() != QProcess::NotRunning) {
        const qint64 leader = process->processId();
        signalProcessGroup(leader, false);
        process->waitForFinished(kStopWaitMs);
        signalProcessGroup(leader, true);
        process->waitForFinished(kKillWaitMs);
    }
    process.reset();
    // Never remove "through" a link planted at the folder's name.
    if (!dataDir.isEmpty() && !isLink(dataDir))
        QDir(dataDir).removeRecursively();
}
