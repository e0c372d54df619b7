#include "crypto/seal.h"
#include "platform/file_ops.h"
#include "storage/bookmarks_store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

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

private:
    QString plain() const { return m_dir->filePath("cfg/bookmarks.json"); }
    QString sealed() const { return m_dir->filePath("cfg/bookmarks.bin"); }
    QList<Bookmark> openSealed() {
        QByteArray json;
        if (!openContainer(m_key, "ruvo/bookmarks", readFileBytes(sealed()), json))
            return {{"<unopenable>", "<unopenable>"}};
        BookmarksStore reader(m_dir->filePath("scratch/bookmarks.json"));
        (void)writePrivateFile(reader.plainPath(), json);
        return reader.bookmarks();
    }
    std::unique_ptr<QTemporaryDir> m_dir;
    SecureBuffer m_key;
};

void TestBookmarksStore::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QByteArray key(32, 'b');
    QVERIFY(m_key.assign(key.constData(), 32));
}

void TestBookmarksStore::plainListWithoutVault() {
    BookmarksStore store(plain());
    QVERIFY(store.bookmarks().isEmpty());
    QVERIFY(!store.isLocked());
    QVERIFY(store.add({"Example", "https://example.com/"}));
    QVERIFY(store.add({"Other", "https://other.example/"}));
    const QByteArray written = readFileBytes(plain());
    QVERIFY(written.contains("\n    {")); // indented form
    QVERIFY(store.add({"Same address, new title", "https://example.com/"}));
    QCOMPARE(readFileBytes(plain()), written); // duplicate: true and untouched
    QVERIFY(store.add({"Case differs", "https://EXAMPLE.com/"}));
    QCOMPARE(urls(store.bookmarks()),
             (QStringList{"https://example.com/", "https://other.example/", "https://EXAMPLE.com/"}));
    QVERIFY(store.remove("https://other.example/"));
    QCOMPARE(store.bookmarks().size(), 2);
    QCOMPARE(store.bookmarks().first().title, QString("Example"));
}

void TestBookmarksStore::invalidJsonReadsEmptyAndIsReplaced() {
    QVERIFY(writePrivateFile(plain(), "{ not json"));
    BookmarksStore store(plain());
    QVERIFY(store.bookmarks().isEmpty());
    QVERIFY(store.add({"One", "https://one.example/"}));
    const QJsonDocument doc = QJsonDocument::fromJson(readFileBytes(plain()));
    QVERIFY(doc.isArray());
    QCOMPARE(doc.array().size(), 1);

    QVERIFY(writePrivateFile(plain(), "[{\"title\":\"No url\"}, 7, {\"url\":\"https://u.example/\"}]"));
    const QList<Bookmark> odd = store.bookmarks();
    QCOMPARE(odd.size(), 3); // every element gives one bookmark, missing members read as empty
    QCOMPARE(odd.at(1).url, QString());
    QCOMPARE(odd.at(2).url, QString("https://u.example/"));
}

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

    QVERIFY(store.add({"Two", "https://two.example/"}));
    QVERIFY(!QFile::exists(plain())); // sealed stays sealed
    store.lock();
    QVERIFY(store.isLocked());
    QVERIFY(store.bookmarks().isEmpty());

    store.unlock(m_key, true);
    QVERIFY(!QFile::exists(plain() + ".plain.bak"));
    QCOMPARE(urls(store.bookmarks()), (QStringList{"https://example.com/", "https://two.example/"}));
}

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
    QVERIFY(writePrivateFile(
        plain(), "[{\"title\":\"P1\",\"url\":\"https://p1.example/\"}, {\"title\":\"Shared "
                 "again\",\"url\":\"https://shared.example/\"}, {\"title\":\"P2\",\"url\":\"https://p2.example/\"}]"));
    BookmarksStore store(plain());
    store.unlock(m_key, true);
    QCOMPARE(urls(store.bookmarks()), (QStringList{"https://s1.example/", "https://shared.example/",
                                                   "https://p1.example/", "https://p2.example/"}));
    QCOMPARE(store.bookmarks().at(1).title, QString("Shared"));
    QCOMPARE(urls(openSealed()), urls(store.bookmarks()));
    QVERIFY(QFile::exists(plain() + ".plain.bak"));
}

void TestBookmarksStore::lockedStoreRefusesChanges() {
    {
        BookmarksStore store(plain());
        store.unlock(m_key, true);
    }
    const QByteArray sealedBytes = readFileBytes(sealed());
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
    store.unlock(m_key, false);
    QVERIFY(!QFile::exists(sealed()));
    QCOMPARE(readFileBytes(sealed() + ".bak"), sealedBytes);
    QVERIFY(!store.isLocked());
    QCOMPARE(urls(store.bookmarks()), QStringList{"https://kept.example/"});
    store.lock();
    QCOMPARE(urls(store.bookmarks()), QStringList{"https://kept.example/"}); // plain list shows while locked
}

void TestBookmarksStore::unreadableSealedFileIsMovedAside() {
    QVERIFY(writePrivateFile(sealed(), "RUVS\x01garbage"));
    QVERIFY(writePrivateFile(plain(), "[{\"title\":\"P\",\"url\":\"https://p.example/\"}]"));
    BookmarksStore store(plain());
    store.unlock(m_key, true);
    QCOMPARE(readFileBytes(sealed() + ".unreadable.bak"), QByteArray("RUVS\x01garbage"));
    QCOMPARE(urls(store.bookmarks()), QStringList{"https://p.example/"});
    QCOMPARE(urls(openSealed()), QStringList{"https://p.example/"});
}

QTEST_GUILESS_MAIN(TestBookmarksStore)
#include "tst_bookmarks_store.moc"
