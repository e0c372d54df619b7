/*
 * Exercises BookmarksStore against files in a fresh temporary directory: a plain JSON list at
 * cfg/bookmarks.json and a sealed container at cfg/bookmarks.bin, opened with the 32-byte key set
 * up in init. Each test drives the store through add, remove, unlock and lock, then reads the
 * files on disk with readFileBytes. It checks which file exists, which backup (.plain.bak, .bak,
 * .unreadable.bak) was left and what the list holds. openSealed opens the sealed file apart from
 * the store under test, so sealed contents are checked without going through the store's own
 * unlock path.
 */
#include "crypto/seal.h"
#include "platform/file_ops.h"
#include "storage/bookmarks_store.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

// Keeps the addresses in list order, so comparing the result checks both which bookmarks exist and
// their order.
QStringList urls(const QList<Bookmark>& list) {
    QStringList out;
    for (const Bookmark& b : list)
        out << b.url;
    return out;
}

} // namespace

class TestBookmarksStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void plainListWithoutVault();
    void invalidJsonReadsEmptyAndIsReplaced();
    void sealingOnFirstUnlockKeepsPlainBackupUntilNextUnlock();
    void unlockWithNeitherFileCreatesEmptySealedList();
    void mergesSealedFirstThenPlainOnlyAddresses();
    void lockedStoreRefusesChanges();
    void switchingLockingOffWritesPlainAndKeepsSealedBackup();
    void unreadableSealedFileIsMovedAside();
    void damagedPlainFileIsKeptAside_data();
    void damagedPlainFileIsKeptAside();
    void staleTemporariesAreShredded();

private:
    // The store is constructed with this path alone; every test expects it to find and create the
    // sealed file beside it, under the name sealed() returns.
    QString plain() const { return m_dir->filePath("cfg/bookmarks.json"); }
    QString sealed() const { return m_dir->filePath("cfg/bookmarks.bin"); }
    // On a failed open this returns one marker entry rather than an empty list, so a test
    // expecting an empty or specific list fails instead of passing by accident.
    QList<Bookmark> openSealed() {
        QByteArray json;
        if (!openContainer(m_key, "ruvo/bookmarks", readFileBytes(sealed()), json))
            return {{"<unopenable>", "<unopenable>"}};
        // The reader works in its own scratch directory, so writing the opened JSON there never
        // touches the files under test; its plain path then parses that JSON the same way a real
        // plain list is parsed.
        BookmarksStore reader(m_dir->filePath("scratch/bookmarks.json"));
        (void)writePrivateFile(reader.plainPath(), json);
        return reader.bookmarks();
    }
    // Replaced in init before every test function, so each test starts with an empty directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    SecureBuffer m_key;
};

void TestBookmarksStore::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QByteArray key(32, 'b');
    QVERIFY(m_key.assign(key.constData(), 32));
}

// Without any unlock the store is not locked and writes every change straight to the plain file.
void TestBookmarksStore::plainListWithoutVault() {
    BookmarksStore store(plain());
    QVERIFY(store.bookmarks().isEmpty());
    QVERIFY(!store.isLocked());
    QVERIFY(store.add({"Example", "https://example.com/"}));
    QVERIFY(store.add({"Other", "https://other.example/"}));
    const QByteArray written = readFileBytes(plain());
    QVERIFY(written.contains("\n    {")); // indented form
    // An address already in the list makes add return true, but the old title is kept and the file
    // is not rewritten.
    QVERIFY(store.add({"Same address, new title", "https://example.com/"}));
    QCOMPARE(readFileBytes(plain()), written); // duplicate: true and untouched
    // Addresses are matched case-sensitively: the upper-case host counts as new and is appended at
    // the end.
    QVERIFY(store.add({"Case differs", "https://EXAMPLE.com/"}));
    QCOMPARE(urls(store.bookmarks()),
             (QStringList{"https://example.com/", "https://other.example/", "https://EXAMPLE.com/"}));
    QVERIFY(store.remove("https://other.example/"));
    QCOMPARE(store.bookmarks().size(), 2);
    // Removal keeps the order of the rest, and the first entry still has its original title rather
    // than the duplicate's.
    QCOMPARE(store.bookmarks().first().title, QString("Example"));
}

