// The bundle check against the baked digests, on copies of the built bundle reached through RUVO_TOR_DIR.

#include "onionize/tor_bundle.h"
#include "onionize/tor_manifest.h"
#include "onionize_test_util.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/stat.h>

using namespace onionize_test;

namespace {

// Tests the Tor bundle check: a baked manifest of sorted paths with SHA-256 digests,
// verifyTorBundle and verifyTorBundleForStart comparing the folder named by RUVO_TOR_DIR against
// it, integrityReport turning a check into text, and the CMake script that generates the manifest.
// Most tests copy the built bundle into a temporary folder, change it, point RUVO_TOR_DIR at it,
// and compare the problem list, status and canonical paths. init and cleanup unset RUVO_TOR_DIR
// around every test, so none inherits another's folder. problemsText joins the problems with
// newlines, so a mismatch prints as readable text.
QString problemsText(const TorBundleCheck& check) {
    return check.problems.join(u'\n');
}

} // namespace

class TstTorBundle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { qunsetenv("RUVO_TOR_DIR"); }
    // Cleanup still runs after a failed QVERIFY returns early, so a failing test cannot leave its
    // folder set.
    void cleanup() { qunsetenv("RUVO_TOR_DIR"); }

    // The manifest is an array ended by a null path. Its paths must be in strictly increasing
    // strcmp order, and the tor entry has a 64-hex-digit digest. Lookups are case-sensitive, so
    // "TOR" finds nothing.
    void manifestIsSortedAndNamesTor() {
        REQUIRE_BUILT_BUNDLE();
        QVERIFY(torManifestSize() > 0);
        // Starting at 1 compares each entry with the one before it. Strict less-than also rejects
        // duplicate paths.
        for (int i = 1; kTorManifest[i].path; ++i)
            QVERIFY2(std::strcmp(kTorManifest[i - 1].path, kTorManifest[i].path) < 0, kTorManifest[i].path);
        QCOMPARE(expectedTorDigest(QStringLiteral("tor")).size(), 64);
        QCOMPARE(expectedTorDigest(QStringLiteral("TOR")), QString());
    }

    // bakedBundleInfo must equal the trimmed text of the bundle's .ruvo-bundle file: three lines
    // with no trailing newline, the second a package digest and the third 40 upper-case hex
    // digits.
    void bakedInfoIsTheBundleDescription() {
        REQUIRE_BUILT_BUNDLE();
        const QString info = bakedBundleInfo();
        QVERIFY(!info.endsWith(u'\n'));
        const QStringList lines = info.split(u'\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[1].startsWith(QLatin1String("deb sha256 ")));
        QVERIFY(QRegularExpression(QStringLiteral("^signature verified: [0-9A-F]{40}$")).match(lines[2]).hasMatch());
        QFile description(builtBundle() + QStringLiteral("/.ruvo-bundle"));
        QVERIFY(description.open(QIODevice::ReadOnly));
        QCOMPARE(info, QString::fromUtf8(description.readAll()).trimmed());
    }

    void sha256OfFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("digest");
        // FIPS 180-2 test vectors.
        // clang-format off
        QTest::newRow("empty") << QByteArray() << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("abc") << QByteArray("abc") << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("million a") << QByteArray(1000000, 'a')
                                   << "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
        // clang-format on
    }
    // Writes the content to a file in a temporary folder and expects its lower-case hex digest.
    void sha256OfFile() {
        QFETCH(QByteArray, content);
        QFETCH(QString, digest);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        QVERIFY(writeFile(path, content));
        QCOMPARE(sha256HexOfFile(path), digest);
    }

    // Paths that cannot be read as a file give an empty string rather than a digest.
    void sha256OfMissingFileIsEmpty() {
        QTemporaryDir dir;
        QCOMPARE(sha256HexOfFile(dir.filePath(QStringLiteral("missing"))), QString());
        QCOMPARE(sha256HexOfFile(dir.path()), QString()); // a folder cannot be read as a file
    }

    // The value must be absolute and must name an existing folder. A file path is reported the
    // same way as an absent folder.
    void locateFailures_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("problem");
        QTest::newRow("relative path") << "tor"
                                       << "RUVO_TOR_DIR must be an absolute path (got \"tor\")";
        QTest::newRow("relative with dots") << "../x/tor"
                                            << "RUVO_TOR_DIR must be an absolute path (got \"../x/tor\")";
        QTest::newRow("absent folder") << "/nonexistent/ruvo-tor"
                                       << "RUVO_TOR_DIR does not exist: /nonexistent/ruvo-tor";
        // /proc/self/status always exists on Linux but is a file, which tests the folder
        // requirement.
        QTest::newRow("a file, not a folder") << "/proc/self/status"
                                              << "RUVO_TOR_DIR does not exist: /proc/self/status";
    }
    // Each of these failures gives NotFound with exactly that one problem and leaves bundlePath
    // and torExe empty. The report is the not-found heading plus one bullet.
    void locateFailures() {
        QFETCH(QString, value);
        QFETCH(QString, problem);
        qputenv("RUVO_TOR_DIR", value.toLocal8Bit());
        const TorBundleCheck check = verifyTorBundle();
        QCOMPARE(check.status, TorBundleStatus::NotFound);
        QCOMPARE(check.problems, QStringList{problem});
        QVERIFY(check.bundlePath.isEmpty());
        QVERIFY(check.torExe.isEmpty());
        QCOMPARE(integrityReport(check), QStringLiteral("Tor bundle not found.\n  \u2022 ") + problem);
    }

    // An existing empty folder is found, so the status is Failed, not NotFound. bundlePath is
    // canonical, torExe is its tor, and every manifest entry is reported missing, in manifest
    // order.
    void emptyFolderMissesEveryFile() {
        QTemporaryDir dir;
        qputenv("RUVO_TOR_DIR", dir.path().toLocal8Bit());
        const TorBundleCheck check = verifyTorBundle();
        QCOMPARE(check.status, TorBundleStatus::Failed);
        QCOMPARE(check.bundlePath, QFileInfo(dir.path()).canonicalFilePath());
        QCOMPARE(check.torExe, check.bundlePath + QStringLiteral("/tor"));
        QStringList expected;
        for (const TorManifestEntry* e = kTorManifest; e->path; ++e)
            expected << QStringLiteral("missing: %1").arg(QLatin1String(e->path));
        QCOMPARE(check.problems, expected);
    }

    // The bundle variants: what is added to, changed in or taken from a complete copy, and the problems expected.
    void bundleVariants_data() {
        // change is a keyword that bundleVariants acts on; problems is the exact list expected, in
        // order.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("complete") << "" << QStringList();
        // Extra files under lower-case docs and debug folders are skipped.
        QTest::newRow("docs and debug files are ignored") << "docs debug" << QStringList();
        QTest::newRow("an empty extra folder is no problem") << "emptydir" << QStringList();
        // The skip is case-sensitive, so the same file under Docs is reported.
        QTest::newRow("Docs in another case is unexpected")
            << "Docs" << QStringList{QStringLiteral("unexpected file: Docs/ChangeLog")};
        // Hidden names get no exemption.
        QTest::newRow("hidden extra file") << "hidden" << QStringList{QStringLiteral("unexpected file: data/.extra")};
        QTest::newRow("tor in upper case is unexpected")
            << "TOR" << QStringList{QStringLiteral("unexpected file: TOR")};
        QTest::newRow("one changed byte") << "flip" << QStringList{QStringLiteral("changed: tor")};
        QTest::newRow("one appended byte") << "append" << QStringList{QStringLiteral("changed: data/geoip6")};
        QTest::newRow("geoip missing") << "nogeoip" << QStringList{QStringLiteral("missing: data/geoip")};
        // A folder or a FIFO in a file's place is reported as missing, not as changed.
        QTest::newRow("geoip replaced by a folder") << "geoipdir" << QStringList{QStringLiteral("missing: data/geoip")};
        QTest::newRow("geoip replaced by a FIFO") << "fifo" << QStringList{QStringLiteral("missing: data/geoip")};
        // A symlink is rejected even when its target holds the correct bytes, and also when it
        // points nowhere.
        QTest::newRow("tor is a symlink to a correct copy")
            << "symlink" << QStringList{QStringLiteral("symlink not allowed: tor")};
        QTest::newRow("tor is a dangling symlink")
            << "dangling" << QStringList{QStringLiteral("symlink not allowed: tor")};
        // A link to a folder outside the bundle is neither followed nor reported.
        QTest::newRow("a link to an outside folder is not entered") << "dirlink" << QStringList();
    }
    // Copies the built bundle into a temporary tor folder, applies one change chosen by keyword,
    // then runs both checks on it.
    void bundleVariants() {
        REQUIRE_BUILT_BUNDLE();
        QFETCH(QString, change);
        QFETCH(QStringList, problems);
        QTemporaryDir dir;
        const QString bundle = dir.filePath(QStringLiteral("tor"));
        QVERIFY(copyBundle(bundle));
        const QString tor = bundle + QStringLiteral("/tor");
        if (change == QLatin1String("docs debug")) {
            QVERIFY(writeFile(bundle + QStringLiteral("/docs/ChangeLog"), "changes"));
            QVERIFY(writeFile(bundle + QStringLiteral("/debug/tor.pdb"), "symbols"));
        } else if (change == QLatin1String("emptydir")) {
            QVERIFY(QDir().mkpath(bundle + QStringLiteral("/extra/empty")));
        } else if (change == QLatin1String("Docs")) {
            QVERIFY(writeFile(bundle + QStringLiteral("/Docs/ChangeLog"), "changes"));
        } else if (change == QLatin1String("hidden")) {
            QVERIFY(writeFile(bundle + QStringLiteral("/data/.extra"), "x"));
        } else if (change == QLatin1String("TOR")) {
            QVERIFY(QFile::copy(tor, bundle + QStringLiteral("/TOR")));
        } else if (change == QLatin1String("flip")) {
            QFile file(tor);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Flips the lowest bit of the middle byte. The seek is repeated because getChar moves
            // past the byte. The size stays the same, so only the digest can reveal the change.
            QVERIFY(file.seek(file.size() / 2));
            char byte = 0;
            QVERIFY(file.getChar(&byte));
            QVERIFY(file.seek(file.size() / 2));
            QVERIFY(file.putChar(static_cast<char>(byte ^ 1)));
        } else if (change == QLatin1String("append")) {
            QFile file(bundle + QStringLiteral("/data/geoip6"));
            // One appended newline changes both the size and the digest of geoip6.
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.putChar('\n'));
        } else if (change == QLatin1String("fifo")) {
            QVERIFY(QFile::remove(bundle + QStringLiteral("/data/geoip")));
            // mkfifo returns 0 once the FIFO exists with mode 0600 at the same path.
            QCOMPARE(::mkfifo(QFile::encodeName(bundle + QStringLiteral("/data/geoip")).constData(), 0600), 0);
        } else if (change == QLatin1String("nogeoip")) {
            QVERIFY(QFile::remove(bundle + QStringLiteral("/data/geoip")));
        } else if (change == QLatin1String("geoipdir")) {
            QVERIFY(QFile::remove(bundle + QStringLiteral("/data/geoip")));
            QVERIFY(QDir().mkpath(bundle + QStringLiteral("/data/geoip")));
        } else if (change == QLatin1String("symlink")) {
            const QString outside = dir.filePath(QStringLiteral("tor-copy"));
            // Moves the real tor out of the bundle and links it back in, so the link target is
            // byte-correct.
            QVERIFY(QFile::rename(tor, outside));
            QVERIFY(QFile::link(outside, tor));
        } else if (change == QLatin1String("dangling")) {
            QVERIFY(QFile::remove(tor));
            // Links to a path that is never created.
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nothing")), tor));
        } else if (change == QLatin1String("dirlink")) {
            // writeFile creates the outside folder along with its file; the link is then placed
            // inside the bundle as linked.
            QVERIFY(writeFile(dir.filePath(QStringLiteral("outside/file")), "x"));
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside")), bundle + QStringLiteral("/linked")));
        }
        qputenv("RUVO_TOR_DIR", bundle.toLocal8Bit());
        const TorBundleCheck check = verifyTorBundle();
        // Compared as joined text so that a failure shows both lists readably.
        QCOMPARE(problemsText(check), problems.join(u'\n'));
        QCOMPARE(check.status, problems.isEmpty() ? TorBundleStatus::Passed : TorBundleStatus::Failed);
        QCOMPARE(check.bundlePath, QFileInfo(bundle).canonicalFilePath());
        QCOMPARE(check.torExe, check.bundlePath + QStringLiteral("/tor"));
        // A passed report gives the manifest size and the canonical bundle path.
        if (problems.isEmpty())
            QCOMPARE(integrityReport(check), QStringLiteral("Tor integrity check passed (%1 files, %2)")
                                                 .arg(QString::number(torManifestSize()), check.bundlePath));

        // The check that Tor is started from reads the same way, and keeps its sealed copies only when it passed.
        const TorBundleCheck forStart = verifyTorBundleForStart();
        QCOMPARE(problemsText(forStart), problems.join(u'\n'));
        // The sealed copies are kept exactly when there are no problems.
        QCOMPARE(forStart.sealed != nullptr, problems.isEmpty());
        if (forStart.sealed) {
            // The sealed copies hold the manifest's bytes for tor and data/geoip6. The program
            // copy is executable, and carriesAllSeals accepts its descriptor.
            QCOMPARE(forStart.sealed->program.digest(), expectedTorDigest(QStringLiteral("tor")));
            QVERIFY(carriesAllSeals(forStart.sealed->program.descriptor()));
            QVERIFY(forStart.sealed->program.executable());
            QCOMPARE(forStart.sealed->geoip6.digest(), expectedTorDigest(QStringLiteral("data/geoip6")));
        }
    }

    // Every call hashes again: a change after one check shows in the next.
    void checksAreNotCached() {
        REQUIRE_BUILT_BUNDLE();
        QTemporaryDir dir;
        QVERIFY(copyBundle(dir.path()));
        qputenv("RUVO_TOR_DIR", dir.path().toLocal8Bit());
        QCOMPARE(verifyTorBundle().status, TorBundleStatus::Passed);
        // Rewrites one file after a passed check, and the next call reports exactly that file as
        // changed.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("data/torrc-defaults")), "SocksPort 9050\n"));
        QCOMPARE(verifyTorBundle().problems, QStringList{QStringLiteral("changed: data/torrc-defaults")});
    }

    // Builds checks by hand with bundlePath /b and problems p1 to pN, so only integrityReport is
    // tested.
    void report_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("problems");
        QTest::addColumn<QString>("expected");
        const QString b = QStringLiteral("  \u2022 ");
        QTest::newRow("failed, one problem")
            << int(TorBundleStatus::Failed) << 1 << "Tor integrity check failed for /b:\n" + b + "p1";
        // Up to eight problems are listed. With more, a final bullet counts the rest: 10 problems
        // show p1 to p8, then "… and 2 more".
        QTest::newRow("failed, exactly eight")
            << int(TorBundleStatus::Failed) << 8
            << "Tor integrity check failed for /b:\n" + b + "p1\n" + b + "p2\n" + b + "p3\n" + b + "p4\n" + b + "p5\n" +
                   b + "p6\n" + b + "p7\n" + b + "p8";
        QTest::newRow("failed, ten: two more")
            << int(TorBundleStatus::Failed) << 10
            << "Tor integrity check failed for /b:\n" + b + "p1\n" + b + "p2\n" + b + "p3\n" + b + "p4\n" + b + "p5\n" +
                   b + "p6\n" + b + "p7\n" + b + "p8\n" + b + "\u2026 and 2 more";
        // The not-found heading does not mention the path.
        QTest::newRow("not found") << int(TorBundleStatus::NotFound) << 1 << "Tor bundle not found.\n" + b + "p1";
    }
    void report() {
        QFETCH(int, status);
        QFETCH(int, problems);
        QFETCH(QString, expected);
        TorBundleCheck check;
        check.status = static_cast<TorBundleStatus>(status);
        check.bundlePath = QStringLiteral("/b");
        for (int i = 1; i <= problems; ++i)
            check.problems << QStringLiteral("p%1").arg(i);
        QCOMPARE(integrityReport(check), expected);
    }

    // An empty folder and four extra files give more problems than the report shows.
    void reportOfARealFolderSaysHowManyMore() {
        QTemporaryDir dir;
        for (const char* name : {"a", "b", "c", "d"})
            QVERIFY(writeFile(dir.filePath(QLatin1String(name)), "x"));
        qputenv("RUVO_TOR_DIR", dir.path().toLocal8Bit());
        const TorBundleCheck check = verifyTorBundle();
        // Every manifest entry is missing, plus the four unexpected files. With a 20-entry
        // manifest, total is 24, the report has 1 heading, 8 bullets and 1 summary line, and the
        // summary reads "… and 16 more".
        const int total = torManifestSize() + 4;
        QCOMPARE(check.problems.size(), total);
        const QStringList lines = integrityReport(check).split(u'\n');
        QCOMPARE(lines.size(), 1 + 8 + 1);
        QCOMPARE(lines.last(), QStringLiteral("  \u2022 \u2026 and %1 more").arg(total - 8));
    }

    // The build step that bakes the manifest: byte order of the paths, sizes, any byte in a name, and a "tor" entry
    // that can never match when the bundle is missing at build time.
    void generatedManifest_data() {
        // files are empty files to create, info is the .ruvo-bundle text (none if empty), entries
        // are the expected entry lines, and infoLiteral is the expected C string for the info.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("infoLiteral");
        const QString emptyDigest = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        // With no files, the only entry is tor with an empty digest and size -1, and the info
        // literal is empty.
        QTest::newRow("no bundle") << QStringList() << QString() << QStringList{QStringLiteral(R"({"tor", "", -1})")}
                                   << R"("")";
        // Paths are sorted by byte value. "Tor" (T is 0x54) comes before "data/geoip" (d is 0x64),
        // and "tor" comes before "tor-gencert", which comes before "tor.x", because '-' (0x2D) is
        // below '.' (0x2E). The info's newline is written as octal \012.
        QTest::newRow("byte order, dash before dot")
            << QStringList{QStringLiteral("tor.x"), QStringLiteral("tor"), QStringLiteral("tor-gencert"),
                           QStringLiteral("Tor"), QStringLiteral("data/geoip")}
            << QStringLiteral("line 1\n")
            << QStringList{QStringLiteral(R"({"Tor", "%1", 0})").arg(emptyDigest),
                           QStringLiteral(R"({"data/geoip", "%1", 0})").arg(emptyDigest),
                           QStringLiteral(R"({"tor", "%1", 0})").arg(emptyDigest),
                           QStringLiteral(R"({"tor-gencert", "%1", 0})").arg(emptyDigest),
                           QStringLiteral(R"({"tor.x", "%1", 0})").arg(emptyDigest)}
            << R"("line 1\012")";
        // A quote becomes \042 and a question mark \077, which keeps trigraphs from forming. ü is
        // written as its two UTF-8 bytes \303\274. The tor placeholder still sorts between them by
        // byte order.
        QTest::newRow("quotes, question marks and UTF-8 are escaped, tor still named")
            << QStringList{QStringLiteral("a\"b?c"), QStringLiteral("\u00fc")} << QStringLiteral("\"x\"")
            << QStringList{QStringLiteral(R"({"a\042b\077c", "%1", 0})").arg(emptyDigest),
                           QStringLiteral(R"({"tor", "", -1})"),
                           QStringLiteral(R"({"\303\274", "%1", 0})").arg(emptyDigest)}
            << R"("\042x\042")";
    }
    // Builds a bundle folder of empty files, runs the generator script with cmake -P, and collects
    // its entry lines.
    void generatedManifest() {
        QFETCH(QStringList, files);
        QFETCH(QString, info);
        QFETCH(QStringList, entries);
        QFETCH(QString, infoLiteral);
        QTemporaryDir dir;
        const QString bundle = dir.filePath(QStringLiteral("tor"));
        QVERIFY(QDir().mkpath(bundle));
        for (const QString& file : files)
            QVERIFY(writeFile(bundle + u'/' + file, QByteArray()));
        if (!info.isEmpty())
            QVERIFY(writeFile(bundle + QStringLiteral("/.ruvo-bundle"), info.toUtf8()));
        const QString output = dir.filePath(QStringLiteral("manifest.cpp"));
        QProcess cmake;
        // The test run supplies the cmake program and the source folder through these environment
        // variables.
        cmake.start(
            qEnvironmentVariable("RUVO_TEST_CMAKE"),
            {QStringLiteral("-DBUNDLE=") + bundle, QStringLiteral("-DOUTPUT=") + output, QStringLiteral("-P"),
             qEnvironmentVariable("RUVO_SOURCE_DIR") + QStringLiteral("/onionize/cmake/gen_tor_manifest.cmake")});
        // Waits up to 30 seconds for the script to finish.
        QVERIFY(cmake.waitForFinished(30000));
        QCOMPARE(cmake.exitCode(), 0);
        QFile generated(output);
        QVERIFY(generated.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(generated.readAll());
        QStringList found;
        // Matches lines made of four spaces, a braced entry and a trailing comma. The capture
        // leaves out the comma.
        static const QRegularExpression entry(QStringLiteral("^    (\\{\"[^\\n]*\\}),$"),
                                              QRegularExpression::MultilineOption);
        for (auto it = entry.globalMatch(text); it.hasNext();)
            found << it.next().captured(1);
        if (!info.isEmpty())
            entries.prepend(QStringLiteral(R"({".ruvo-bundle", "%1", %2})")
                                .arg(sha256HexOfFile(bundle + "/.ruvo-bundle"))
                                .arg(info.toUtf8().size()));
        QCOMPARE(found, entries);
        QVERIFY(text.contains(QStringLiteral("const char kTorBundleInfo[] = ") + infoLiteral + u';'));
    }

    // The data folder lies under XDG_RUNTIME_DIR, torDataPath gives the same path, and the folder
    // exists.
    void dataFolderIsPrivate() {
        const QString folder = torDataDir();
        // In the session's runtime folder, which the test run gives every test (private, as a desktop session's).
        QCOMPARE(folder, qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1String("/ruvo-browser/tor-data"));
        QCOMPARE(torDataPath(), folder);
        QFileInfo info(folder);
        QVERIFY(info.isDir());
        // 0x0077 covers the read, write and execute bits for group (0x0070) and others (0x0007) in
        // QFileDevice::Permissions.
        QCOMPARE(int(info.permissions() & 0x0077), 0); // nothing for group and others
    }
};

// Supplies main with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TstTorBundle)
#include "tst_tor_bundle.moc"
