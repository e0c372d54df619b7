// scripts/install.sh against a temporary prefix: exactly the listed files, a desktop entry and metainfo that the
// freedesktop and AppStream validators accept, a program that runs from its launcher and passes its Tor bundle
// check, and an --uninstall that removes exactly what was installed, in a user's home the desktop caches as well.

#include "tests/support/file_tree.h"

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Path of the installed metainfo file, relative to the install root. The file list and the
// AppStream validation both use it.
const QString kMetainfo = QStringLiteral("share/metainfo/io.github.ruvo_browser.RuvoBrowser.metainfo.xml");

// Read from the environment on every call. If the variable is unset the result is empty, and every
// path built on it then starts at the file system root.
QString sourceDir() {
    return QString::fromLocal8Bit(qgetenv("RUVO_SOURCE_DIR"));
}

QString buildDir() {
    return QString::fromLocal8Bit(qgetenv("RUVO_BUILD_DIR"));
}

// Outcome of one finished process. A code of -1 means the process did not exit normally (it
// crashed or was killed on timeout), so it can never be mistaken for a real exit status.
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// The default timeout is five minutes, long enough for a full install or uninstall. The
// environment defaults to the test's own, and only the home test passes a changed one.
Run run(const QString& program, const QStringList& arguments, int timeoutMs = 300000,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    // On timeout the process is killed and then reaped, so the QProcess is never destroyed while
    // its child still runs. The exit status then reads as a crash.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    // For example, a normal exit with status 3 gives code 3, and a killed process gives -1
    // whatever its exit code says.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Every file and link below `root`, relative to it, hidden ones included.
QStringList filesBelow(const QString& root) {
    QStringList files;
    // QDir::System also lists dangling symbolic links, so a link the installer left pointing
    // nowhere still shows up in the comparison. Directories themselves are never listed, only what
    // they contain.
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// Unlike filesBelow, this lists only the direct entries of root, directories included. An empty
// result therefore means root itself is empty, with no leftover folders.
QStringList entriesBelow(const QString& root) {
    return QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The bundle folder the build was configured with, read from the CMake cache. If the cache can't
// be read or has no such entry, it falls back to the tor folder of the source tree.
QString bundleDir() {
    QFile cache(buildDir() + QStringLiteral("/CMakeCache.txt"));
    if (cache.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : cache.readAll().split('\n')) {
            // The prefix is exactly 25 characters long, so mid(25) leaves only the path after
            // "PATH=".
            if (line.startsWith("RUVO_TOR_BUNDLE_DIR:PATH="))
                return QString::fromLocal8Bit(line.mid(25));
        }
    }
    return sourceDir() + QStringLiteral("/tor");
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void installsListedFilesAndUninstallsThem();
    void uninstallKeepsWhatItDidNotInstall();
    void userUninstallLeavesTheHomeAsItWas_data();
    void userUninstallLeavesTheHomeAsItWas();
    void metainfoReleasesFollowTheChangelog();

private:
    // Runs the source tree's installer on the already built tree, with prefix, bindir and datadir
    // all below root. Any extra arguments are appended after these.
    Run install(const QString& root, const QStringList& extra = {});
};

Run TestInstall::install(const QString& root, const QStringList& extra) {
    return run(sourceDir() + QStringLiteral("/scripts/install.sh"),
               QStringList{QStringLiteral("--no-build"), QStringLiteral("--build-dir"), buildDir(),
                           QStringLiteral("--prefix"), root + QStringLiteral("/opt/ruvo-browser"),
                           QStringLiteral("--bindir"), root + QStringLiteral("/bin"), QStringLiteral("--datadir"),
                           root + QStringLiteral("/share")} +
                   extra);
}

void TestInstall::installsListedFilesAndUninstallsThem() {
    QTemporaryDir temp;
    const QString root = temp.path();
    // The QTemporaryDir is removed when the test returns, even after a failed check.
    const Run installed = install(root);
    QVERIFY2(installed.code == 0, installed.err.constData());

    // The exact set of files the installer may create. Any extra or missing file fails the
    // QCOMPARE below.
    QStringList expected{QStringLiteral("opt/ruvo-browser/.install-manifest"),
                         QStringLiteral("opt/ruvo-browser/bin/ruvo-browser"),
                         QStringLiteral("opt/ruvo-browser/bin/ruvo-engine-helper"),
                         QStringLiteral("opt/ruvo-browser/scripts/fetch-tor.sh"),
                         QStringLiteral("opt/ruvo-browser/scripts/install.sh"),
                         QStringLiteral("bin/ruvo-browser"),
                         QStringLiteral("share/applications/ruvo-browser.desktop"),
                         QStringLiteral("share/icons/hicolor/scalable/apps/ruvo-browser.svg"),
                         kMetainfo,
                         QStringLiteral("share/man/man1/ruvo-browser.1")};
    // One PNG icon per size. The same list is used again below to check each image's real
    // dimensions.
    const QList<int> sizes{16, 22, 24, 32, 48, 64, 128, 256, 512};
    for (int size : sizes)
        expected.append(QStringLiteral("share/icons/hicolor/%1x%1/apps/ruvo-browser.png").arg(size));
    // The filter list is expected only if the build produced it, so both kinds of build tree pass.
    if (QFile::exists(buildDir() + QStringLiteral("/lists/filter-ubol.txt")))
        expected.append(QStringLiteral("opt/ruvo-browser/bin/lists/filter-ubol.txt"));
    // The whole bundle is copied file for file below opt/ruvo-browser/tor, at the same relative
    // paths.
    for (const QString& file : filesBelow(bundleDir()))
        expected.append(QStringLiteral("opt/ruvo-browser/tor/") + file);
    expected.sort();
    QCOMPARE(filesBelow(root), expected);

    // The manifest names each of them (but itself) once, as installed.
    QFile manifest(root + QStringLiteral("/opt/ruvo-browser/.install-manifest"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    QStringList listed;
    // Each manifest line is tab-separated. Only "f" and "l" lines are counted, and their third
    // field is an absolute path, made relative to root here. Other kinds of line, and the empty
    // line after the last line feed, are skipped.
    for (const QByteArray& line : manifest.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.first() == "f" || fields.first() == "l")
            listed.append(QDir(root).relativeFilePath(QString::fromLocal8Bit(fields.value(2))));
    }
    listed.sort();
    // The manifest does not list itself, so it is dropped from the expected list before the
    // comparison.
    expected.removeOne(QStringLiteral("opt/ruvo-browser/.install-manifest"));
    QCOMPARE(listed, expected);

    // Checks that each icon decodes to the size its folder names. A missing or broken file gives a
    // null QImage of size 0x0 and fails.
    for (int size : sizes)
        QCOMPARE(QImage(root + QStringLiteral("/share/icons/hicolor/%1x%1/apps/ruvo-browser.png").arg(size)).size(),
                 QSize(size, size));

    // The launcher on the PATH runs the installed program, which finds and passes its own Tor bundle.
    const QString program = root + QStringLiteral("/opt/ruvo-browser/bin/ruvo-browser");
    // The PATH launcher must be a symbolic link to the absolute program path, not a copy.
    QCOMPARE(QFileInfo(root + QStringLiteral("/bin/ruvo-browser")).symLinkTarget(), program);
    QCOMPARE(run(root + QStringLiteral("/bin/ruvo-browser"), {QStringLiteral("--version")}).out,
             QByteArray("Ruvo Browser 1.2.0\n"));
    // The bundle check is run on the installed program directly. Its output must name the
    // installed tor folder, with the closing parenthesis, so a bundle found elsewhere does not
    // pass.
    const Run verified = run(program, {QStringLiteral("--verify-tor")});
    QVERIFY2(verified.code == 0, verified.out.constData());
    QVERIFY2(verified.out.startsWith("Tor integrity check passed (") &&
                 verified.out.contains(QFile::encodeName(root + QStringLiteral("/opt/ruvo-browser/tor)"))),
             verified.out.constData());

    // Outside the standard folders the desktop entry names the program by its full path.
    const QString entry = root + QStringLiteral("/share/applications/ruvo-browser.desktop");
    QFile entryFile(entry);
    QVERIFY(entryFile.open(QIODevice::ReadOnly));
    // The Exec line must hold the absolute program path followed by %U, between line feeds, so a
    // partial match inside another key does not count.
    QVERIFY(entryFile.readAll().contains("\nExec=" + QFile::encodeName(program) + " %U\n"));
    const Run desktopCheck = run(QStringLiteral("desktop-file-validate"), {entry});
    // Any output, even a warning, fails the check, not only a nonzero exit.
    QVERIFY2(desktopCheck.code == 0 && desktopCheck.out.isEmpty(), desktopCheck.out + desktopCheck.err);
    const Run metainfoCheck = run(QStringLiteral("appstreamcli"),
                                  {QStringLiteral("validate"), QStringLiteral("--no-net"), root + '/' + kMetainfo});
    QVERIFY2(metainfoCheck.code == 0, metainfoCheck.out + metainfoCheck.err);
    // -ww turns on all warnings and -z discards the formatted output, so any message on stderr is
    // a man page problem.
    const Run manCheck =
        run(QStringLiteral("groff"), {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"),
                                      root + QStringLiteral("/share/man/man1/ruvo-browser.1")});
    QVERIFY2(manCheck.code == 0 && manCheck.err.isEmpty(), manCheck.err.constData());

    // Removed from the installed copy's own script, with no source tree involved.
    const Run removed =
        run(root + QStringLiteral("/opt/ruvo-browser/scripts/install.sh"), {QStringLiteral("--uninstall")});
    QVERIFY2(removed.code == 0, removed.err.constData());
    // Empty means the folders the installer created are gone too, not just its files.
    QCOMPARE(entriesBelow(root), QStringList());
}

void TestInstall::uninstallKeepsWhatItDidNotInstall() {
    QTemporaryDir temp;
    const QString root = temp.path();
    // A second installation replaces the first without leaving anything of it behind.
    for (int i = 0; i < 2; ++i) {
        const Run installed = install(root);
        QVERIFY2(installed.code == 0, installed.err.constData());
    }
    // A file the installer never wrote, in a folder it did create. It must survive, and so must
    // that folder.
    QFile notes(root + QStringLiteral("/share/applications/notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();
    QFile entry(root + QStringLiteral("/share/applications/ruvo-browser.desktop"));
    // Appending changes the installed desktop entry, so it no longer matches what was installed
    // and must be kept, with a warning naming its path.
    QVERIFY(entry.open(QIODevice::Append));
    entry.write("# edited by hand\n");
    entry.close();

    const Run removed = install(root, {QStringLiteral("--uninstall")});
    QVERIFY2(removed.code == 0, removed.err.constData());
    QVERIFY2(removed.err.contains("changed since it was installed, kept: " + QFile::encodeName(entry.fileName())),
             removed.err.constData());
    // Only the user's file and the edited entry remain. Everything else from the install,
    // including the now empty folders, is gone.
    QCOMPARE(filesBelow(root), (QStringList{QStringLiteral("share/applications/notes.txt"),
                                            QStringLiteral("share/applications/ruvo-browser.desktop")}));
    QCOMPARE(entriesBelow(root), QStringList{QStringLiteral("share")});

    // Nothing installed there: a clear error, nothing removed.
    const Run again = install(root, {QStringLiteral("--uninstall")});
    QCOMPARE(again.code, 1);
    QVERIFY2(again.err.contains("no installation in"), again.err.constData());
    QCOMPARE(filesBelow(root).size(), 2);
}

void TestInstall::userUninstallLeavesTheHomeAsItWas_data() {
    QTest::addColumn<bool>("otherEntry"); // another program's desktop entry and the desktop database are there first
    QTest::newRow("fresh account") << false;
    QTest::newRow("desktop database in use") << true;
}

// Runs once without and once with a pre-existing desktop database. The home after uninstalling
// must match the home before installing in both cases.
void TestInstall::userUninstallLeavesTheHomeAsItWas() {
    QFETCH(bool, otherEntry);
    if (QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty())
        QSKIP("update-desktop-database (desktop-file-utils) is not installed");

    // A user's own installation in the default folders below the home, which the desktop reads, so that the
    // installer refreshes the desktop's caches there.
    QTemporaryDir temp;
    const QString home = temp.filePath(QStringLiteral("home"));
    const QString applications = home + QStringLiteral("/.local/share/applications");
    // TMPDIR points into the temporary folder but outside home, so temporary files the tools
    // create do not show up in the home comparison.
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(temp.filePath(QStringLiteral("tmp"))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without the XDG variables, the installer and the desktop tools fall back to their defaults
    // below HOME, so every cache they touch lands inside the home under test.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), temp.filePath(QStringLiteral("tmp")));
    if (otherEntry) {
        QVERIFY(QDir().mkpath(applications));
        QFile entry(applications + QStringLiteral("/viewer.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=image/png;\n");
        entry.close();
        // Builds mimeinfo.cache from the viewer entry alone. After the uninstall the cache must
        // still be there as part of the earlier tree, not deleted along with the program's entry.
        const Run made = run(QStringLiteral("update-desktop-database"), {applications}, 60000, env);
        QVERIFY2(made.code == 0 && QFile::exists(applications + QStringLiteral("/mimeinfo.cache")), made.err);
    }
    // Snapshot of the home taken after the optional setup, so it includes the viewer's entry and
    // cache when that row has them.
    const QStringList before = fileTree(home);

    const QString prefix = home + QStringLiteral("/.local/opt/ruvo-browser");
    const Run installed =
        run(sourceDir() + QStringLiteral("/scripts/install.sh"),
            {QStringLiteral("--no-build"), QStringLiteral("--build-dir"), buildDir(), QStringLiteral("--prefix"),
             prefix, QStringLiteral("--bindir"), home + QStringLiteral("/.local/bin"), QStringLiteral("--datadir"),
             home + QStringLiteral("/.local/share")},
            300000, env);
    QVERIFY2(installed.code == 0, installed.err.constData());
    QFile cache(applications + QStringLiteral("/mimeinfo.cache"));
    QVERIFY(cache.open(QIODevice::ReadOnly));
    // The refreshed cache names the installed entry as the https handler, which shows the
    // installer updated the desktop database after copying.
    QVERIFY(cache.readAll().contains("x-scheme-handler/https=ruvo-browser.desktop;"));
    cache.close();

    const Run removed =
        run(prefix + QStringLiteral("/scripts/install.sh"), {QStringLiteral("--uninstall")}, 300000, env);
    QVERIFY2(removed.code == 0, removed.err.constData());
    // In the fresh row this also means the .local folders and the cache the installer created are
    // gone.
    QCOMPARE(fileTree(home), before);
}

// Both lists are read in document order and compared as wholes, so any difference in the count,
// the order, a version or a date fails.
void TestInstall::metainfoReleasesFollowTheChangelog() {
    // "VERSION DATE" of every release, newest first, as the Debian changelog and the AppStream metainfo list them.
    QStringList changelog;
    QFile debian(sourceDir() + QStringLiteral("/packaging/debian/changelog"));
    QVERIFY(debian.open(QIODevice::ReadOnly));
    // Captures the version inside the parentheses of an entry header line.
    static const QRegularExpression entry(QStringLiteral("^ruvo-browser \\(([^)]+)\\)"));
    // Captures the weekday, day, month and year after the maintainer's address and its two spaces
    // on a sign-off line.
    static const QRegularExpression trailer(QStringLiteral("^ -- .*>  (\\w{3}, \\d{1,2} \\w{3} \\d{4})"));
    QString version;
    for (const QByteArray& line : debian.readAll().split('\n')) {
        // The version is remembered until the next sign-off line, which pairs it with that entry's
        // date.
        if (const auto match = entry.match(QString::fromUtf8(line)); match.hasMatch())
            version = match.captured(1);
        if (const auto match = trailer.match(QString::fromUtf8(line)); match.hasMatch()) {
            const QDate date =
                QLocale::c().toDate(match.captured(1).section(QLatin1Char(' '), 1), QStringLiteral("d MMM yyyy"));
            QVERIFY2(date.isValid(), line.constData());
            // The date is written in ISO form, the form the metainfo date attributes are compared
            // against.
            changelog.append(version + QLatin1Char(' ') + date.toString(Qt::ISODate));
        }
    }
    // An empty changelog would otherwise compare equal to a metainfo file with no releases.
    QVERIFY(!changelog.isEmpty());

    QStringList releases;
    QFile metainfo(sourceDir() + QStringLiteral("/packaging/io.github.ruvo_browser.RuvoBrowser.metainfo.xml"));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&metainfo);
    while (!xml.atEnd()) {
        // Each release element adds "version date" built from its attributes. A missing attribute
        // adds an empty part, which will not match the changelog.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("release"))
            releases.append(xml.attributes().value(QLatin1String("version")).toString() + QLatin1Char(' ') +
                            xml.attributes().value(QLatin1String("date")).toString());
    }
    // A malformed file would stop the loop early with only part of the releases read, so the parse
    // error is reported instead.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(releases, changelog);
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