void TestBookmarksStore::invalidJsonReadsEmptyAndIsReplaced() {
    QVERIFY(writePrivateFile(plain(), "{ not json"));
    BookmarksStore store(plain());
    QVERIFY(store.bookmarks().isEmpty());
    // The warning is expected at the first add, since that is when the unparsable file is moved
    // aside before the new list is written.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("bookmarks.json holds no bookmark list; kept as "));
    QVERIFY(store.add({"One", "https://one.example/"}));
    const QJsonDocument doc = QJsonDocument::fromJson(readFileBytes(plain()));
    QVERIFY(doc.isArray());
    QCOMPARE(doc.array().size(), 1);
    QCOMPARE(readFileBytes(plain() + ".unreadable.bak"), QByteArray("{ not json")); // kept, not written over

    // The file is rewritten behind the store's back, and bookmarks() returns the new contents, so
    // the unlocked plain store reads what is on disk.
    QVERIFY(writePrivateFile(plain(), "[{\"title\":\"No url\"}, 7, {\"url\":\"https://u.example/\"}]"));
    const QList<Bookmark> odd = store.bookmarks();
    QCOMPARE(odd.size(), 3); // every element gives one bookmark, missing members read as empty
    // The element 7 is no object, yet still yields a bookmark whose url is empty.
    QCOMPARE(odd.at(1).url, QString());
    QCOMPARE(odd.at(2).url, QString("https://u.example/"));
}

// With sealing on, the first unlock moves the plain list into the sealed file and leaves a
// byte-for-byte copy as .plain.bak; that copy survives only until the sealed file next opens.
void TestBookmarksStore::sealingOnFirstUnlockKeepsPlainBackupUntilNextUnlock() {
    BookmarksStore store(plain());
    QVERIFY(store.add({"Example", "https://example.com/"}));
    const QByteArray plainBytes = readFileBytes(plain());
    store.unlock(m_key, true);
    QVERIFY(QFile::exists(sealed()));
    QVERIFY(!QFile::exists(plain()));
    QCOMPARE(readFileBytes(plain() + ".plain.bak"), plainBytes);
    QCOMPARE(urls(openSealed()), QStringList{"https://example.com/"});
    QVERIFY(readFileBytes(sealed()).startsWith(QByteArray("RUVS\x01\x0eruvo/bookmarks", 20)));

    // After sealing, changes go to the sealed file only; no plain file reappears.
    QVERIFY(store.add({"Two", "https://two.example/"}));
    QVERIFY(!QFile::exists(plain())); // sealed stays sealed
    // Locking drops the list from memory, so nothing is readable until the next unlock.
    store.lock();
    QVERIFY(store.isLocked());
    QVERIFY(store.bookmarks().isEmpty());

    // This unlock opens the sealed file, which removes the backup and shows the entry added after
    // sealing.
    store.unlock(m_key, true);
    QVERIFY(!QFile::exists(plain() + ".plain.bak"));
    QCOMPARE(urls(store.bookmarks()), (QStringList{"https://example.com/", "https://two.example/"}));
}

// Even with no list at all, unlocking with sealing on creates a sealed file holding an empty list.
void TestBookmarksStore::unlockWithNeitherFileCreatesEmptySealedList() {
    BookmarksStore store(plain());
    store.unlock(m_key, true);
    QVERIFY(QFile::exists(sealed()));
    QVERIFY(openSealed().isEmpty());
    QVERIFY(!QFile::exists(plain()));
}

void TestBookmarksStore::mergesSealedFirstThenPlainOnlyAddresses() {
    {
        BookmarksStore store(plain());
        store.unlock(m_key, true);
        QVERIFY(store.add({"S1", "https://s1.example/"}));
        QVERIFY(store.add({"Shared", "https://shared.example/"}));
    }
    // The first store has been destroyed; a plain file now sits beside the sealed one. On unlock
    // the sealed entries come first, then plain entries whose address is not yet listed, in
    // plain-file order: s1, shared, p1, p2.
    QVERIFY(writePrivateFile(
        plain(), "[{\"title\":\"P1\",\"url\":\"https://p1.example/\"}, {\"title\":\"Shared "
                 "again\",\"url\":\"https://shared.example/\"}, {\"title\":\"P2\",\"url\":\"https://p2.example/\"}]"));
    BookmarksStore store(plain());
    store.unlock(m_key, true);
    QCOMPARE(urls(store.bookmarks()), (QStringList{"https://s1.example/", "https://shared.example/",
                                                   "https://p1.example/", "https://p2.example/"}));
    // For the shared address the sealed title wins over the plain one.
    QCOMPARE(store.bookmarks().at(1).title, QString("Shared"));
    QCOMPARE(urls(openSealed()), urls(store.bookmarks()));
    // The merged plain file is kept as .plain.bak, the same as at first sealing.
    QVERIFY(QFile::exists(plain() + ".plain.bak"));
}

void TestBookmarksStore::lockedStoreRefusesChanges() {
    {
        BookmarksStore store(plain());
        store.unlock(m_key, true);
    }
    const QByteArray sealedBytes = readFileBytes(sealed());
    // A new store that finds a sealed file starts locked; add and remove return false, and neither
    // file changes.
    BookmarksStore store(plain());
    QVERIFY(store.isLocked());
    QVERIFY(!store.add({"x", "https://x.example/"}));
    QVERIFY(!store.remove("https://x.example/"));
    QCOMPARE(readFileBytes(sealed()), sealedBytes);
    QVERIFY(!QFile::exists(plain()));
}

