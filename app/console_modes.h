#pragma once

// The console modes of the executable: they print and exit without a window. None of them needs a display, and
// none leaves a file behind: no settings file, no runtime or Tor data folder, no download folder.

#include "app/run_mode.h"

#include <QString>

/// Runs the console mode the command line asked for (options.console is not None); the process exit code.
int runConsoleMode(const RunOptions& options, int argc, char* argv[]);

/// The text of "--help" in the current UI language: the synopsis of the manual page, one line for each option,
/// and where to read more.
QString helpText();
