#pragma once

// What main needs from Onionize: the two console modes, and the start and stop of the verified Tor around an
// Onionize window.

#include <QString>

class QProcess;

/// "--verify-tor": prints the bundle report and the port state; the process exit code.
int runVerifyTor(int argc, char* argv[]);
/// "--tor-circuit HOST": prints the circuit that carries traffic to the host; the process exit code.
int circuitCli(int argc, char* argv[], const QString& host);

/// The start sequence of an Onionize window, run before the window exists: verify the bundle, look at the SOCKS
/// port, then start the verified Tor, reuse it, or refuse. Returns the Tor process when this process started it
/// (the caller owns it), else null. `refusal` is filled when the window must not open.
QProcess* runOnionizeStart(QString& refusal);
/// After the event loop: stops the Tor this process started and removes its data folder.
void stopOwnedTor(QProcess* tor);
