/*
 * Checks the platform file helpers against real files: backup names, shredding, owner-only modes,
 * private folders and files, saves that survive failure, removal of stale save temporaries,
 * size-limited reads, the startup log and where the runtime folder lies. Before every test
 * function, init() makes a fresh temporary folder, and path() resolves names inside it, so no test
 * sees another's files. Tests that change XDG_RUNTIME_DIR or RUVO_STARTUP_LOG set them back or
 * unset them before they end. The location tests read XDG_CONFIG_HOME and XDG_DATA_HOME from the
 * environment the test runs in.
 */
#include "platform/data_locations.h"
#include "platform/file_ops.h"
#include "platform/startup_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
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

// Truncates or creates the file and writes the bytes; a failed QVERIFY here returns from this
// helper only, but the test function is still marked failed.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// An empty result does not tell a missing file from an empty one; tests that need the difference
// use pathExists.
QByteArray readRaw(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// lstat reports a link's own mode instead of its target's; the 07777 mask keeps the permission,
// setuid, setgid and sticky bits and drops the file type. When lstat fails, the zero-initialised
// stat gives 0.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

class TestFileOps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Replacing the pointer deletes the previous test's folder, with everything in it, before the
    // new one is made.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void backupNameTakesFirstFreeNumber_data();
    void backupNameTakesFirstFreeNumber();
    void shredWithBackupsWalksEveryNumber();
    void shredRefusesFoldersLinksAndMissingFiles();
    void shredDeletesContentAndEmptyFiles();
    void restrictToOwnerSetsModesAndRefusesLinks();
    void makePrivateFolder();
    void hardenTreeReachesEveryFileButNoLink();
    void writePrivateFileIsOwnerOnlyAndRefusesLinks();
    void staleTemporariesOfASaveAreShredded();
    void shortWriteKeepsPreviousFile();
    void backupsCopyAndMove();
    void readFileBytesReportsOpening();
    void readFileBytesRefusesOversizedFiles_data();
    void readFileBytesRefusesOversizedFiles();
    void cleanseClears();
    void startupLogOnlyWithExactlyOne_data();
    void startupLogOnlyWithExactlyOne();
    void runtimeFolderInTheSessionOnlyWhenPrivate_data();
    void runtimeFolderInTheSessionOnlyWhenPrivate();
    void locations();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir; // fresh for every test function
};

// An entry starting with "link:" becomes a symbolic link to a missing file; any other entry
// becomes a small regular file.
void TestFileOps::backupNameTakesFirstFreeNumber_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing there") << QStringList{} << "f.bak";
    QTest::newRow("path taken") << QStringList{"f.bak"} << "f.bak.1";
    QTest::newRow("path, 1 and 2 taken") << QStringList{"f.bak", "f.bak.1", "f.bak.2"} << "f.bak.3";
    // With f.bak and f.bak.2 present, numbering starts again at 1, which is free, so a gap is
    // filled before anything higher is tried.
    QTest::newRow("gap is reused") << QStringList{"f.bak", "f.bak.2"} << "f.bak.1";
    // f.bak.1 exists only as a link whose target is missing; the expected f.bak.2 shows such a
    // link still takes its number.
    QTest::newRow("dangling link counts as taken") << QStringList{"f.bak", "link:f.bak.1"} << "f.bak.2";
}

void TestFileOps::backupNameTakesFirstFreeNumber() {
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString& name : existing) {
        // mid(5) drops the five characters of "link:" to get the name.
        if (name.startsWith("link:"))
            QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath(name.mid(5))));
        else
            writeRaw(dir.filePath(name), "x");
    }
    QCOMPARE(backupName(dir.filePath("f.bak")), dir.filePath(expected));
}

// Neither s nor s.1 to s.4 exist, yet s.5 and s.700 are both shredded, so the walk does not stop
// at the first missing number.
void TestFileOps::shredWithBackupsWalksEveryNumber() {
    writeRaw(path("s.5"), "five");
    writeRaw(path("s.700"), "seven hundred");
    QCOMPARE(shredWithBackups(path("s")), 2);
    QVERIFY(!pathExists(path("s.5")));
    QVERIFY(!pathExists(path("s.700")));

    // Base t, t.1 and t.999 give a count of 3 while t.1000 survives, so the numbered walk ends at
    // 999.
    writeRaw(path("t"), "base");
    writeRaw(path("t.1"), "one");
    writeRaw(path("t.999"), "last");
    writeRaw(path("t.1000"), "beyond the walk");
    QCOMPARE(shredWithBackups(path("t")), 3);
    QVERIFY(pathExists(path("t.1000")));
}

