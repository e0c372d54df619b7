// The extension package reader against packages built byte by byte: good ZIP and CRX files extract exactly, and
// every hostile package gets its result code without a byte landing outside the staging folder.

#include "extensions/package_reader.h"
#include "package_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using testpkg::Entry;

namespace {

// Every good package carries this manifest, and most hostile rows pack it deflated in front of the
// bad entry. A staging folder that holds only "manifest.json" afterwards therefore shows the
// reader went on past it, and that the rejected entry left nothing behind.
const QByteArray kManifest = R"({"manifest_version": 3, "name": "Fixture", "version": "1.0"})";

// Uses ZIP method 0 (stored) for the manifest and the two folder entries, and method 8 (deflate)
// for the 5006-byte script. The empty "empty/" folder checks that a folder with no files in it is
// still created.
QList<Entry> goodEntries() {
    return {Entry{QStringLiteral("manifest.json"), kManifest, 0}, Entry{QStringLiteral("js/"), {}, 0},
            Entry{QStringLiteral("js/a.js"), QByteArray(5000, 'a') + "// end", 8},
            Entry{QStringLiteral("empty/"), {}, 0}};
}

// Every path below the folder, relative, folders with a trailing "/"; links are listed, never followed.
QStringList tree(const QString& folder) {
    // Used on both the staging folder and its parent, so a file written through a traversing name
    // shows up in one of the two listings.
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString path = QDir(folder).relativeFilePath(info.filePath());
        // A symlink to a folder gets no trailing slash, so a link that slipped through would show
        // up as a plain name and fail the comparison.
        if (info.isDir() && !info.isSymLink())
            path += QLatin1Char('/');
        paths << path;
    }
    // Sorted because QDirIterator gives no fixed order, and the expected lists in the rows are
    // written sorted.
    paths.sort();
    return paths;
}

// Counts what a package would write, without writing it.
class CountingSink : public PackageSink {
public:
    // Always succeeds, so reading goes on until the reader's own limits stop it.
    bool makeFolder(const QString&) override { return true; }
    // Counts the bytes handed over rather than keeping them, so a package that would unpack to
    // hundreds of MiB costs no memory here.
    bool writeFile(const QString&, const QByteArray& data) override {
        ++files;
        bytes += data.size();
        return true;
    }
    int files = 0;
    qint64 bytes = 0;
};

} // namespace

class TestPackageReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void packages_data();
    void packages();
    void zipBombStopsAtTheTotal();
    void fileOverTheSizeLimit();
    void safeEntryNames_data();
    void safeEntryNames();
    void stagingNames_data();
    void stagingNames();
    void manifestRoots();
    void pathUnderFolder_data();
    void pathUnderFolder();
};

