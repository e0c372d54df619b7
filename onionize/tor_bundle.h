#pragma once

// The Tor bundle folder next to the executable and its check against the digests built into the program. Tor is
// never started or reused unless every file matches and the folder holds no file the program does not know.

#include "onionize/sealed_copy.h"

#include <QString>
#include <QStringList>

#include <memory>

/// File name of the Tor program inside the bundle folder.
inline constexpr char kTorProgramName[] = "tor";

enum class TorBundleStatus { Passed, NotFound, Failed };

/// The files Tor is started with, each read once into a sealed copy whose digest the check compared.
struct SealedTorFiles {
    SealedCopy program;
    SealedCopy geoip;  ///< invalid when the bundle has no "data/geoip"
    SealedCopy geoip6; ///< invalid when the bundle has no "data/geoip6"
};

/// The result of one bundle check.
struct TorBundleCheck {
    TorBundleStatus status = TorBundleStatus::NotFound;
    QString bundlePath; ///< canonical bundle folder; empty when not found
    QString torExe;     ///< bundlePath + "/tor"; empty when not found
    QStringList problems;
    /// Only from verifyTorBundleForStart, and only when the check passed: the very bytes that were checked.
    std::shared_ptr<const SealedTorFiles> sealed;
};

/// The canonical bundle folder: "RUVO_TOR_DIR" when set, else "tor" next to the executable or in its parent
/// folder. Empty on failure, with the reason in `reason` when given.
QString locateTorBundle(QString* reason = nullptr);
/// A fresh walk of the bundle with fresh digests; every file-system condition ends up as a problem line. A link
/// anywhere below the bundle folder, and a file whose size differs from the manifest, are refused unread.
TorBundleCheck verifyTorBundle();
/// The same check for starting Tor: the program and the GeoIP files are each read once into sealed copies, and
/// their digests are those of the copies, which are what Tor is then started from.
TorBundleCheck verifyTorBundleForStart();
/// The report every caller shows or prints: one line when passed, else a first line and at most eight problems.
QString integrityReport(const TorBundleCheck& check);
/// The built-in description of the bundle, trimmed; empty when the build had no bundle.
QString bakedBundleInfo();
/// The private folder Tor keeps its state in (runtimeFolder + "/tor-data"), made on the way; empty when there is
/// no runtime folder.
QString torDataDir();
/// The same folder's path, without making it or the runtime folder (runtimeFolderPath + "/tor-data").
QString torDataPath();
/// SHA-256 of the whole file as 64 lower-case hexadecimal characters; empty when it cannot be opened or read.
QString sha256HexOfFile(const QString& path);

/// Number of files in the built-in manifest.
int torManifestSize();
/// The expected digest of a manifest path, or an empty string when the manifest has no such entry.
QString expectedTorDigest(const QString& relativePath);
/// The expected size of a manifest path in bytes, or -1 when the manifest has no such entry.
qint64 expectedTorSize(const QString& relativePath);