// Folders, missing names and links are all refused, and in each case nothing underneath is
// touched: the inner folder stays, and neither the link nor its target changes.
void TestFileOps::shredRefusesFoldersLinksAndMissingFiles() {
    QVERIFY(QDir().mkpath(path("folder/inner")));
    QVERIFY(!shredFile(path("folder")));
    QVERIFY(QFileInfo(path("folder/inner")).isDir());

    QVERIFY(!shredFile(path("missing")));

    writeRaw(path("target"), "keep me");
    QVERIFY(QFile::link(path("target"), path("link")));
    QVERIFY(!shredFile(path("link")));
    QCOMPARE(readRaw(path("target")), QByteArray("keep me"));
    QVERIFY(isLink(path("link")));
}

// An empty file can still be shredded and removed.
void TestFileOps::shredDeletesContentAndEmptyFiles() {
    writeRaw(path("empty"), {});
    QVERIFY(shredFile(path("empty")));
    QVERIFY(!pathExists(path("empty")));

    // A second hard link shows what the shred wrote into the file's blocks before the name went away.
    const QByteArray secret(10000, 's');
    writeRaw(path("secret"), secret);
    // The witness shares the file's blocks; after the shred, reading it gives 10000 zero bytes,
    // proving the content was overwritten with zeros before the name was removed.
    QVERIFY(::link(QFile::encodeName(path("secret")).constData(), QFile::encodeName(path("witness")).constData()) == 0);
    QVERIFY(shredFile(path("secret")));
    QVERIFY(!pathExists(path("secret")));
    QCOMPARE(readRaw(path("witness")), QByteArray(secret.size(), '\0'));
}

// A file goes from 0644 to 0600 and a folder from 0755 to 0700. A link is refused, and hardenFile
// on the same link leaves the target at 0644.
void TestFileOps::restrictToOwnerSetsModesAndRefusesLinks() {
    writeRaw(path("file"), "x");
    QVERIFY(QFile::setPermissions(path("file"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadOther | QFileDevice::ReadGroup));
    QVERIFY(restrictToOwner(path("file")));
    QCOMPARE(modeOf(path("file")), mode_t(0600));

    QVERIFY(QDir().mkpath(path("dir")));
    ::chmod(QFile::encodeName(path("dir")).constData(), 0755);
    QVERIFY(restrictToOwner(path("dir")));
    QCOMPARE(modeOf(path("dir")), mode_t(0700));

    writeRaw(path("shared"), "x");
    ::chmod(QFile::encodeName(path("shared")).constData(), 0644);
    QVERIFY(QFile::link(path("shared"), path("shared-link")));
    QVERIFY(!restrictToOwner(path("shared-link")));
    hardenFile(path("shared-link"));
    QCOMPARE(modeOf(path("shared")), mode_t(0644));

    QVERIFY(!restrictToOwner(path("missing")));
}

// An empty path is refused. The test folder is opened to 0755 first so the check below can see
// that the existing parent keeps its mode.
void TestFileOps::makePrivateFolder() {
    QVERIFY(!::makePrivateFolder(QString()));
    ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755);
    QVERIFY(::makePrivateFolder(path("a/b/c")));
    // Every folder made on the way is private; the existing parent is the user's and keeps its mode.
    QCOMPARE(modeOf(path("a")), mode_t(0700));
    QCOMPARE(modeOf(path("a/b")), mode_t(0700));
    QCOMPARE(modeOf(path("a/b/c")), mode_t(0700));
    QCOMPARE(modeOf(m_dir->path()), mode_t(0755));

    // A link to a folder is refused without changing the real folder's 0755 mode, and so is a
    // plain file.
    QVERIFY(QDir().mkpath(path("real")));
    ::chmod(QFile::encodeName(path("real")).constData(), 0755);
    QVERIFY(QFile::link(path("real"), path("alias")));
    QVERIFY(!::makePrivateFolder(path("alias")));
    QCOMPARE(modeOf(path("real")), mode_t(0755));

    writeRaw(path("plain-file"), "x");
    QVERIFY(!::makePrivateFolder(path("plain-file")));
}