void TestPackageReader::packages_data() {
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("written"); // what the staging folder holds afterwards

    const QStringList good{"empty/", "js/", "js/a.js", "manifest.json"};
    const QStringList manifestOnly{"manifest.json"};
    const Entry manifest{QStringLiteral("manifest.json"), kManifest, 8};
    // Puts the deflated manifest first and then one entry under test, so each hostile row differs
    // from a good package in exactly one entry.
    auto with = [&](const Entry& e) {
        return testpkg::zip({manifest, e});
    };
    // Defaults to deflate with the one-byte payload "x". Pass method 0 for a stored entry.
    auto entry = [](const char* name, int method = 8) {
        return Entry{QString::fromUtf8(name), "x", method};
    };

    QTest::newRow("zip, stored and deflated") << testpkg::zip(goodEntries()) << 0 << good;
    QTest::newRow("crx3") << testpkg::crx3(testpkg::zip(goodEntries())) << 0 << good;
    QTest::newRow("crx2") << testpkg::crx2(testpkg::zip(goodEntries())) << 0 << good;
    QTest::newRow("no entries") << testpkg::zip({}) << 0 << QStringList();
    QTest::newRow("link skipped, rest extracted")
        << with(testpkg::link(QStringLiteral("evil"), QStringLiteral("../../outside"))) << 0 << manifestOnly;
    QTest::newRow("link with an unsafe name skipped")
        << with(testpkg::link(QStringLiteral("../evil"), QStringLiteral("/etc"))) << 0 << manifestOnly;

    // Result code 3 groups every name that would leave the staging folder: parent segments,
    // absolute paths, backslash forms, drive prefixes and an embedded NUL.
    QTest::newRow("parent traversal") << with(entry("../x")) << 3 << manifestOnly;
    QTest::newRow("traversal inside a path") << with(entry("a/../../x")) << 3 << manifestOnly;
    QTest::newRow("name cleaning to ..") << with(entry("a/../..")) << 3 << manifestOnly;
    QTest::newRow("folder traversal") << with(entry("../d/", 0)) << 3 << manifestOnly;
    QTest::newRow("absolute name") << with(entry("/tmp/x")) << 3 << manifestOnly;
    QTest::newRow("absolute with backslash") << with(entry("\\x")) << 3 << manifestOnly;
    QTest::newRow("backslash traversal") << with(entry("a\\..\\..\\x")) << 3 << manifestOnly;
    QTest::newRow("drive name") << with(entry("C:x")) << 3 << manifestOnly;
    QTest::newRow("drive path") << with(entry("C:\\Windows\\x")) << 3 << manifestOnly;
    QTest::newRow("NUL in a name") << with(Entry{QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "x"}) << 3
                                   << manifestOnly;

    Entry encrypted = entry("secret.js");
    // Sets bit 0 of the ZIP general-purpose flags, which marks an entry as encrypted.
    encrypted.flags = 1;
    QTest::newRow("encrypted entry") << with(encrypted) << 2 << manifestOnly;
    // ZIP method 12 is bzip2, which the reader rejects with code 2 like the other data faults.
    QTest::newRow("bzip2 method") << with(entry("b.js", 12)) << 2 << manifestOnly;
    Entry stored = entry("s.js", 0);
    // The data is one byte, so claiming two makes the compressed and uncompressed sizes of a
    // stored entry disagree.
    stored.claimedSize = 2;
    QTest::newRow("stored sizes differ") << with(stored) << 2 << manifestOnly;
    Entry claimsMore{QStringLiteral("more.js"), QByteArray(100, 'm')};
    claimsMore.claimedSize = 200;
    QTest::newRow("lying size, claims more") << with(claimsMore) << 2 << manifestOnly;
    Entry claimsLess{QStringLiteral("less.js"), QByteArray(100, 'l')};
    claimsLess.claimedSize = 50;
    QTest::newRow("lying size, claims less") << with(claimsLess) << 2 << manifestOnly;
    Entry badCrc{QStringLiteral("c.js"), QByteArray(300, 'c')};
    // Flipping the lowest bit gives a checksum that differs from the true one in a single bit.
    badCrc.claimedCrc = testpkg::crc32Of(badCrc.data) ^ 1;
    QTest::newRow("deflated entry, CRC-32 differs") << with(badCrc) << 2 << manifestOnly;
    Entry badStoredCrc = entry("s.js", 0);
    badStoredCrc.claimedCrc = 0;
    QTest::newRow("stored entry, CRC-32 differs") << with(badStoredCrc) << 2 << manifestOnly;
    // One byte of a stored entry's data damaged after packing: the sizes still agree, only the checksum tells.
    QByteArray damaged = testpkg::zip({manifest, Entry{QStringLiteral("d.js"), "document.title = 'intact';", 0}});
    // The first "intact" in the bytes is the stored data in the local entry, since the name "d.js"
    // does not contain it. Swapping one letter keeps every size and offset valid.
    damaged[damaged.indexOf("intact")] = 'I';
    QTest::newRow("stored data damaged") << damaged << 2 << manifestOnly;
    Entry emptyFile{QStringLiteral("empty.txt"), QByteArray(), 0};
    // The CRC-32 of no bytes is zero. This row shows that a zero checksum is accepted when it is
    // the correct one.
    QTest::newRow("empty stored file, CRC-32 zero")
        << with(emptyFile) << 0 << QStringList{"empty.txt", "manifest.json"};
    Entry huge{QStringLiteral("huge.bin"), QByteArray(1000, '\0')};
    // 1000 real bytes that claim 600 MiB, above the 512 MiB total the zip-bomb test pins down. The
    // claim alone is enough to refuse the entry.
    huge.claimedSize = 600LL * 1024 * 1024;
    QTest::newRow("600 MiB uncompressed") << with(huge) << 2 << manifestOnly;

    QByteArray truncated = testpkg::zip(goodEntries());
    // 22 is the size of the ZIP end-of-central-directory record with no archive comment, so this
    // is where that record starts.
    const qsizetype endRecord = truncated.size() - 22;
    truncated.remove(endRecord - 20, 20); // the last central entry loses its tail; the end record stays intact
    // Nothing is written, not even the manifest, so a broken central directory is caught before
    // any entry is extracted.
    QTest::newRow("truncated central directory") << truncated << 2 << QStringList();
    QByteArray badLocal = testpkg::zip({manifest});
    // Breaks the "PK" signature of the first local header while leaving the central directory
    // intact.
    badLocal[0] = 'X';
    QTest::newRow("local header signature") << badLocal << 2 << QStringList();
    QByteArray farLocal = testpkg::zip({manifest});
    // The central entry is 46 bytes plus the 13-byte name, and its local header offset field sits
    // at byte 42. That puts the field 17 bytes before the entry's end, and +3 reaches its most
    // significant byte. This assumes the builder writes no extra field or comment.
    farLocal[farLocal.size() - 22 - 17 + 3] = '\x7F'; // the high byte of the only entry's local header offset
    QTest::newRow("local header beyond the archive") << farLocal << 2 << QStringList();

    QByteArray crx4 = testpkg::crx3(testpkg::zip(goodEntries()));
    // A CRX file starts with the four-byte "Cr24" magic, followed by a little-endian 32-bit
    // version. Byte 4 is the low byte of that version.
    crx4[4] = 4;
    QTest::newRow("crx version 4") << crx4 << 1 << QStringList();
    QTest::newRow("crx header longer than the file")
        << testpkg::crx3(testpkg::zip({manifest}), QByteArray(10, 'h')).replace(8, 4, QByteArray("\xFF\xFF\x00\x00", 4))
        << 2 << QStringList();
    // The end-record signature is present, but the whole input is 14 bytes, too short to hold the
    // 22-byte record.
    QTest::newRow("shorter than 22 bytes") << QByteArray("PK\x05\x06 too short") << 1 << QStringList();
    QTest::newRow("no end record") << QByteArray(4096, 'z') << 1 << QStringList();
}

