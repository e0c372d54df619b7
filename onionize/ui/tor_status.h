#pragma once

#include "onionize/tor_control_types.h"
#include "onionize/tor_exit_probe.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QLabel;
class QNetworkAccessManager;
class QWebEngineView;
class TorGate;
class TorWatch;

/// What an Onionize window knows about its way out: the exit probe through Tor with its retries, the status line
/// that reports it, and the circuit read from Tor's control port. Nothing is sent while the window's watch holds no
/// verified Tor; a probe asked for meanwhile runs once it holds one again.
class TorStatus : public QObject {
    Q_OBJECT
public:
    /// `label` is the window's status line; `currentView` answers the view of the current tab, or null.
    TorStatus(QLabel* label, TorWatch* watch, std::function<QWebEngineView*()> currentView, QWidget* window);

    /// Starts the exit probe unless one is under way.
    void startProbe();
    /// Reads the circuit of the current tab's site unless a read is under way.
    void readCircuit();
    /// Closes the circuit (with its conflux legs) that serves the current tab's site, reloads the tab so that it
    /// goes over a new one, then reads the new circuit.
    void newRouteForSite();
    /// Loads the exit-check service's start page in the current tab.
    void openCheckPage();
    /// A failed load in this view checks the connection again.
    void watchView(QWebEngineView* view);
    void retranslate();

    bool probing() const { return m_probing; }
    bool readingCircuit() const { return m_reading; }
    const TorExitInfo& lastExit() const { return m_lastExit; }
    const TorControl::Circuit& lastCircuit() const { return m_lastCircuit; }
    /// The host the last circuit was read for.
    const QString& circuitHost() const { return m_circuitHost; }
    /// The host of the current tab when it shows a web page, else empty.
    QString currentHost() const;

Q_SIGNALS:
    void exitChecked(const TorExitInfo& info);
    void circuitReading();
    void circuitRead(const TorControl::Circuit& circuit);

private:
    void runProbe();
    void onProbeResult(const TorExitInfo& info);
    void fetchCircuit(std::function<void(const TorControl::Circuit&)> then);
    void showStatus(const char* key, const QString& argument = QString());
    void onHoldingChanged(bool holding);
    void reloadAndRead();

    QLabel* m_label;
    TorWatch* m_watch;
    std::function<QWebEngineView*()> m_currentView;
    TorGate* m_gate = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    QTimer m_retry;
    bool m_probing = false;
    bool m_sent = false;
    int m_probeFailures = 0;
    TorExitInfo m_lastExit;
    bool m_reading = false;
    TorControl::Circuit m_lastCircuit;
    QString m_circuitHost;
    const char* m_statusKey = nullptr;
    QString m_statusArgument;
};