// The folder names contain a blank, and the tree holds one link to a file and one to a folder,
// both pointing outside it.
void TestFileOps::hardenTreeReachesEveryFileButNoLink() {
    QVERIFY(QDir().mkpath(path("tree/Service Worker/CacheStorage/abc")));
    writeRaw(path("tree/Visited Links"), "x");
    writeRaw(path("tree/Service Worker/CacheStorage/abc/index.txt"), "https://site.example/");
    writeRaw(path("outside"), "x");
    QVERIFY(QDir().mkpath(path("outside-dir")));
    QVERIFY(QFile::link(path("outside"), path("tree/file-link")));
    QVERIFY(QFile::link(path("outside-dir"), path("tree/dir-link")));
    for (const char* entry : {"tree", "tree/Service Worker", "tree/Service Worker/CacheStorage",
                              "tree/Service Worker/CacheStorage/abc", "outside-dir"})
        ::chmod(QFile::encodeName(path(entry)).constData(), 0755);
    for (const char* entry : {"tree/Visited Links", "tree/Service Worker/CacheStorage/abc/index.txt", "outside"})
        ::chmod(QFile::encodeName(path(entry)).constData(), 0644);

    // Every folder and file inside the tree ends owner-only, while the targets outside keep 0644
    // and 0755, so neither link was followed.
    hardenTree(path("tree"));
    QCOMPARE(modeOf(path("tree")), mode_t(0700));
    QCOMPARE(modeOf(path("tree/Service Worker/CacheStorage/abc")), mode_t(0700));
    QCOMPARE(modeOf(path("tree/Visited Links")), mode_t(0600));
    QCOMPARE(modeOf(path("tree/Service Worker/CacheStorage/abc/index.txt")), mode_t(0600));
    QCOMPARE(modeOf(path("outside")), mode_t(0644));
    QCOMPARE(modeOf(path("outside-dir")), mode_t(0755));
}

// Missing parent folders are made with 0700 and the file with 0600; writing again replaces the
// content.
void TestFileOps::writePrivateFileIsOwnerOnlyAndRefusesLinks() {
    QVERIFY(writePrivateFile(path("new/dir/file.bin"), "content"));
    QCOMPARE(readRaw(path("new/dir/file.bin")), QByteArray("content"));
    QCOMPARE(modeOf(path("new/dir/file.bin")), mode_t(0600));
    QCOMPARE(modeOf(path("new/dir")), mode_t(0700));

    QVERIFY(writePrivateFile(path("new/dir/file.bin"), "replaced"));
    QCOMPARE(readRaw(path("new/dir/file.bin")), QByteArray("replaced"));

    // Writing through the link fails and leaves the linked file unchanged. The Hidden listing
    // shows no temporary file left beside file.bin.
    writeRaw(path("victim"), "original");
    QVERIFY(QFile::link(path("victim"), path("trap")));
    QVERIFY(!writePrivateFile(path("trap"), "overwritten"));
    QCOMPARE(readRaw(path("victim")), QByteArray("original"));
    QVERIFY(isLink(path("trap")));
    QCOMPARE(QDir(m_dir->path() + "/new/dir").entryList(QDir::Files | QDir::Hidden), QStringList{"file.bin"});
}