void TestPackageReader::packages() {
    QFETCH(QByteArray, package);
    QFETCH(int, code);
    QFETCH(QStringList, written);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString staging = base.filePath(QStringLiteral("staging"));
    QVERIFY(QDir().mkpath(staging));
    QFile file(base.filePath(QStringLiteral("package.zip")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(package), package.size());
    file.close();

    // The enum result is cast to int to compare it with the numeric codes in the table.
    QCOMPARE(int(extractPackage(file.fileName(), staging)), code);
    // The pattern keeps every path not strictly inside "staging/", so the only things allowed next
    // to the package are the package itself and the staging folder.
    QCOMPARE(tree(base.path()).filter(QRegularExpression(QStringLiteral("^(?!staging/.)"))),
             QStringList({QStringLiteral("package.zip"), QStringLiteral("staging/")}));
    QCOMPARE(tree(staging), written);
    // Only the rows that extract the good package check content, which confirms that the deflated
    // script inflates byte for byte.
    if (written.contains(QStringLiteral("js/a.js"))) {
        QFile script(staging + QStringLiteral("/js/a.js"));
        QVERIFY(script.open(QIODevice::ReadOnly));
        QCOMPARE(script.readAll(), goodEntries().at(2).data);
    }
}

void TestPackageReader::zipBombStopsAtTheTotal() {
    // 600 central entries share one local header whose deflated MiB of zeros takes about a kilobyte: a small file
    // that claims 600 MiB. Reading stops at the first entry past 512 MiB.
    QList<Entry> entries{Entry{QStringLiteral("zero0"), QByteArray(1024 * 1024, '\0')}};
    // Entries 1 to 599 point their central records at entry 0's local header through
    // sharesDataWith, so 600 MiB of claimed output costs a single compressed MiB.
    for (int i = 1; i < 600; ++i) {
        Entry shared{QStringLiteral("zero%1").arg(i), QByteArray(1024 * 1024, '\0')};
        shared.sharesDataWith = 0;
        entries << shared;
    }
    const QByteArray bomb = testpkg::zip(entries);
    // Keeps the bomb small, so the test itself shows how little input the amplification needs.
    QVERIFY(bomb.size() < 64 * 1024);
    CountingSink sink;
    QCOMPARE(readPackage(bomb, sink), PackageResult::Malformed);
    // 512 files of 1 MiB reach exactly kMaxUnpackedBytes. Since the sink then holds exactly that
    // many bytes, the 513th entry was refused before any of its data was written.
    QCOMPARE(sink.files, 512);
    QCOMPARE(sink.bytes, kMaxUnpackedBytes);
}

void TestPackageReader::fileOverTheSizeLimit() {
    QTemporaryDir base;
    QFile file(base.filePath(QStringLiteral("big.crx")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(testpkg::zip(goodEntries())) > 0);
    // One byte over kMaxPackageBytes, so the size check rejects the file before any archive
    // parsing starts.
    QVERIFY(file.resize(kMaxPackageBytes + 1)); // sparse: nothing is really written
    file.close();
    QCOMPARE(extractPackage(file.fileName(), base.path()), PackageResult::Unreadable);
    // A file that cannot be opened gives the same Unreadable result as one that is too large.
    QCOMPARE(extractPackage(base.filePath(QStringLiteral("missing.zip")), base.path()), PackageResult::Unreadable);
    // The folder also served as the staging target, so this shows neither call extracted anything
    // into it.
    QCOMPARE(tree(base.path()), QStringList{QStringLiteral("big.crx")});
}

void TestPackageReader::safeEntryNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    // An empty result means the name was rejected. A non-empty one is the normalized path with
    // forward slashes and no trailing slash.
    QTest::newRow("plain") << "manifest.json"
                           << "manifest.json";
    QTest::newRow("dot segments collapse") << "./a/./b//c.js"
                                           << "a/b/c.js";
    // A ".." that stays inside the package is resolved rather than rejected. Only names that climb
    // above the root, as in "escapes" below, are rejected.
    QTest::newRow("inner parent stays inside") << "a/b/../c.js"
                                               << "a/c.js";
    QTest::newRow("backslashes") << "a\\b.js"
                                 << "a/b.js";
    QTest::newRow("folder") << "a/"
                            << "a";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("dot") << "./"
                         << "";
    QTest::newRow("parent") << ".."
                            << "";
    QTest::newRow("escapes") << "a/../../b"
                             << "";
    QTest::newRow("absolute") << "/a"
                              << "";
    // Any colon is rejected, which also covers drive prefixes and alternate data stream forms.
    QTest::newRow("colon") << "a:b"
                           << "";
}

void TestPackageReader::safeEntryNames() {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(safeEntryName(name), safe);
}

void TestPackageReader::stagingNames_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("staging");
    QTest::newRow("kept") << "my-ext_1.2"
                          << "my-ext_1.2";
    // As the rows show, each character outside ASCII letters, digits, "-", "_" and "." becomes one
    // underscore: "My Ext (1)" has three such characters.
    QTest::newRow("blanks and brackets") << "My Ext (1)"
                                         << "My_Ext__1_";
    // Four characters (two CJK, a space, and "ü") give four underscores, with no byte-level
    // expansion.
    QTest::newRow("non-Latin letters") << QStringLiteral("扩展 ü") << "____";
    // Dots are kept but the slash is not, so the result is one harmless name and not a path.
    QTest::newRow("slash") << "../x"
                           << ".._x";
    // An empty input falls back to the fixed name "extension", so the staging folder always has a
    // name.
    QTest::newRow("empty") << ""
                           << "extension";
}

