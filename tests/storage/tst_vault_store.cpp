/*
 * Tests VaultStore, a password-locked store of login entries, against its file format. Files are
 * either written by the store and then taken apart here with the kdf and seal primitives, or built
 * here byte by byte and handed to the store. init gives each test function a fresh temporary
 * folder, and the vault lives at cfg/vault.bin inside it. The store runs through create or unlock,
 * then entry and subkey calls that need the unlocked state, then lock. Several tests check that
 * locked calls fail and that failed unlocks or password changes leave the file's bytes as they
 * were. Version-1 files, damaged or oversized files, leftover temporary copies and a conversion
 * that runs out of disk space are covered as well.
 */
#include "crypto/kdf.h"
#include "crypto/seal.h"
#include "platform/file_ops.h"
#include "storage/vault_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Copies a key's bytes into a QByteArray, so that QCOMPARE can compare two SecureBuffers and print
// them when they differ.
QByteArray bufferBytes(const SecureBuffer& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// The four-byte big-endian form of v, as the header stores its three 32-bit numbers; be32(1) is 00
// 00 00 01.
QByteArray be32(quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    return QByteArray(b, 4);
}

// The one entry as compact JSON; the non-ASCII password checks that text survives sealing and
// parsing as UTF-8.
const QByteArray kEntriesJson = "[{\"host\":\"mail.example\",\"user\":\"ada\",\"password\":\"pässwörd\"}]";

// A version-1 file: "RUVO1", a random 16-byte salt, then the entry list sealed under a
// PBKDF2-SHA256 key of 200000 rounds with empty associated data; an empty array when the key
// derivation fails.
QByteArray version1File(const QString& password) {
    const QByteArray salt = randomBytes(16);
    SecureBuffer key;
    if (!pbkdf2Sha256(password.toUtf8(), salt, 200000, key))
        return {};
    return "RUVO1" + salt + aesGcmSeal(key, kEntriesJson, QByteArray());
}

} // namespace

// Files are built here from the documented byte layouts with the bare primitives, so that the store is checked
// against the format itself and not only against its own output.
class TestVaultStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void createUnlockLock();
    void writtenFileFollowsTheLayout();
    void opensHandBuiltPbkdf2File();
    void rejectsDamagedFiles_data();
    void rejectsDamagedFiles();
    void convertsVersion1();
    void failedConversionHandsOutNoKey();
    void oversizedFileIsRefusedUnread();
    void staleTemporaryCopyIsShredded();
    void entryRules();
    void changePassword();
    void isVaultData_data();
    void isVaultData();

private:
    // A fresh temporary folder has no cfg folder, so the store's create has to make it.
    QString vaultPath() const { return m_dir->filePath("cfg/vault.bin"); }
    // Replaced before each test function, which deletes the previous folder and all that the last
    // test left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestVaultStore::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestVaultStore::createUnlockLock() {
    VaultStore vault(vaultPath(), true);
    QVERIFY(!vault.exists());
    QVERIFY(!vault.isUnlocked());
    QVERIFY(vault.create("correct horse"));
    QVERIFY(vault.exists());
    QVERIFY(vault.isUnlocked());
    // Read and write for the owner only; the User flags repeat the owner's because the test's own
    // user owns the file.
    QCOMPARE(QFile::permissions(vaultPath()),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    QVERIFY(vault.saveEntry({"mail.example", "ada", "secret"}));
    // After lock the entries are gone, and the calls below that need the master key fail.
    vault.lock();
    QVERIFY(vault.entries().isEmpty());
    SecureBuffer sub;
    QVERIFY(!vault.deriveSubkey("ruvo/settings", sub));
    QVERIFY(!vault.saveEntry({"x", "y", "z"}));

    // A wrong password does not unlock; the right one brings back the entry saved before lock, so
    // saveEntry had written it to the file.
    QVERIFY(!vault.unlock("wrong horse"));
    QVERIFY(!vault.isUnlocked());
    QVERIFY(vault.unlock("correct horse"));
    QCOMPARE(vault.entries().size(), 1);
    QCOMPARE(vault.entries().first().password, QString("secret"));
    // A failed unlock passes through lock first, even when the store was unlocked.
    QVERIFY(!vault.unlock("wrong horse"));
    QVERIFY(vault.entries().isEmpty());
}

