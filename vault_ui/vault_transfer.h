#pragma once

#include <QByteArray>

/// True when the bytes can be a vault file: a known magic, the minimum size of its version and, for version 2, key
/// derivation parameters the store accepts. Whether the password fits is only known at the unlock.
bool looksLikeVaultFile(const QByteArray& bytes);
