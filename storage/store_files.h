#pragma once

#include <QString>

/// Moves a store file that cannot be read or opened aside to the next free "<path>.unreadable.bak[.N]", where it is
/// kept for the user, and says why on standard error: `readFailure` is the reason the read gave, or empty for a sealed
/// file that was read but does not open under the vault's key. The backup's name, or empty when the file could not be
/// moved; the caller then leaves it where it is and writes nothing over it.
QString moveAsideUnreadable(const QString& path, const QString& readFailure);
