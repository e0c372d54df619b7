#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <chrono>

struct Settings;
class QTimer;

/// When the vault locks by itself: after `autoLockMinutes` without keyboard, mouse or touch input, and, with
/// `lockOnSleep`, when the computer prepares for sleep, the screen saver locks the screen or the login session is
/// locked (the desktop's D-Bus signals). It only asks for the lock; the vault controller carries it out.
class AutoLock : public QObject {
    Q_OBJECT
public:
    /// `minute` is one minute of the idle timer; tests shorten it.
    explicit AutoLock(const Settings& settings, std::chrono::milliseconds minute = std::chrono::minutes(1),
                      QObject* parent = nullptr);
    ~AutoLock() override;

    /// Idle tracking on the whole application and the D-Bus hooks; a bus that is not connected is skipped.
    void install();
    /// Arms the idle timer while the vault is unlocked and the setting asks for one; stops it otherwise.
    void restart(bool vaultUnlocked);
    void stop();
    const QTimer* timer() const { return m_timer; }

public Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onScreenLockChanged(bool active);
    void onSessionLock();

Q_SIGNALS:
    void lockRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const Settings& m_settings;
    std::chrono::milliseconds m_minute;
    QTimer* m_timer = nullptr;
    QElapsedTimer m_idleClock;
    bool m_installed = false;
};
