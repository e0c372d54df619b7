/*
 * Finds the Tor bundle folder and checks it against the manifest built into the program. Every
 * listed file must be present, must not be a link and must match its digest, and no unlisted file
 * may sit outside docs/ and debug/. locateTorBundle picks the folder, checkBundle walks the
 * manifest and then the folder tree, and each fault adds one problem line; integrityReport turns
 * the result into text. For a start, the program and the two GeoIP files are read into sealed
 * copies during the check, and those copies are handed back only when the whole check passed. The
 * other helpers answer manifest lookups and name Tor's state folder.
 */
#include "onionize/tor_bundle.h"

#include "onionize/onionize_os.h"
#include "onionize/tor_manifest.h"
#include "platform/data_locations.h"
#include "platform/file_ops.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <openssl/evp.h>

#include <memory>

namespace {

// At most this many problem lines are listed in the report, and the rest are summed up in a single
// line.
constexpr int kReportedProblems = 8;

QString fromLocalEnv(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

// Lets callers pass null when they do not want the reason.
void setReason(QString* reason, const QString& text) {
    if (reason)
        *reason = text;
}

} // namespace

// The manifest ends with an entry whose path is null, so counting stops there; an empty manifest
// gives 0.
int torManifestSize() {
    int n = 0;
    while (kTorManifest[n].path)
        ++n;
    return n;
}

namespace {

// A linear search by exact, case-sensitive path that returns null for an unlisted path, which the
// two lookups below turn into an empty digest and -1.
const TorManifestEntry* manifestEntry(const QString& relativePath) {
    for (const TorManifestEntry* e = kTorManifest; e->path; ++e) {
        if (relativePath == QLatin1String(e->path))
            return e;
    }
    return nullptr;
}

} // namespace

QString expectedTorDigest(const QString& relativePath) {
    const TorManifestEntry* e = manifestEntry(relativePath);
    return e ? QString::fromLatin1(e->digest) : QString();
}

qint64 expectedTorSize(const QString& relativePath) {
    const TorManifestEntry* e = manifestEntry(relativePath);
    return e ? e->size : -1;
}

// Reads the file in 64 KiB chunks, so a large file is never held in memory whole. Any failure to
// open, read or hash returns an empty string rather than a partial digest.
QString sha256HexOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    // The unique_ptr's deleter frees the context on every return path.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // A zero-byte read is the end of the file, so an empty file still gets a digest of no
        // input.
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buffer.constData(), static_cast<size_t>(n)) != 1)
            return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    // toHex gives two lower-case hex characters per byte, so SHA-256's 32 bytes become 64
    // characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex());
}

