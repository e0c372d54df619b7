/*
 * Turns user idleness and desktop lock events into lockRequested signals for the vault. A
 * single-shot timer fires the signal; restart arms it only while the vault is unlocked and
 * autoLockMinutes is positive. An application-wide event filter restarts the timer on input, at
 * most once a second. install must be called to add that filter and the D-Bus subscriptions to
 * logind's sleep and session-lock signals and to screen-saver ActiveChanged signals, which ask for
 * a lock only when lockOnSleep is set. Settings are read through a reference at each use, so a
 * changed value applies at the next restart or signal.
 */
#include "vault_ui/auto_lock.h"

#include "storage/settings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QTimer>

namespace {
// A stream of mouse moves restarts the countdown at most once in this time.
constexpr qint64 kInputThrottleMs = 1000;
} // namespace

// m_settings is only a reference, so the Settings object must outlive this one.
AutoLock::AutoLock(const Settings& settings, std::chrono::milliseconds minute, QObject* parent)
    : QObject(parent), m_settings(settings), m_minute(minute), m_timer(new QTimer(this)) {
    m_timer->setObjectName(QStringLiteral("autoLockTimer"));
    m_timer->setSingleShot(true);
    // A coarse timer may fire minutes late on an interval of hours.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &AutoLock::lockRequested);
}

AutoLock::~AutoLock() {
    // The filter is removed only when install added it.
    if (m_installed)
        qApp->removeEventFilter(this);
}

void AutoLock::install() {
    // The flag turns repeated calls into no-ops, so the filter and the D-Bus connections are added
    // once.
    if (m_installed)
        return;
    m_installed = true;
    qApp->installEventFilter(this);

    const QString login1 = QStringLiteral("org.freedesktop.login1");
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        system.connect(login1, QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(onPrepareForSleep(bool)));
        // An empty path subscribes to Lock from every session object, not only this process's
        // session.
        system.connect(login1, QString(), QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"),
                       this, SLOT(onSessionLock()));
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        const QString activeChanged = QStringLiteral("ActiveChanged");
        const QString freedesktop = QStringLiteral("org.freedesktop.ScreenSaver");
        // The same signal is subscribed on the paths and interfaces that different screen savers
        // use, and an empty service matches any sender.
        session.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"), freedesktop, activeChanged, this,
                        SLOT(onScreenLockChanged(bool)));
        session.connect(QString(), QStringLiteral("/ScreenSaver"), freedesktop, activeChanged, this,
                        SLOT(onScreenLockChanged(bool)));
        session.connect(QString(), QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                        activeChanged, this, SLOT(onScreenLockChanged(bool)));
    }
}

void AutoLock::restart(bool vaultUnlocked) {
    if (!vaultUnlocked || m_settings.autoLockMinutes <= 0) {
        m_timer->stop();
        return;
    }
    // The interval is minutes times m_minute: 15 minutes at the default one-minute unit gives
    // 900000 ms. The int cast bounds it at 2^31 ms, about 24.8 days.
    m_timer->setInterval(int(m_settings.autoLockMinutes * m_minute.count()));
    m_timer->start();
    // Resetting the clock here means input in the next second does not restart the timer again.
    m_idleClock.restart();
}

void AutoLock::stop() {
    m_timer->stop();
}

void AutoLock::onPrepareForSleep(bool start) {
    if (start && m_settings.lockOnSleep)
        Q_EMIT lockRequested();
}

void AutoLock::onScreenLockChanged(bool active) {
    if (active && m_settings.lockOnSleep)
        Q_EMIT lockRequested();
}

void AutoLock::onSessionLock() {
    if (m_settings.lockOnSleep)
        Q_EMIT lockRequested();
}

bool AutoLock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        // Input restarts only a running countdown, so it never arms a stopped timer. After each
        // restart, further input is ignored until more than 1000 ms have passed; start reuses the
        // interval set by restart.
        if (m_timer->isActive() && (!m_idleClock.isValid() || m_idleClock.elapsed() > kInputThrottleMs)) {
            m_idleClock.restart();
            m_timer->start();
        }
        break;
    default:
        break;
    }
    // The base filter returns false, so every event still reaches its receiver.
    return QObject::eventFilter(watched, event);
}
