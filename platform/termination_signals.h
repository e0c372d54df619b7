#pragma once

#include <QObject>

class QSocketNotifier;

/// SIGTERM, SIGINT and SIGHUP as events of the event loop, so that the browser ends the normal way: windows closed,
/// settings saved, the Tor it started stopped and its data folder removed. The handler only writes the signal's
/// number into a pipe; everything else runs on the GUI thread. One instance at a time; the destructor restores the
/// default handling.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    /// The first signal that arrived and was not delivered yet, or 0; read without waiting for the event loop (for
    /// the time before it runs).
    int takePending();

Q_SIGNALS:
    void received(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
};
