#pragma once

// The pure decisions of process start: which run mode the command line asks for, and the command line handed to
// the web engine. Kept apart from main so that both can be tested without starting a process or an engine.

#include <QByteArray>
#include <QString>

struct Settings;

/// What the command line asks for. `anon` and `tor` only ever become true while scanning; a console mode ends the
/// scan at the first console option.
struct RunOptions {
    enum class Console { None, Version, VerifyTor, TorCircuit };

    bool anon = false;
    bool tor = false;
    Console console = Console::None;
    /// The argument after "--tor-circuit", decoded from the local 8-bit encoding; empty when there is none.
    QString circuitHost;
};

/// Scans argv[1..argc-1]. Each argument must equal an option exactly (same bytes, same length); anything else is
/// left to the toolkit. The argument after "--tor-circuit" is its host even when it looks like an option.
RunOptions scanCommandLine(int argc, char* argv[]);

/// The engine flag line: our flags first, then a previous non-empty QTWEBENGINE_CHROMIUM_FLAGS value.
QByteArray buildEngineFlags(const Settings& settings, bool tor, bool underWine, const QByteArray& previous);

/// Registers the internal scheme "ruvo" (host syntax, secure), and the scheme extension pages are served under,
/// with the engine; before the application exists.
void registerRuvoScheme();

/// True when the process runs under Wine. There is no Wine on Linux builds, so this is always false here.
bool runningUnderWine();
