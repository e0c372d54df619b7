/*
 * Implements the two console modes that run without a window. runVerifyTor checks the Tor bundle
 * and prints four things: its integrity report, any baked bundle info, who holds the SOCKS port,
 * and whether the control port file exists. circuitCli prints the report and refuses when the
 * bundle check fails. Otherwise it starts an asynchronous circuit query and runs the event loop
 * until the callback prints the result and calls exit. The anonymous helpers turn Qt strings into
 * local 8-bit bytes for printf.
 */
#include "onionize/onionize_entry.h"

#include "onionize/port_owner.h"
#include "onionize/tor_bundle.h"
#include "onionize/tor_control.h"
#include "onionize/tor_launcher.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

QByteArray local(const QString& text) {
    return text.toLocal8Bit();
}

// Empty relay fields print as "?", so every path line keeps its four value columns.
QByteArray orUnknown(const QString& text) {
    return text.isEmpty() ? QByteArrayLiteral("?") : local(text);
}

void printPath(const char* prefix, const QList<TorControl::Relay>& path) {
    for (qsizetype i = 0; i < path.size(); ++i) {
        // Position decides the role: the first relay is the guard, the last the exit, and any
        // between are middle. A one-relay path prints "guard", because i == 0 is tested first.
        const char* role = i == 0 ? "guard" : i == path.size() - 1 ? "exit" : "middle";
        const TorControl::Relay& relay = path[i];
        std::printf("%s%s  %s  %s  %s  %s\n", prefix, role, orUnknown(relay.fingerprint).constData(),
                    orUnknown(relay.nickname).constData(), orUnknown(relay.address).constData(),
                    orUnknown(relay.country).constData());
    }
}

const char* pickWord(int pick) {
    switch (pick) {
    case TorControl::PickStream:
        return "stream to the host";
    case TorControl::PickExit:
        return "exit matches check";
    default:
        return "newest built circuit";
    }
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
    // The port state and the control file only inform; the exit code rests on the bundle check
    // alone.
    return check.status == TorBundleStatus::Passed ? 0 : 1;
}

int circuitCli(int argc, char* argv[], const QString& host) {
    QCoreApplication app(argc, argv);
    const TorBundleCheck check = verifyTorBundle();
    if (check.status != TorBundleStatus::Passed) {
        std::printf("%s\n", local(integrityReport(check)).constData());
        std::fflush(stdout);
        return 1;
    }
    // The control client bounds the conversation (8 seconds), so the loop always ends.
    TorControl::fetchCircuit(&app, host, QString(), [](const TorControl::Circuit& circuit) {
        // A failed query still ends the event loop, with code 1, so app.exec() below returns it.
        if (!circuit.ok) {
            std::printf("circuit unknown: %s\n", local(circuit.error).constData());
            std::fflush(stdout);
            QCoreApplication::exit(1);
            return;
        }
        std::printf("verified tor pid %lld, circuit %s (%s%s%s)\n", static_cast<long long>(circuit.pid),
                    local(circuit.id).constData(), pickWord(circuit.pick), circuit.detail.isEmpty() ? "" : ": ",
                    local(circuit.detail).constData());
        printPath("  ", circuit.path);
        // Each conflux leg prints as its own path, indented one level deeper than the main
        // circuit.
        for (const QList<TorControl::Relay>& leg : circuit.legs) {
            std::printf("  conflux leg:\n");
            printPath("    ", leg);
        }
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    // Returns the code the callback passed to QCoreApplication::exit.
    return app.exec();
}