// A real short write: a child process with a small file-size limit, so write(2) stops with EFBIG part way.
void TestFileOps::shortWriteKeepsPreviousFile() {
    const QString target = path("settings.bin");
    const QByteArray previous = "previous content that must survive";
    QVERIFY(writePrivateFile(target, previous));

    // The child works on its own copy of the test's state; only its exit code reports back.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // Ignoring SIGXFSZ makes a write past the 4096-byte limit fail with EFBIG instead of killing
    // the child, and the 1 MiB write is far past that limit. _exit skips the exit handlers
    // inherited from the parent.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool written = writePrivateFile(target, QByteArray(1 << 20, 'n'));
        ::_exit(written ? 1 : 0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    // Exit 0 means writePrivateFile returned false; 1 would mean it claimed success for a short
    // write.
    QCOMPARE(WEXITSTATUS(status), 0); // the write reported failure
    QCOMPARE(readRaw(target), previous);
    // The old content is intact and only settings.bin is listed, so the failed save removed its
    // temporary file.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.bin"});
}

// An interrupted save leaves its temporary file, a full copy of the new content, behind. Only regular files of the
// exact temporary name that have sat untouched for a minute are taken: a save in progress in another process is
// never that old.
void TestFileOps::staleTemporariesOfASaveAreShredded() {
    // Sets both access and modification time to the given number of seconds ago;
    // AT_SYMLINK_NOFOLLOW ages a link itself, not its target.
    const auto age = [this](const char* name, int seconds) {
        const struct timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path(name)).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    QVERIFY(writePrivateFile(path("vault.bin"), "current"));
    // The stale names have exactly six letters or digits after ".tmp-". Each kept name differs in
    // one way: only five seconds old, seven characters, punctuation, another base name, or being a
    // link.
    const QStringList stale = {"vault.bin.tmp-a1B2c3", "vault.bin.tmp-ZZZZZZ"};
    const QStringList kept = {"vault.bin.tmp-fresh1", "vault.bin.tmp-toolong1", "vault.bin.tmp-a.b-cd",
                              "bookmarks.bin.tmp-a1B2c3", "vault.bin.tmp-link00"};
    // mid(0, 4) leaves out the link entry, which is made below as a link to "outside" rather than
    // as a file.
    for (const QString& name : stale + kept.mid(0, 4))
        writeRaw(path(name), "old vault");
    writeRaw(path("outside"), "not ours");
    QVERIFY(QFile::link(path("outside"), path("vault.bin.tmp-link00")));
    // mid(1) skips the fresh entry, which is aged only five seconds afterwards.
    for (const QString& name : stale + kept.mid(1))
        age(qPrintable(name), 3600);
    age("vault.bin.tmp-fresh1", 5);

    // Only the two stale names count. The saved vault.bin and the file behind the link both keep
    // their content.
    QCOMPARE(shredStaleTemporaries(path("vault.bin")), 2);
    for (const QString& name : stale)
        QVERIFY2(!pathExists(path(name)), qPrintable(name));
    for (const QString& name : kept)
        QVERIFY2(pathExists(path(name)), qPrintable(name));
    QCOMPARE(readRaw(path("vault.bin")), QByteArray("current"));
    QCOMPARE(readRaw(path("outside")), QByteArray("not ours"));
}

// The source is made 0644 so the test can see that backups are 0600 whatever the source's mode.
void TestFileOps::backupsCopyAndMove() {
    writeRaw(path("vault.bin"), "v1 bytes");
    ::chmod(QFile::encodeName(path("vault.bin")).constData(), 0644);
    const QString copy1 = copyToBackup(path("vault.bin"), ".ruvo1.bak");
    QCOMPARE(copy1, path("vault.bin.ruvo1.bak"));
    // The second copy finds the first backup name taken and gets ".1", the same numbering as
    // backupName.
    const QString copy2 = copyToBackup(path("vault.bin"), ".ruvo1.bak");
    QCOMPARE(copy2, path("vault.bin.ruvo1.bak.1"));
    QCOMPARE(readRaw(copy2), QByteArray("v1 bytes"));
    QCOMPARE(modeOf(copy2), mode_t(0600));
    QVERIFY(pathExists(path("vault.bin")));

    // Moving removes the original, and the moved file keeps the content and gets mode 0600.
    const QString moved = moveToBackup(path("vault.bin"), ".unreadable.bak");
    QCOMPARE(moved, path("vault.bin.unreadable.bak"));
    QVERIFY(!pathExists(path("vault.bin")));
    QCOMPARE(readRaw(moved), QByteArray("v1 bytes"));
    QCOMPARE(modeOf(moved), mode_t(0600));

    // Missing sources, folders and links each yield an empty name instead of a backup.
    QVERIFY(copyToBackup(path("missing"), ".bak").isEmpty());
    QVERIFY(moveToBackup(path("missing"), ".bak").isEmpty());
    QVERIFY(QDir().mkpath(path("folder")));
    QVERIFY(moveToBackup(path("folder"), ".bak").isEmpty());
    QVERIFY(QFile::link(moved, path("link")));
    QVERIFY(copyToBackup(path("link"), ".bak").isEmpty());
}

// An empty result alone is ambiguous; opened is false for a missing file and for a link, and true
// for an empty file.
void TestFileOps::readFileBytesReportsOpening() {
    bool opened = true;
    QVERIFY(readFileBytes(path("missing"), &opened).isEmpty());
    QVERIFY(!opened);
    writeRaw(path("empty"), {});
    QVERIFY(readFileBytes(path("empty"), &opened).isEmpty());
    QVERIFY(opened);
    writeRaw(path("data"), "abc");
    QCOMPARE(readFileBytes(path("data"), &opened), QByteArray("abc"));
    QVERIFY(QFile::link(path("data"), path("data-link")));
    QVERIFY(readFileBytes(path("data-link"), &opened).isEmpty());
    QVERIFY(!opened);
}

// Rows sit exactly at the limit, one byte over it, and far over it.
void TestFileOps::readFileBytesRefusesOversizedFiles_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    QTest::newRow("at the limit") << kMaxStoreFileBytes << true;
    QTest::newRow("one byte over") << kMaxStoreFileBytes + 1 << false;
    QTest::newRow("256 MiB") << qint64(256) * 1024 * 1024 << false;
}

