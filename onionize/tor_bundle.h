#pragma once

// The Tor bundle folder next to the executable and its check against the digests built into the program. Tor is
// never started or reused unless every file matches and the folder holds no file the program does not know.

#include <QString>
#include <QStringList>

/// File name of the Tor program inside the bundle folder.
inline constexpr char kTorProgramName[] = "tor";

enum class TorBundleStatus { Passed, NotFound, Failed };

/// The result of one bundle check.
struct TorBundleCheck {
    TorBundleStatus status = TorBundleStatus::NotFound;
    QString bundlePath; ///< canonical bundle folder; empty when not found
    QString torExe;     ///< bundlePath + "/tor"; empty when not found
    QStringList problems;
};

/// The canonical bundle folder: "RUVO_TOR_DIR" when set, else "tor" next to the executable or in its parent
/// folder. Empty on failure, with the reason in `reason` when given.
QString locateTorBundle(QString* reason = nullptr);
/// A fresh walk of the bundle with fresh digests; every file-system condition ends up as a problem line.
TorBundleCheck verifyTorBundle();
/// The report every caller shows or prints: one line when passed, else a first line and at most eight problems.
QString integrityReport(const TorBundleCheck& check);
/// The built-in description of the bundle, trimmed; empty when the build had no bundle.
QString bakedBundleInfo();
/// The private folder Tor keeps its state in (runtimeFolder + "/tor-data"), made on the way; empty when there is
/// no runtime folder.
QString torDataDir();
/// SHA-256 of the whole file as 64 lower-case hexadecimal characters; empty when it cannot be opened or read.
QString sha256HexOfFile(const QString& path);

/// Number of files in the built-in manifest.
int torManifestSize();
/// The expected digest of a manifest path, or an empty string when the manifest has no such entry.
QString expectedTorDigest(const QString& relativePath);
