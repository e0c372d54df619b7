#pragma once

// Who listens on the local SOCKS port: nobody, the verified Tor of the bundle, or something else. Only the very
// Tor program that passed the bundle check, recognised by its path and by the digest of its running image, counts.

#include "onionize/onionize_os.h"
#include "onionize/tor_bundle.h"

#include <QString>

#include <cstdint>

/// The SOCKS port of the Tor started from the bundle, on 127.0.0.1 (9250, not Tor's usual 9050).
inline constexpr quint16 TorSocksPort = 9250;

/// Port states answered by checkSocksPort.
enum TorPortState : int { TorPortFree = 0, TorPortVerified = 1, TorPortForeign = 2 };

/// True when the process runs the bundle's Tor program: its running image hashes to the manifest digest of "tor".
bool isVerifiedTorProcess(std::int64_t pid);

/// 0 free, 1 held by the verified Tor of `check`, 2 held by anything else or by an owner that cannot be seen; for 2
/// `reason` receives the explanation.
int checkSocksPort(const TorBundleCheck& check, QString* reason = nullptr);
