// Runs the Onionize entry points in a process of their own, as main does, for the process tests:
//   onionize_probe verify [args]      --verify-tor
//   onionize_probe circuit [host]     --tor-circuit
//   onionize_probe onionize           the start sequence; prints the outcome, waits for standard input to close,
//                                     then stops the Tor it started (as main does after the event loop)
//   onionize_probe listen ADDRESS     holds ADDRESS:9250 until standard input closes
//   onionize_probe -f ...             started in Tor's place (Tor's first argument is "-f"): a program that is not
//                                     Tor but keeps running like it

#include "onionize/onionize_entry.h"
#include "onionize/port_owner.h"
#include "onionize/tor_session.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void waitForStdinToClose() {
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    if (argc < 2)
        return 2;
    const char* mode = argv[1];
    if (std::strcmp(mode, "-f") == 0) {
        ::sleep(60);
        return 0;
    }
    if (std::strcmp(mode, "verify") == 0)
        return runVerifyTor(argc, argv);
    if (std::strcmp(mode, "circuit") == 0)
        return circuitCli(argc, argv, argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());

    QCoreApplication app(argc, argv);
    if (std::strcmp(mode, "listen") == 0 && argc > 2) {
        QTcpServer server;
        if (!server.listen(QHostAddress(QString::fromLatin1(argv[2])), TorSocksPort)) {
            std::fprintf(stderr, "listen failed: %s\n", qPrintable(server.errorString()));
            return 1;
        }
        std::printf("listening\n");
        std::fflush(stdout);
        waitForStdinToClose();
        return 0;
    }
    if (std::strcmp(mode, "onionize") == 0) {
        QString refusal;
        TorSession session;
        if (!session.start(refusal))
            std::printf("refused: %s\n", refusal.toLocal8Bit().constData());
        else if (session.ownedProcess())
            std::printf("started %lld\n", static_cast<long long>(session.torPid()));
        else
            std::printf("reused\n");
        std::fflush(stdout);
        waitForStdinToClose();
        session.stop();
        std::printf("stopped\n");
        std::fflush(stdout);
        return refusal.isEmpty() ? 0 : 3;
    }
    return 2;
}