void TestVaultStore::writtenFileFollowsTheLayout() {
    {
        VaultStore vault(vaultPath(), true);
        QVERIFY(vault.create(QString::fromUtf8("pässwörd")));
        QVERIFY(vault.saveEntry({"mail.example", "ada", "pässwörd"}));
    }
    const QByteArray file = readFileBytes(vaultPath());
    // Bytes 0–4 are the magic, byte 5 the version (2) and byte 6 the kind (1, the Argon2id kind
    // the store writes).
    QCOMPARE(file.left(7), QByteArray("RUVO2\x02\x01", 7));
    QCOMPARE(file.mid(7, 12), be32(32768) + be32(4) + be32(1)); // low-memory Argon2id defaults
    KdfParams params{1, 32768, 4, 1};
    SecureBuffer wrapping, master, vaultKey;
    // Derived here from the salt at bytes 19–34 with the header's numbers, this wrapping key must
    // equal the one the store used.
    QVERIFY(derivePasswordKey(QString::fromUtf8("pässwörd").toUtf8(), file.mid(19, 16), params, wrapping));
    QByteArray masterBytes;
    // Bytes 35–94 hold the master key sealed under the wrapping key, with the first 35 header
    // bytes as associated data, so a change in any of them breaks the open.
    QVERIFY(aesGcmOpen(wrapping, file.mid(35, 60), file.left(35), &masterBytes));
    QCOMPARE(masterBytes.size(), 32);
    QVERIFY(master.assign(masterBytes.constData(), 32));
    // The list is sealed with the master key's "ruvo/vault" subkey, not with the master key
    // itself.
    QVERIFY(deriveSubkey(master, "ruvo/vault", vaultKey));
    QByteArray list;
    // Everything from byte 95 on is the entry list, sealed with the whole 95-byte header as
    // associated data.
    QVERIFY(aesGcmOpen(vaultKey, file.mid(95), file.left(95), &list));
    QVERIFY(!list.contains(' ')); // compact
    QCOMPARE(QJsonDocument::fromJson(list), QJsonDocument::fromJson(kEntriesJson));
}

void TestVaultStore::opensHandBuiltPbkdf2File() {
    SecureBuffer master, wrapping, vaultKey;
    const QByteArray masterBytes(32, 'M');
    QVERIFY(master.assign(masterBytes.constData(), 32));
    const QByteArray salt(16, 'S');
    // Kind 2 header: the middle number is the PBKDF2 round count (100000) and the other two are
    // zero; the salt sits at bytes 19–34 as in kind 1.
    const QByteArray prefix = QByteArray("RUVO2\x02\x02", 7) + be32(0) + be32(100000) + be32(0) + salt;
    QVERIFY(pbkdf2Sha256("hunter22", salt, 100000, wrapping));
    // Sealing the 32 key bytes adds 28, so the header is 35 + 60 = 95 bytes, the same size as the
    // one the store writes.
    const QByteArray header = prefix + aesGcmSeal(wrapping, masterBytes, prefix);
    QCOMPARE(header.size(), 95);
    QVERIFY(deriveSubkey(master, "ruvo/vault", vaultKey));
    QVERIFY(writePrivateFile(vaultPath(), header + aesGcmSeal(vaultKey, kEntriesJson, header)));

    VaultStore vault(vaultPath(), false);
    QVERIFY(vault.unlock("hunter22"));
    QCOMPARE(vault.entries().size(), 1);
    QCOMPARE(vault.entries().first().user, QString("ada"));
    // The store derives its subkeys from the hand-made master key, so its subkey must equal one
    // derived here directly.
    SecureBuffer settingsKey, expected;
    QVERIFY(vault.deriveSubkey("ruvo/settings", settingsKey));
    QVERIFY(deriveSubkey(master, "ruvo/settings", expected));
    QCOMPARE(bufferBytes(settingsKey), bufferBytes(expected));
    // Saving keeps the header, kind 2 included, and only reseals the list.
    QVERIFY(vault.saveEntry({"b.example", "bob", "pw"}));
    QCOMPARE(readFileBytes(vaultPath()).left(95), header);
}

