#include "onionize/onionize_entry.h"

#include <QProcess>

#include <cstdio>

// Placeholder until the verified Tor bundle support lands: Onionize refuses instead of browsing without Tor.

int runVerifyTor(int, char*[]) {
    std::fprintf(stderr, "Ruvo: Onionize is not part of this build.\n");
    return 1;
}

int circuitCli(int, char*[], const QString&) {
    std::fprintf(stderr, "Ruvo: Onionize is not part of this build.\n");
    return 1;
}

QProcess* runOnionizeStart(QString& refusal) {
    refusal = QStringLiteral("Onionize is not part of this build, so no Tor can be started.");
    return nullptr;
}

void stopOwnedTor(QProcess* tor) {
    delete tor;
}