void TestFileOps::readFileBytesRefusesOversizedFiles() {
    QFETCH(qint64, size);
    QFETCH(bool, read);
    QFile sparse(path("vault.bin"));
    // resize extends the file to the requested size without writing its bytes.
    QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(size));
    sparse.close();
    // opened starts as the opposite of the expected value, so the check below shows readFileBytes
    // really set it.
    bool opened = !read;
    QString reason;
    QCOMPARE(readFileBytes(path("vault.bin"), &opened, &reason).size(), read ? size : 0);
    QCOMPARE(opened, read);
    QCOMPARE(reason.isEmpty(), read);
    // The refusal reason is expected to name the file and say it is larger than 64 MiB.
    if (!read)
        QVERIFY2(reason.contains("vault.bin is larger than 64 MiB"), qPrintable(reason));
}

// The test only checks that both overloads leave their argument empty afterwards.
void TestFileOps::cleanseClears() {
    QByteArray bytes("secret");
    cleanse(bytes);
    QVERIFY(bytes.isEmpty());
    QString text("secret");
    cleanse(text);
    QVERIFY(text.isEmpty());
}

// Only the exact value "1" turns the log on; "true", "11", a trailing blank and an empty value all
// leave it off.
void TestFileOps::startupLogOnlyWithExactlyOne_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("logged");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("true") << QByteArray("true") << false;
    QTest::newRow("11") << QByteArray("11") << false;
    QTest::newRow("1 with blank") << QByteArray("1 ") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestFileOps::startupLogOnlyWithExactlyOne() {
    QFETCH(QByteArray, value);
    QFETCH(bool, logged);
    // The old log is removed first so a file left by an earlier row cannot make this row pass.
    const QString log = QDir::tempPath() + "/ruvo-startup.log";
    QFile::remove(log);
    qputenv("RUVO_STARTUP_LOG", value);
    startupLog("tor: verify");
    startupLog(QString::fromUtf8("tor: verify ök"));
    qunsetenv("RUVO_STARTUP_LOG");
    QCOMPARE(QFileInfo::exists(log), logged);
    if (logged) {
        // Both calls append a line, and the non-ASCII text is stored as UTF-8; the log is created
        // owner-only.
        QCOMPARE(readRaw(log), QString::fromUtf8("tor: verify\ntor: verify ök\n").toUtf8());
        QCOMPARE(modeOf(log), mode_t(0600));
    }
}