void TestVaultStore::rejectsDamagedFiles_data() {
    QTest::addColumn<int>("truncateTo");
    QTest::addColumn<int>("flipByte");
    QTest::addColumn<QByteArray>("replaceStart");
    // Shorter than the 125 bytes that rejectsDamagedFiles requires of a freshly created vault.
    QTest::newRow("122 bytes") << 122 << -1 << QByteArray();
    QTest::newRow("version byte 3") << -1 << -1 << QByteArray("RUVO2\x03", 6);
    QTest::newRow("kind 3") << -1 << -1 << QByteArray("RUVO2\x02\x03", 7);
    QTest::newRow("neither magic") << -1 << -1 << QByteArray("RUVO3");
    QTest::newRow("lower-case magic") << -1 << -1 << QByteArray("ruvo2");
    // Bytes 7–10, the first header number (the memory setting, 32768 in a new file), become 1.
    QTest::newRow("memory out of range") << -1 << -1 << QByteArray("RUVO2\x02\x01\x00\x00\x00\x01", 11);
    // Byte 20 lies in the salt (19–34) and byte 60 in the sealed master key (35–94); bytes 110 and
    // 124 lie in the sealed entry list from byte 95 on.
    QTest::newRow("salt byte changed") << -1 << 20 << QByteArray();
    QTest::newRow("wrapped key changed") << -1 << 60 << QByteArray();
    QTest::newRow("entry list tag changed") << -1 << 110 << QByteArray();
    QTest::newRow("entry list ciphertext changed") << -1 << 124 << QByteArray();
}

void TestVaultStore::rejectsDamagedFiles() {
    QFETCH(int, truncateTo);
    QFETCH(int, flipByte);
    QFETCH(QByteArray, replaceStart);
    {
        VaultStore vault(vaultPath(), true);
        QVERIFY(vault.create("password"));
    }
    QByteArray file = readFileBytes(vaultPath());
    // The offsets that the data rows flip must fall inside the file; the highest is 124.
    QVERIFY(file.size() >= 125);
    if (truncateTo >= 0)
        file.truncate(truncateTo);
    if (flipByte >= 0)
        file[flipByte] = char(file[flipByte] ^ 0x01);
    if (!replaceStart.isEmpty())
        file.replace(0, replaceStart.size(), replaceStart);
    QVERIFY(writePrivateFile(vaultPath(), file));
    VaultStore vault(vaultPath(), true);
    QVERIFY(!vault.unlock("password"));
    QVERIFY(!vault.isUnlocked());
    QCOMPARE(readFileBytes(vaultPath()), file); // a failed unlock changes nothing
}

void TestVaultStore::convertsVersion1() {
    const QByteArray v1 = version1File("old password");
    QVERIFY(writePrivateFile(vaultPath(), v1));

    VaultStore vault(vaultPath(), true);
    // Unlocking a version-1 file converts it: the vault is rewritten as version 2 and the old
    // bytes are kept beside it as .ruvo1.bak.
    QVERIFY(vault.unlock("old password"));
    QCOMPARE(vault.entries().size(), 1);
    QCOMPARE(vault.entries().first().password, QString::fromUtf8("pässwörd"));
    QVERIFY(readFileBytes(vaultPath()).startsWith("RUVO2\x02"));
    QCOMPARE(readFileBytes(vaultPath() + ".ruvo1.bak"), v1);

    vault.lock();
    QVERIFY(vault.unlock("old password"));
    QVERIFY(!QFile::exists(vaultPath() + ".ruvo1.bak")); // shredded once version 2 has proved itself

    // A version-1 file again but a wrong password: nothing is converted, no backup appears and the
    // file keeps its bytes.
    QVERIFY(writePrivateFile(vaultPath(), v1));
    QVERIFY(!vault.unlock("wrong"));
    QVERIFY(!QFile::exists(vaultPath() + ".ruvo1.bak"));
    QCOMPARE(readFileBytes(vaultPath()), v1);
    // A version-1 file cut to 48 bytes, which loses most of the sealed list, must be refused.
    QVERIFY(writePrivateFile(vaultPath(), v1.left(48)));
    QVERIFY(!vault.unlock("old password"));
}

