#include "onionize/onionize_entry.h"

#include "onionize/port_owner.h"
#include "onionize/tor_bundle.h"
#include "onionize/tor_launcher.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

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
