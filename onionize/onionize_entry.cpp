#include "onionize/onionize_entry.h"

#include "onionize/port_owner.h"
#include "onionize/tor_bundle.h"
#include "onionize/tor_launcher.h"
#include "platform/file_ops.h"
#include "platform/startup_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace {

constexpr int kStopWaitMs = 2000;

QByteArray local(const QString& text) {
    return text.toLocal8Bit();
}

} // namespace

int runVerifyTor(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const TorBundleCheck check = verifyTorBundle();
    std::printf("%s\n", local(integrityReport(check)).constData());
    const QString info = bakedBundleInfo();
    if (!info.isEmpty())
        std::printf("Baked bundle info:\n%s\n", local(info).constData());

    QString reason;
    const int state = checkSocksPort(check, &reason);
    const char* word = state == TorPortFree ? "free" : state == TorPortVerified ? "verified bundled tor" : "FOREIGN";
    const QByteArray detail = reason.isEmpty() ? QByteArray() : " (" + local(reason) + ')';
    std::printf("SOCKS 127.0.0.1:%u: %s%s\n", static_cast<unsigned>(TorSocksPort), word, detail.constData());

    const QString portFile = controlPortFile();
    std::printf("Control port file %s: %s\n", local(portFile).constData(),
                QFileInfo::exists(portFile) ? "present" : "absent");
    std::fflush(stdout);
    return check.status == TorBundleStatus::Passed ? 0 : 1;
}

int circuitCli(int argc, char* argv[], const QString& host) {
    Q_UNUSED(host)
    QCoreApplication app(argc, argv);
    const TorBundleCheck check = verifyTorBundle();
    if (check.status != TorBundleStatus::Passed) {
        std::printf("%s\n", local(integrityReport(check)).constData());
        std::fflush(stdout);
        return 1;
    }
    // Reading circuits needs the control-port client, which this build does not have yet.
    std::printf("circuit unknown: %s\n", "the Tor control client is not part of this build");
    std::fflush(stdout);
    return 1;
}

QProcess* runOnionizeStart(QString& refusal) {
    refusal.clear();
    startupLog(QStringLiteral("tor: verify"));
    const TorBundleCheck check = verifyTorBundle();
    const bool passed = check.status == TorBundleStatus::Passed;
    startupLog(QStringLiteral("tor: verify ") + (passed ? QStringLiteral("ok") : integrityReport(check)));
    if (!passed) {
        refusal = integrityReport(check);
        return nullptr;
    }

    QString reason;
    switch (checkSocksPort(check, &reason)) {
    case TorPortFree: {
        startupLog(QStringLiteral("tor: start"));
        QProcess* tor = startTor(check, refusal);
        startupLog(refusal.isEmpty() ? QStringLiteral("tor: started") : QStringLiteral("tor: start failed ") + refusal);
        return tor;
    }
    case TorPortVerified:
        // Another Onionize process started this Tor; it stays that process's to stop.
        std::fprintf(stderr, "Ruvo: reusing verified bundled tor on 127.0.0.1:%u\n",
                     static_cast<unsigned>(TorSocksPort));
        startupLog(QStringLiteral("tor: reuse"));
        return nullptr;
    default:
        refusal = reason;
        startupLog(QStringLiteral("tor: foreign ") + reason);
        return nullptr;
    }
}

void stopOwnedTor(QProcess* tor) {
    if (!tor)
        return;
    const QString dataDir = torDataDir();
    tor->terminate();
    tor->waitForFinished(kStopWaitMs);
    delete tor;
    // Never remove "through" a link planted at the folder's name.
    if (!dataDir.isEmpty() && !isLink(dataDir))
        QDir(dataDir).removeRecursively();
}