void TestFileOps::runtimeFolderInTheSessionOnlyWhenPrivate_data() {
    // "@" stands for the test's own "run" path; a mode of -1 makes "run" a file, and -2 makes it a
    // link to a 0700 folder.
    QTest::addColumn<QString>("variable"); // "@" stands for the test's folder "run"
    QTest::addColumn<int>("mode");         // of "run"; -1: "run" is a file, -2: a link to a private folder
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("inSession");

    QTest::newRow("private session folder") << "@" << 0700 << false << true;
    QTest::newRow("no variable") << QString() << 0700 << false << false;
    QTest::newRow("relative path") << "run" << 0700 << false << false;
    QTest::newRow("readable by the group") << "@" << 0750 << false << false;
    QTest::newRow("open to everyone like /tmp") << "@" << 01777 << false << false;
    QTest::newRow("a file") << "@" << -1 << false << false;
    QTest::newRow("a link to a private folder") << "@" << -2 << false << false;
    QTest::newRow("another user's folder") << "@" << 0700 << true << false;
}

void TestFileOps::runtimeFolderInTheSessionOnlyWhenPrivate() {
    QFETCH(QString, variable);
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, inSession);
    // Giving "run" to uid and gid 65534 needs root, so that row is skipped otherwise.
    if (otherOwner && ::geteuid() != 0)
        QSKIP("needs root to give a folder to another user");

    const QString run = path("run");
    if (mode == -1) {
        writeRaw(run, "not a folder");
    } else if (mode == -2) {
        QVERIFY(QDir().mkdir(path("real")));
        QCOMPARE(::chmod(QFile::encodeName(path("real")).constData(), 0700), 0);
        QVERIFY(QFile::link(path("real"), run));
    } else {
        QVERIFY(QDir().mkdir(run));
        QCOMPARE(::chmod(QFile::encodeName(run).constData(), mode_t(mode)), 0);
    }
    if (otherOwner)
        QCOMPARE(::chown(QFile::encodeName(run).constData(), 65534, 65534), 0);

    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // The guard puts the old value back even when a failed check returns early.
    auto restore = qScopeGuard([&saved] { qputenv("XDG_RUNTIME_DIR", saved); });
    if (variable.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(variable == QLatin1String("@") ? run : variable));

    // Whenever the session folder is not accepted, the expected location is this folder under
    // XDG_DATA_HOME.
    const QString disk = qEnvironmentVariable("XDG_DATA_HOME") + "/Ruvo/RuvoBrowser/runtime";
    const QString expected = inSession ? run + "/ruvo-browser" : disk;
    QCOMPARE(diskRuntimeFolder(), disk);
    // Asking where it is makes nothing.
    QCOMPARE(runtimeFolderPath(), expected);
    QVERIFY(!pathExists(expected));
    // runtimeFolder creates the folder with mode 0700, and runtimeFolderPath agrees with it
    // afterwards; removing it lets the next row start clean.
    QCOMPARE(runtimeFolder(), expected);
    QCOMPARE(modeOf(expected), mode_t(0700));
    QCOMPARE(runtimeFolderPath(), expected);
    QVERIFY(QDir().rmdir(expected));
}

void TestFileOps::locations() {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // Both the settings file and the data root sit under XDG_CONFIG_HOME; only the runtime folder
    // falls back under XDG_DATA_HOME.
    QCOMPARE(iniFilePath(), config + "/Ruvo/RuvoBrowser.ini");
    QCOMPARE(dataRoot(), config + "/Ruvo/RuvoBrowser");
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(runtimeFolder(), data + "/Ruvo/RuvoBrowser/runtime");
    QCOMPARE(modeOf(runtimeFolder()), mode_t(0700));

    // When the usual place cannot be a folder, a per-process temporary folder serves.
    QVERIFY(QDir().rmdir(runtimeFolder()));
    // A regular file at the usual place stops it from being a folder, which forces the per-process
    // fallback under the temporary folder.
    writeRaw(data + "/Ruvo/RuvoBrowser/runtime", "not a folder");
    const QString fallback = runtimeFolder();
    QVERIFY(fallback.startsWith(QDir::tempPath() + "/ruvo-browser-"));
    QVERIFY(QFileInfo(fallback).isDir());
    QCOMPARE(modeOf(fallback), mode_t(0700));
    // Later calls return the same fallback instead of making a new one each time.
    QCOMPARE(runtimeFolder(), fallback);
    // Readers find the files where the process keeps them.
    QCOMPARE(runtimeFolderPath(), fallback);
}

// Runs the tests without a GUI application, since none of these helpers needs one.
QTEST_GUILESS_MAIN(TestFileOps)
#include "tst_file_ops.moc"