void TestPackageReader::stagingNames() {
    QFETCH(QString, base);
    QFETCH(QString, staging);
    QCOMPARE(stagingName(base), staging);
}

void TestPackageReader::manifestRoots() {
    QTemporaryDir base;
    auto make = [&](const QString& path) {
        // Creates the parent folders first, then an empty file at the path.
        QVERIFY(QDir().mkpath(QFileInfo(base.filePath(path)).path()));
        QFile f(base.filePath(path));
        QVERIFY(f.open(QIODevice::WriteOnly));
    };
    make(QStringLiteral("top/manifest.json"));
    make(QStringLiteral("one/inner/manifest.json"));
    make(QStringLiteral("one/readme.txt")); // files do not count
    make(QStringLiteral("two/a/manifest.json"));
    make(QStringLiteral("two/b/x"));
    make(QStringLiteral("deep/a/b/manifest.json"));
    // A folder that holds manifest.json itself is its own root.
    QCOMPARE(manifestRoot(base.filePath(QStringLiteral("top"))), base.filePath(QStringLiteral("top")));
    // When the folder's only subfolder holds the manifest, that subfolder is the root; loose files
    // beside it do not count as a second candidate.
    QCOMPARE(manifestRoot(base.filePath(QStringLiteral("one"))), base.filePath(QStringLiteral("one/inner")));
    // Two subfolders make the choice ambiguous, so no root is returned.
    QCOMPARE(manifestRoot(base.filePath(QStringLiteral("two"))), QString());
    // Only one level of nesting is looked through; a manifest two folders down is not found.
    QCOMPARE(manifestRoot(base.filePath(QStringLiteral("deep"))), QString());
}

void TestPackageReader::pathUnderFolder_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("under");
    QTest::newRow("same") << "/a/ext"
                          << "/a/ext" << true;
    // A trailing slash on the folder makes no difference.
    QTest::newRow("below") << "/a/ext/x"
                           << "/a/ext/" << true;
    QTest::newRow("case ignored") << "/A/Ext/x"
                                  << "/a/ext" << true;
    // The match is on whole path components, so "/a/extension" is not under "/a/ext" even though
    // it shares the prefix.
    QTest::newRow("sibling prefix") << "/a/extension"
                                    << "/a/ext" << false;
    QTest::newRow("empty path") << ""
                                << "/a" << false;
    // A folder made only of slashes is not treated as the root, so nothing counts as under it.
    QTest::newRow("only slashes") << "/a"
                                  << "///" << false;
}

void TestPackageReader::pathUnderFolder() {
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, under);
    QCOMPARE(isPathUnder(path, folder), under);
}

QTEST_GUILESS_MAIN(TestPackageReader)
#include "tst_package_reader.moc"
