#pragma once

#include <QtGlobal>

/// True when the process at the other end of the connected local socket `descriptor` runs as the same user as this
/// one (the credentials it connected or listened with). False when they differ or cannot be read.
bool peerIsSameUser(qintptr descriptor);