QString locateTorBundle(QString* reason) {
    // An override must be an absolute, existing folder, and it is accepted without looking for the
    // tor program in it. It is returned in canonical form, so links in the path are resolved.
    const QString override = fromLocalEnv("RUVO_TOR_DIR");
    if (!override.isEmpty()) {
        if (QDir::isRelativePath(override)) {
            setReason(reason, QStringLiteral("RUVO_TOR_DIR must be an absolute path (got \"%1\")").arg(override));
            return {};
        }
        const QFileInfo info(override);
        if (!info.isDir()) {
            setReason(reason, QStringLiteral("RUVO_TOR_DIR does not exist: %1").arg(override));
            return {};
        }
        return info.canonicalFilePath();
    }

    const QString exe = ownExecutablePath();
    if (exe.isEmpty()) {
        setReason(reason, QStringLiteral("cannot resolve the executable path"));
        return {};
    }
    // Canonical paths make the "../tor" candidate resolve to the real parent folder.
    const QString exeFolder = QFileInfo(QFileInfo(exe).absolutePath()).canonicalFilePath();
    const QString program = QLatin1String(kTorProgramName);
    // The folder next to the executable is tried before the one in its parent, and the first that
    // holds a file named after the Tor program wins.
    for (const QString& candidate : {exeFolder + QStringLiteral("/tor"), exeFolder + QStringLiteral("/../tor")}) {
        if (QFileInfo(candidate + u'/' + program).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    }
    setReason(reason, QStringLiteral("no tor/ bundle next to %1 (set RUVO_TOR_DIR)").arg(exeFolder));
    return {};
}

namespace {

// Which sealed copy, if any, a manifest path is read into when Tor is to be started from the check.
SealedCopy* sealedSlot(SealedTorFiles& files, const QString& relative) {
    if (relative == QLatin1String(kTorProgramName))
        return &files.program;
    if (relative == QLatin1String("data/geoip"))
        return &files.geoip;
    if (relative == QLatin1String("data/geoip6"))
        return &files.geoip6;
    return nullptr;
}

// With sealForStart, the three files Tor starts with are read into sealed copies, and the digests
// of those copies are the ones compared. Every other manifest file is only hashed.
TorBundleCheck checkBundle(bool sealForStart) {
    TorBundleCheck check;
    QString reason;
    const QString bundle = locateTorBundle(&reason);
    // status keeps its NotFound default here, and the reason becomes the only problem line.
    if (bundle.isEmpty()) {
        check.problems.append(reason);
        return check;
    }
    check.bundlePath = bundle;
    check.torExe = bundle + u'/' + QLatin1String(kTorProgramName);

    auto sealed = std::make_shared<SealedTorFiles>();
    QSet<QString> expected;
    // expected collects every manifest path, so the folder walk below can tell listed files from
    // extra ones.
    for (const TorManifestEntry* e = kTorManifest; e->path; ++e) {
        const QString relative = QString::fromUtf8(e->path);
        expected.insert(relative);
        BundleFileState state = BundleFileState::Missing;
        QString digest;
        SealedCopy* slot = sealForStart ? sealedSlot(*sealed, relative) : nullptr;
        if (slot) {
            // The program's copy is named after the bundle's tor, so that its image names it while it runs.
            *slot = SealedCopy::read(bundle, relative, e->size,
                                     relative == QLatin1String(kTorProgramName) ? check.torExe
                                                                                : QStringLiteral("ruvo-") + relative,
                                     slot == &sealed->program, state);
            digest = slot->digest();
        } else {
            digest = hashBundleFile(bundle, relative, e->size, state);
        }
        switch (state) {
        case BundleFileState::Link:
            check.problems.append(QStringLiteral("symlink not allowed: %1").arg(relative));
            break;
        case BundleFileState::Missing:
            check.problems.append(QStringLiteral("missing: %1").arg(relative));
            break;
        case BundleFileState::Regular:
        case BundleFileState::Unreadable:
            // A file of another size is never read, and an unreadable one gives no digest: both count as changed.
            if (digest.isEmpty() || digest != QLatin1String(e->digest))
                check.problems.append(QStringLiteral("changed: %1").arg(relative));
            break;
        }
    }

    // Hidden and special files count too; links to folders are neither entered nor listed, and links to files are
    // files (a dangling link is listed as a system entry).
    QDirIterator walk(bundle, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        // Drops the bundle prefix and its separator and turns backslashes into slashes, so paths
        // compare in the manifest's form; for example "<bundle>/data/geoip" becomes "data/geoip".
        QString relative = path.mid(bundle.size() + 1);
        relative.replace(u'\\', u'/');
        // Files under docs/ and debug/ are allowed without being listed. Manifest files were
        // already judged above, so they are skipped here.
        if (relative.startsWith(QLatin1String("docs/")) || relative.startsWith(QLatin1String("debug/")) ||
            expected.contains(relative))
            continue;
        check.problems.append(QStringLiteral("unexpected file: %1").arg(relative));
    }

    // A single problem of any kind fails the whole check.
    check.status = check.problems.isEmpty() ? TorBundleStatus::Passed : TorBundleStatus::Failed;
    // When the check fails, the sealed copies are dropped with the local shared pointer, so a
    // failed check never hands out copies.
    if (sealForStart && check.status == TorBundleStatus::Passed)
        check.sealed = std::move(sealed);
    return check;
}

} // namespace

TorBundleCheck verifyTorBundle() {
    return checkBundle(false);
}

TorBundleCheck verifyTorBundleForStart() {
    return checkBundle(true);
}

// A pass gives one line with the manifest size and the folder. Otherwise there is a heading line,
// up to kReportedProblems bullets and then a count of the rest; for example, 11 problems give 8
// bullets and "… and 3 more".
QString integrityReport(const TorBundleCheck& check) {
    if (check.status == TorBundleStatus::Passed)
        return QStringLiteral("Tor integrity check passed (%1 files, %2)")
            .arg(QString::number(torManifestSize()), check.bundlePath);

    QStringList lines;
    lines.append(check.status == TorBundleStatus::NotFound
                     ? QStringLiteral("Tor bundle not found.")
                     : QStringLiteral("Tor integrity check failed for %1:").arg(check.bundlePath));
    const QString bullet = QStringLiteral("  \u2022 ");
    for (qsizetype i = 0; i < check.problems.size() && i < kReportedProblems; ++i)
        lines.append(bullet + check.problems[i]);
    if (check.problems.size() > kReportedProblems)
        lines.append(bullet + QStringLiteral("\u2026 and %1 more").arg(check.problems.size() - kReportedProblems));
    return lines.join(u'\n');
}

QString bakedBundleInfo() {
    return QString::fromUtf8(kTorBundleInfo).trimmed();
}

// The folder path is returned whether or not makePrivateFolder succeeded; only a missing runtime
// folder gives an empty string.
QString torDataDir() {
    const QString runtime = runtimeFolder();
    if (runtime.isEmpty())
        return {};
    const QString folder = runtime + QStringLiteral("/tor-data");
    (void)makePrivateFolder(folder);
    return folder;
}

// Only builds the path: nothing is created on disk.
QString torDataPath() {
    return runtimeFolderPath() + QStringLiteral("/tor-data");
}
