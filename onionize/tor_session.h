#pragma once

// The Tor an Onionize process browses through: started from the verified bundle, reused when the verified Tor of
// another Onionize process already holds the port, or refused; started again on request; stopped at the end.

#include <QString>

#include <memory>

class QProcess;

/// Why an Onionize start was refused, so that the message can name the cause.
enum class TorRefusal {
    None,
    Integrity,   ///< the bundle failed its check
    PortHeld,    ///< another program holds 127.0.0.1:9250, or its owner cannot be seen
    StartFailed, ///< the verified Tor could not be started
};

class TorSession {
public:
    TorSession();
    ~TorSession();
    TorSession(const TorSession&) = delete;
    TorSession& operator=(const TorSession&) = delete;

    /// The start sequence: verify the bundle, look at the SOCKS port, then start the verified Tor, reuse it, or
    /// refuse. True when a verified Tor now holds the port; else `refusal` holds the reason. A session whose Tor
    /// went away may start again: the whole sequence runs anew.
    [[nodiscard]] bool start(QString& refusal);
    TorRefusal refusalKind() const { return m_refusal; }
    /// The PID of the Tor in use, started or reused; 0 without one.
    qint64 torPid() const { return m_torPid; }
    /// The Tor process when this process started it, else null.
    QProcess* ownedProcess() const { return m_process.get(); }
    /// Stops the Tor this process started (its whole process group, 2000 ms at most) and removes its data folder.
    /// A reused Tor belongs to the process that started it and is left alone.
    void stop();

private:
    std::unique_ptr<QProcess> m_process;
    qint64 m_torPid = 0;
    TorRefusal m_refusal = TorRefusal::None;
};

/// Removes the Tor data folder of a Tor that is gone (after the browser was killed, for example). A folder whose
/// Tor still runs, or one that a starting Tor is about to use, stays.
void removeStaleTorData();