// A conversion whose save fails must not unlock: the file would stay version 1, and the next unlock would make a new
// master key, so whatever was sealed with this one meanwhile (settings, bookmarks) could never be opened again.
void TestVaultStore::failedConversionHandsOutNoKey() {
    const QByteArray v1 = version1File("old password");
    QVERIFY(writePrivateFile(vaultPath(), v1));
    QVERIFY(v1.size() < 150); // the backup copy fits under the limit below, the larger version-2 file does not

    // A child process with a file size limit: the backup copy is written, the converted vault is not (disk full).
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit of 150 bytes on any file the child writes.
        const struct rlimit limit = {150, 150};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        VaultStore vault(vaultPath(), true);
        QString reason;
        SecureBuffer subkey;
        const bool unlocked = vault.unlock("old password", &reason);
        // A QVERIFY in the child would return into a copy of the test run, so the child folds
        // every check into its exit status; _exit skips the destructors and exit handlers of the
        // state copied from the parent.
        const bool refused = !unlocked && !vault.isUnlocked() && !vault.deriveSubkey("ruvo/settings", subkey) &&
                             vault.entries().isEmpty() && reason.contains("could not be converted");
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    // Exit status 0 means every check inside the child held.
    QCOMPARE(WEXITSTATUS(status), 0);
    // The failed conversion leaves the version-1 file as it was and removes the backup it wrote.
    QCOMPARE(readFileBytes(vaultPath()), v1);
    QVERIFY(!QFile::exists(vaultPath() + ".ruvo1.bak"));

    // With room on the disk the same file converts.
    VaultStore vault(vaultPath(), true);
    // The parent has no file size limit, so here the same file converts.
    QVERIFY(vault.unlock("old password"));
    QVERIFY(readFileBytes(vaultPath()).startsWith("RUVO2"));
}

void TestVaultStore::oversizedFileIsRefusedUnread() {
    QFile file(vaultPath());
    QVERIFY(QDir().mkpath(QFileInfo(vaultPath()).absolutePath()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("RUVO2\x02");
    QVERIFY(file.resize(qint64(256) * 1024 * 1024)); // sparse: costs no disk
    file.close();
    VaultStore vault(vaultPath(), true);
    QString reason;
    // The store refuses the file on its size alone.
    QVERIFY(!vault.unlock("password", &reason));
    QVERIFY2(reason.contains("vault.bin is larger than 64 MiB"), qPrintable(reason));
    // The file keeps its size: the store neither truncated nor replaced it.
    QCOMPARE(QFileInfo(vaultPath()).size(), qint64(256) * 1024 * 1024);

    // A small file with an unknown magic gets a different reason.
    QVERIFY(writePrivateFile(vaultPath(), "RUVO3 not a vault"));
    QVERIFY(!vault.unlock("password", &reason));
    QVERIFY2(reason.contains("not a vault file"), qPrintable(reason));
}

// A save interrupted between writing and renaming its temporary file leaves a full copy that still opens with the
// password of its time; the store removes it when it opens the file.
void TestVaultStore::staleTemporaryCopyIsShredded() {
    {
        VaultStore vault(vaultPath(), true);
        QVERIFY(vault.create("old password"));
    }
    // Named like the temporary file of a save and kept beside the vault.
    const QString leftover = vaultPath() + ".tmp-Xy12Zq";
    QVERIFY(QFile::copy(vaultPath(), leftover));
    // Access and modification times set an hour back, before the store is constructed.
    const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(leftover).constData(), anHourAgo, 0), 0);

    VaultStore vault(vaultPath(), true);
    // Already removed by the constructor, before any unlock.
    QVERIFY(!QFile::exists(leftover));
    QVERIFY(vault.unlock("old password"));
}