void TestBookmarksStore::switchingLockingOffWritesPlainAndKeepsSealedBackup() {
    BookmarksStore store(plain());
    store.unlock(m_key, true);
    QVERIFY(store.add({"Kept", "https://kept.example/"}));
    const QByteArray sealedBytes = readFileBytes(sealed());
    // Unlocking with sealing off writes the list back to the plain file and renames the sealed
    // file to .bak unchanged.
    store.unlock(m_key, false);
    QVERIFY(!QFile::exists(sealed()));
    QCOMPARE(readFileBytes(sealed() + ".bak"), sealedBytes);
    QVERIFY(!store.isLocked());
    QCOMPARE(urls(store.bookmarks()), QStringList{"https://kept.example/"});
    // With no sealed file left, locking does not hide the list.
    store.lock();
    QCOMPARE(urls(store.bookmarks()), QStringList{"https://kept.example/"}); // plain list shows while locked
}

// A sealed file that cannot be opened is renamed to .unreadable.bak; the plain file then becomes
// the list and is sealed under the key.
void TestBookmarksStore::unreadableSealedFileIsMovedAside() {
    QVERIFY(writePrivateFile(sealed(), "RUVS\x01garbage"));
    QVERIFY(writePrivateFile(plain(), "[{\"title\":\"P\",\"url\":\"https://p.example/\"}]"));
    BookmarksStore store(plain());
    store.unlock(m_key, true);
    QCOMPARE(readFileBytes(sealed() + ".unreadable.bak"), QByteArray("RUVS\x01garbage"));
    QCOMPARE(urls(store.bookmarks()), QStringList{"https://p.example/"});
    QCOMPARE(urls(openSealed()), QStringList{"https://p.example/"});
}

// A plain file that cannot be read or parsed is not the plain list that sealing replaces (whose backup is shredded
// at the next unlock): it is kept aside for good, like every unreadable store file.
void TestBookmarksStore::damagedPlainFileIsKeptAside_data() {
    // A size of zero means the content is written as is; a positive size extends the file to that
    // length after writing.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("message");
    QTest::newRow("invalid JSON") << QByteArray("[{\"title\": \"cut off") << qint64(0) << "holds no bookmark list";
    QTest::newRow("JSON object") << QByteArray("{\"title\":\"T\",\"url\":\"https://t.example/\"}") << qint64(0)
                                 << "holds no bookmark list";
    // One byte above kMaxStoreFileBytes; the expected message ties that limit to 64 MiB.
    QTest::newRow("larger than 64 MiB") << QByteArray("[") << kMaxStoreFileBytes + 1 << "is larger than 64 MiB";
}

void TestBookmarksStore::damagedPlainFileIsKeptAside() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(QString, message);
    QVERIFY(writePrivateFile(plain(), content));
    // resize pads the file to the requested length without the test writing that many bytes
    // itself.
    if (size > 0) {
        QFile sparse(plain());
        QVERIFY(sparse.resize(size));
    }
    BookmarksStore store(plain());
    // The warning must name the file and the reason, followed by the name the file was kept under.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("bookmarks.json " + message + ".*; kept as "));
    store.unlock(m_key, true);
    QVERIFY(!QFile::exists(plain()));
    QVERIFY(!QFile::exists(plain() + ".plain.bak"));
    // The backup has the full original size, so the damaged file was moved rather than rewritten
    // or cut short.
    QCOMPARE(QFileInfo(plain() + ".unreadable.bak").size(), size > 0 ? size : content.size());
    QVERIFY(openSealed().isEmpty());

    // Unlike .plain.bak, the unreadable backup is not removed when the sealed file opens again.
    store.lock();
    store.unlock(m_key, true);
    QVERIFY(QFile::exists(plain() + ".unreadable.bak"));
}

// Backdating leftovers named with a .tmp- suffix makes them look abandoned; constructing the store
// alone, with no unlock or write, must remove both.
void TestBookmarksStore::staleTemporariesAreShredded() {
    const QString leftovers[] = {plain() + ".tmp-AbC123", sealed() + ".tmp-dEf456"};
    // utimensat takes two times, access then modification; both are set an hour back.
    const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const QString& leftover : leftovers) {
        QVERIFY(writePrivateFile(leftover, "[]"));
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(leftover).constData(), anHourAgo, 0), 0);
    }
    BookmarksStore store(plain());
    for (const QString& leftover : leftovers)
        QVERIFY2(!QFile::exists(leftover), qPrintable(leftover));
}

QTEST_GUILESS_MAIN(TestBookmarksStore)
#include "tst_bookmarks_store.moc"
