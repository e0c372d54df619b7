#pragma once

/// File name of the browser's own web engine helper program, which sits beside the executable.
inline constexpr char kEngineHelperName[] = "ruvo-engine-helper";

/// Makes this process non-dumpable and disables core files, so other processes of the same user can neither attach
/// to it nor read its memory or environment, and no core dump holds its secrets. Failures are ignored.
void hardenThisProcess();

/// Hardens this process (hardenThisProcess) and has the web engine start its helper processes (zygotes, renderers,
/// utility processes) from the browser's own helper program, which hardens each of them the same way before any
/// engine code runs: they hold page contents and filled-in passwords. Call before the application object exists.
/// When the helper is missing the engine's own one runs, unhardened, and a line on standard error says so.
void applyProcessHardening();

/// Takes the helper's path out of the environment once the engine has started (it reads the path once, then), so
/// that other programs this process starts do not inherit it: another Qt WebEngine program would run the browser's
/// helper in place of its own. Does nothing unless applyProcessHardening set the path.
void forgetEngineHelperPath();

/// Moves data left by older storage layouts into place; the first call of main.
void migrateLegacyStorage();
