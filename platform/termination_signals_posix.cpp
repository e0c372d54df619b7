/*
 * Turns termination signals into a Qt signal through a pipe. The handler writes the signal number
 * as one byte into a non-blocking pipe, a notifier on the read end wakes the event loop, and
 * takePending reads the byte back. The pipe is global because the handler can reach no object,
 * which is why only one instance may exist at a time.
 */
#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int gPipe[2] = {-1, -1};

void onSignal(int signal) {
    // errno is saved and restored so that the interrupted code never sees the write's error.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a pending signal; this one adds nothing.
    (void)!::write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    m_notifier = new QSocketNotifier(qintptr(gPipe[0]), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        if (const int signal = takePending())
            Q_EMIT received(signal);
    });
}

TerminationSignals::~TerminationSignals() {
    for (const int signal : kSignals)
        ::signal(signal, SIG_DFL);
    delete m_notifier;
    for (int& fd : gPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int TerminationSignals::takePending() {
    unsigned char byte = 0;
    if (gPipe[0] < 0 || ::read(gPipe[0], &byte, 1) != 1)
        return 0;
    return byte;
}
