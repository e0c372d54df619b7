#pragma once

// The pure decisions of process start: which run mode the command line asks for, and the command line handed to
// the web engine. Kept apart from main so that both can be tested without starting a process or an engine.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct Settings;

/// What the command line asks for. `anon` and `tor` only ever become true while scanning; a console mode ends the
/// scan at the first console option.
struct RunOptions {
    enum class Console { None, Version, Help, VerifyTor, TorCircuit, MakeDefault };

    bool anon = false;
    bool tor = false;
    Console console = Console::None;
    /// The argument after "--tor-circuit", decoded from the local 8-bit encoding; empty when there is none.
    QString circuitHost;

    /// Only a normal window takes addresses from other programs, and only a normal start hands its addresses to
    /// a running window: what a private or Onionize window shows never crosses to or from another process.
    bool acceptsOutsideAddresses() const { return !anon && !tor; }
};

/// Scans argv[1..argc-1]. Each argument must equal an option exactly (same bytes, same length); anything else is
/// left to the toolkit. The argument after "--tor-circuit" is its host even when it looks like an option.
RunOptions scanCommandLine(int argc, char* argv[]);

/// The addresses to open: every non-empty argument after the program name that does not start with "-". Takes the
/// application's arguments, from which the toolkit has already removed its own options and their values.
QStringList commandLineAddresses(const QStringList& applicationArguments);

/// The engine flag line: our flags first, then a previous non-empty QTWEBENGINE_CHROMIUM_FLAGS value.
QByteArray buildEngineFlags(const Settings& settings, bool tor, bool underWine, const QByteArray& previous);

/// Registers the internal scheme "ruvo" (host syntax, secure), and the scheme extension pages are served under,
/// with the engine; before the application exists.
void registerRuvoScheme();

/// True when the process runs under Wine. There is no Wine on Linux builds, so this is always false here.
bool runningUnderWine();
