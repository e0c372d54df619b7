#include "onionize/port_owner.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>

namespace {

constexpr int kConnectProbeMs = 300;

void setReason(QString* reason, const QString& text) {
    if (reason)
        *reason = text;
}

} // namespace

bool isVerifiedTorProcess(std::int64_t pid) {
    if (pid <= 0)
        return false;
    const QString expected = expectedTorDigest(QLatin1String(kTorProgramName));
    if (expected.isEmpty())
        return false;
    const QString image = processImagePath(pid);
    if (image.isEmpty())
        return false;
    bool sealedCopy = false;
    const QString digest = processImageDigest(pid, &sealedCopy);
    // The kernel marks an image whose file was deleted or replaced since it started: that is not the checked file,
    // unless it is a sealed in-memory copy, which nothing can have changed since it was made.
    if (image.endsWith(QLatin1String(" (deleted)")) && !sealedCopy)
        return false;
    return digest == expected;
}

int checkSocksPort(const TorBundleCheck& check, QString* reason) {
    const std::int64_t owner = listenerPid(TorSocksPort);
    if (owner == 0) {
        // Nothing in the tables; a listener that still answers lives where we cannot look (another namespace).
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), TorSocksPort);
        const bool answered = probe.waitForConnected(kConnectProbeMs);
        probe.abort();
        if (!answered)
            return TorPortFree;
        setReason(reason, QStringLiteral("127.0.0.1:%1 answers but its owner is not visible").arg(TorSocksPort));
        return TorPortForeign;
    }
    if (owner < 0) {
        setReason(reason, QStringLiteral("127.0.0.1:%1 is held by a process Ruvo cannot inspect").arg(TorSocksPort));
        return TorPortForeign;
    }
    const QString image = processImagePath(owner);
    // Tor runs from a sealed copy named after the bundle's program; a Tor started from the file itself shows its
    // path. Either way it must be this bundle's, run by this user, and hash to the manifest's digest.
    const QString canonical = image.isEmpty() ? QString() : QFileInfo(image).canonicalFilePath();
    const bool bundleTor = samePath(canonical, check.torExe) || image == sealedImagePath(check.torExe);
    if (check.status == TorBundleStatus::Passed && bundleTor && isSameUserProcess(owner) && isVerifiedTorProcess(owner))
        return TorPortVerified;
    setReason(reason, QStringLiteral("127.0.0.1:%1 is held by %2 (pid %3), not the verified bundled Tor")
                          .arg(QString::number(TorSocksPort), image.isEmpty() ? QStringLiteral("?") : image,
                               QString::number(owner)));
    return TorPortForeign;
}
