#pragma once

/// Makes the process non-dumpable and disables core files, so other processes of the same user cannot attach to
/// it and no core dump holds its secrets. Failures are ignored.
void applyProcessHardening();

/// Moves data left by older storage layouts into place; the first call of main.
void migrateLegacyStorage();
