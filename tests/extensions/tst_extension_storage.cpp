// storage.local of one extension: the forms get takes, the changes set and remove report, the quota that leaves
// the stored items as they were, and an unreadable file that is moved aside rather than lost.

#include "extensions/extension_storage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

// Each slot builds its own ExtensionStorage on a file inside a fresh QTemporaryDir, so no slot
// sees another's data.
class TestExtensionStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void getSetRemoveClear();
    void quotaKeepsWhatWasStored();
    void unreadableFileIsMovedAside();
};

void TestExtensionStorage::getSetRemoveClear() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data/storage.json"));
    ExtensionStorage storage(path);
    QJsonObject changes;
    QString error;
    // Both keys are new, so each entry in changes carries only newValue and no oldValue.
    QVERIFY(storage.set({{"a", 1}, {"b", QJsonArray{1, 2}}}, changes, error));
    QCOMPARE(changes,
             QJsonObject({{"a", QJsonObject{{"newValue", 1}}}, {"b", QJsonObject{{"newValue", QJsonArray{1, 2}}}}}));
    // "b" is set to an equal array, so it is left out of changes; only "a" reports its old value 1
    // and its new value 2.
    QVERIFY(storage.set({{"a", 2}, {"b", QJsonArray{1, 2}}}, changes, error));
    QCOMPARE(changes, QJsonObject({{"a", QJsonObject{{"oldValue", 1}, {"newValue", 2}}}}));

    // A second area on the same file reads what the first wrote.
    ExtensionStorage reopened(path);
    // The four forms of get: null returns everything; a string returns one key; an array returns
    // the keys it names and drops missing ones; an object supplies defaults for absent keys, and
    // stored values win, so "a" stays 2 rather than 0.
    QCOMPARE(reopened.get(QJsonValue::Null), QJsonObject({{"a", 2}, {"b", QJsonArray{1, 2}}}));
    QCOMPARE(reopened.get(QStringLiteral("a")), QJsonObject({{"a", 2}}));
    QCOMPARE(reopened.get(QJsonArray{"b", "missing"}), QJsonObject({{"b", QJsonArray{1, 2}}}));
    QCOMPARE(reopened.get(QJsonObject{{"a", 0}, {"c", "default"}}), QJsonObject({{"a", 2}, {"c", "default"}}));
    QCOMPARE(reopened.bytesInUse(QStringLiteral("a")), qint64(2)); // "a" and 2
    // With null, the size is the whole store's compact JSON text: {"a":2,"b":[1,2]} is 17 bytes.
    QCOMPARE(reopened.bytesInUse(QJsonValue::Null), qint64(QByteArray(R"({"a":2,"b":[1,2]})").size()));

    // remove reports each removed key with only its oldValue.
    QVERIFY(reopened.remove(QJsonArray{"a"}, changes, error));
    QCOMPARE(changes, QJsonObject({{"a", QJsonObject{{"oldValue", 2}}}}));
    // clear reports every key that was still stored, which here is only "b".
    QVERIFY(reopened.clear(changes, error));
    QCOMPARE(changes.keys(), QStringList{"b"});
    // A new area on the same path finds nothing, so the cleared state reached the file.
    QCOMPARE(ExtensionStorage(path).get(QJsonValue::Null), QJsonObject());
}

void TestExtensionStorage::quotaKeepsWhatWasStored() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("storage.json"));
    // The second argument is the quota in bytes, here 64.
    ExtensionStorage storage(path, 64);
    QJsonObject changes;
    QString error;
    QVERIFY(storage.set({{"small", "x"}}, changes, error));
    // The 100-character value alone is larger than the 64-byte quota, so this set fails as a
    // whole.
    QVERIFY(!storage.set({{"big", QString(100, u'y')}}, changes, error));
    QCOMPARE(error, QStringLiteral("QUOTA_BYTES quota exceeded"));
    // A failed set reports no changes, and both the memory copy and the file still hold only
    // "small".
    QVERIFY(changes.isEmpty());
    QCOMPARE(storage.get(QJsonValue::Null), QJsonObject({{"small", "x"}}));
    QCOMPARE(ExtensionStorage(path).get(QJsonValue::Null), QJsonObject({{"small", "x"}}));
}

void TestExtensionStorage::unreadableFileIsMovedAside() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("storage.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{not json");
    file.close();
    ExtensionStorage storage(path);
    // Unparsable contents load as an empty store instead of failing.
    QCOMPARE(storage.get(QJsonValue::Null), QJsonObject());
    // The broken bytes stay next to the file, under the original name plus ".unreadable.bak".
    QFile aside(path + QStringLiteral(".unreadable.bak"));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), QByteArray("{not json"));
    QJsonObject changes;
    QString error;
    // After the move, a set writes a new, valid file at the original path.
    QVERIFY(storage.set({{"fresh", true}}, changes, error));
    QCOMPARE(ExtensionStorage(path).get(QJsonValue::Null), QJsonObject({{"fresh", true}}));
}

QTEST_GUILESS_MAIN(TestExtensionStorage)
#include "tst_extension_storage.moc"
