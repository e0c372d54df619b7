#pragma once

// The watch over the Tor an Onionize window sends its traffic through, for the window's whole life: the Tor process,
// and the listener it holds on 127.0.0.1:9250. The moment the process ends or the port's listeners change, the
// guarded request filters refuse everything, so nothing reaches whatever listens on the port then. It fails closed:
// until a verified Tor is watched, and after it went away, nothing passes.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QSocketNotifier;
class UrlInterceptor;

class TorWatch : public QObject {
    Q_OBJECT
public:
    explicit TorWatch(QObject* parent = nullptr);
    ~TorWatch() override;

    /// Puts a request filter under the watch: from now on it refuses every request while no Tor is held.
    void guard(UrlInterceptor* interceptor);
    /// Starts watching the Tor with this PID, in place of any earlier one: it must be the verified Tor of the bundle,
    /// run by this user, and the only listener on the SOCKS port. Checked at once; false when it is not.
    bool watch(qint64 torPid);
    /// True while the watched Tor runs and alone holds the listener it held when the watch began.
    bool holding() const { return m_holding; }
    /// Why the watch let go; empty while holding.
    const QString& reason() const { return m_reason; }
    /// Reads the process and the port table again now (the timer does so every second). False once let go.
    bool checkNow();
    /// Whether a connection to the port may be opened now: Tor still holds its listener. Reads Tor's descriptors
    /// each time, and has the full check run on the next turn of the event loop when they are gone.
    bool admits();

Q_SIGNALS:
    /// A Tor is held (true), or the held one went away (false). The guarded filters have switched before this fires;
    /// the status line, the exit probe and the route panel follow it.
    void holdingChanged(bool holding);

private:
    void letGo(const QString& reason);
    void closeHandle();

    QList<QPointer<UrlInterceptor>> m_guarded;
    QTimer m_timer;
    QSocketNotifier* m_endNotifier = nullptr;
    int m_handle = -1;
    qint64 m_pid = 0;
    QList<quint64> m_listeners; ///< socket inodes of Tor's listeners on the port
    QList<int> m_descriptors;   ///< Tor's descriptor of each
    bool m_holding = false;
    bool m_checkQueued = false;
    QString m_reason;
};
