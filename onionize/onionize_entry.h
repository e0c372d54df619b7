#pragma once

// The two console modes of Onionize, which print and exit without a window.

#include <QString>

/// "--verify-tor": prints the bundle report and the port state; the process exit code.
int runVerifyTor(int argc, char* argv[]);
/// "--tor-circuit HOST": prints the circuit that carries traffic to the host; the process exit code.
int circuitCli(int argc, char* argv[], const QString& host);