void TestVaultStore::entryRules() {
    VaultStore vault(vaultPath(), true);
    QVERIFY(vault.create("password"));
    QVERIFY(vault.saveEntry({"a.example", "ada", "1"}));
    QVERIFY(vault.saveEntry({"a.example", "Ada", "2"})); // other letter case: a second entry
    QVERIFY(vault.saveEntry({"b.example", "bob", "3"}));
    QVERIFY(vault.saveEntry({"a.example", "carl", "4"}));
    // Same host and user as the first entry, so it replaces that entry in place: still four
    // entries, and the first one now holds "updated".
    QVERIFY(vault.saveEntry({"a.example", "ada", "updated"}));
    QCOMPARE(vault.entries().size(), 4);
    QCOMPARE(vault.entries().at(0).password, QString("updated"));

    // Removes all three a.example entries, whatever their user.
    QVERIFY(vault.removeHost("a.example"));
    QCOMPARE(vault.entries().size(), 1);
    QCOMPARE(vault.entries().at(0).host, QString("b.example"));
    vault.lock();
    // The removal reached the file.
    QVERIFY(vault.unlock("password"));
    QCOMPARE(vault.entries().size(), 1);
}

void TestVaultStore::changePassword() {
    VaultStore vault(vaultPath(), true);
    QVERIFY(vault.create("first password"));
    QVERIFY(vault.saveEntry({"a.example", "ada", "pw"}));
    SecureBuffer before, after;
    QVERIFY(vault.deriveSubkey("ruvo/bookmarks", before));
    // Sealed with a subkey of the first master key, to show that it still opens after the change.
    const QByteArray sealedBookmarks = sealContainer(before, "ruvo/bookmarks", "[]");

    const QByteArray unchanged = readFileBytes(vaultPath());
    // A wrong current password writes nothing and keeps the store unlocked.
    QVERIFY(!vault.changePassword("not the password", "second password"));
    QCOMPARE(readFileBytes(vaultPath()), unchanged);
    QVERIFY(vault.isUnlocked());

    QVERIFY(vault.changePassword("first password", "second password"));
    QVERIFY(vault.deriveSubkey("ruvo/bookmarks", after));
    QCOMPARE(bufferBytes(after), bufferBytes(before)); // same master key, same subkeys
    vault.lock();
    QVERIFY(!vault.unlock("first password"));
    QVERIFY(vault.unlock("second password"));
    QCOMPARE(vault.entries().size(), 1);
    QVERIFY(vault.deriveSubkey("ruvo/bookmarks", after));
    QByteArray plain;
    // The container sealed before the change still opens, since the master key survived the
    // change.
    QVERIFY(openContainer(after, "ruvo/bookmarks", sealedBookmarks, plain));

    // Changing while locked verifies by unlocking, and leaves the store unlocked.
    vault.lock();
    QVERIFY(vault.changePassword("second password", "third password"));
    QVERIFY(vault.isUnlocked());
    vault.lock();
    QVERIFY(vault.unlock("third password"));
}

void TestVaultStore::isVaultData_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("expected");
    // Both magics count as vault data; "RUVO" alone, another magic or no bytes at all do not.
    QTest::newRow("version 2") << QByteArray("RUVO2\x02\x01\x00", 8) << true;
    QTest::newRow("version 1") << QByteArray("RUVO1abc") << true;
    QTest::newRow("container") << QByteArray("RUVS\x01\x0dru") << false;
    QTest::newRow("short") << QByteArray("RUVO") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestVaultStore::isVaultData() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, expected);
    QCOMPARE(::isVaultData(bytes), expected);
}

QTEST_GUILESS_MAIN(TestVaultStore)
#include "tst_vault_store.moc"
