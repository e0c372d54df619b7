#include "onionize/tor_watch.h"

#include "onionize/onionize_os.h"
#include "onionize/port_owner.h"
#include "web/url_interceptor.h"

#include <QSocketNotifier>

namespace {

constexpr int kRecheckMs = 1000;

} // namespace

TorWatch::TorWatch(QObject* parent) : QObject(parent) {
    m_reason = QStringLiteral("no Tor is watched yet");
    m_timer.setInterval(kRecheckMs);
    connect(&m_timer, &QTimer::timeout, this, &TorWatch::checkNow);
}

TorWatch::~TorWatch() {
    // A filter that outlives its watch stays closed.
    for (const QPointer<UrlInterceptor>& interceptor : std::as_const(m_guarded)) {
        if (interceptor)
            interceptor->setGate([] { return false; });
    }
    closeHandle();
}

void TorWatch::guard(UrlInterceptor* interceptor) {
    if (!interceptor)
        return;
    m_guarded.append(interceptor);
    interceptor->setGate([this] { return admits(); });
}

bool TorWatch::watch(qint64 torPid) {
    // An earlier Tor is let go only by the outcome below, so that a failed watch still reports the loss of it.
    closeHandle();
    m_timer.stop();
    m_pid = torPid;
    m_listeners.clear();
    // The handle is taken before the checks, so that what is checked is the very process whose end it reports.
    m_handle = openProcessHandle(torPid);
    bool hidden = false;
    const QList<quint64> listeners = listenerInodes(TorSocksPort, &hidden);
    if (torPid <= 0 || !isSameUserProcess(torPid) || !isVerifiedTorProcess(torPid)) {
        letGo(QStringLiteral("the process on 127.0.0.1:%1 is not the verified Tor").arg(TorSocksPort));
        return false;
    }
    const QList<int> descriptors = socketDescriptors(torPid, listeners);
    if (hidden || descriptors.isEmpty()) {
        letGo(QStringLiteral("the verified Tor does not hold 127.0.0.1:%1").arg(TorSocksPort));
        return false;
    }
    if (m_handle >= 0) {
        m_endNotifier = new QSocketNotifier(qintptr(m_handle), QSocketNotifier::Read, this);
        connect(m_endNotifier, &QSocketNotifier::activated, this, &TorWatch::checkNow);
    }
    m_listeners = listeners;
    m_descriptors = descriptors;
    m_holding = true;
    m_reason.clear();
    m_timer.start();
    Q_EMIT holdingChanged(true);
    return true;
}

bool TorWatch::checkNow() {
    m_checkQueued = false;
    if (!m_holding)
        return false;
    if (m_handle >= 0 && processHandleEnded(m_handle)) {
        letGo(QStringLiteral("Tor ended"));
        return false;
    }
    bool hidden = false;
    const QList<quint64> listeners = listenerInodes(TorSocksPort, &hidden);
    // Any other listener on the port, or the loss of Tor's own, and the port can no longer be trusted.
    if (hidden || listeners != m_listeners || socketDescriptors(m_pid, m_listeners) != m_descriptors) {
        letGo(QStringLiteral("127.0.0.1:%1 is no longer held by the watched Tor").arg(TorSocksPort));
        return false;
    }
    return true;
}

bool TorWatch::admits() {
    if (!m_holding)
        return false;
    // Asked for every request, so that a Tor that is ending shows here at once, before the timer or the notifier
    // fire: its descriptors close before the kernel frees the port for another program, and long before the
    // process handle reports the end. The full check, which may stop pages, waits for the next turn of the event
    // loop, outside the engine's callback.
    bool held = !(m_handle >= 0 && processHandleEnded(m_handle));
    for (qsizetype i = 0; held && i < m_listeners.size(); ++i)
        held = descriptorIsSocket(m_pid, m_descriptors[i], m_listeners[i]);
    if (!held && !m_checkQueued) {
        m_checkQueued = true;
        QTimer::singleShot(0, this, &TorWatch::checkNow);
    }
    return held;
}

void TorWatch::letGo(const QString& reason) {
    const bool wasHolding = m_holding;
    m_holding = false;
    m_reason = reason;
    m_timer.stop();
    closeHandle();
    if (wasHolding)
        Q_EMIT holdingChanged(false);
}

void TorWatch::closeHandle() {
    delete m_endNotifier;
    m_endNotifier = nullptr;
    closeProcessHandle(m_handle);
    m_handle = -1;
}
