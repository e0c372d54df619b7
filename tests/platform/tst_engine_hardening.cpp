// The built browser, run as a normal user with the engine's sandbox on, as it ships: a page loads and runs its
// script in a sandboxed renderer, and no process of the browser (the browser itself, the engine's zygotes, renderers
// and utility processes) lets another process of the same user read its environment or attach to it. With
// RUVO_ALLOW_DEBUG=1 every one of them lets it, which also shows that the probe sees a process left open.
//
// As root (CI), the browser and the probe run as a throw-away user made for the test; as a normal user, as that
// user. Root of a user namespace can do neither: the test skips there.

#include "platform/process_hardening.h"
#include "tests/support/page_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kTimeout = 90000;

struct Access {
    bool environReadable = false;
    bool attached = false;
};

// "pid (name) state ppid ..." of a process; empty when it is gone.
QList<QByteArray> statFields(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    // The name may hold blanks and parentheses: the fields from the state on follow the last ')'.
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// Running, not ended and waiting to be reaped (a zombie has no environment to read).
bool running(qint64 pid) {
    const QByteArray state = statFields(pid).value(0);
    return !state.isEmpty() && state != "Z" && state != "X";
}

// The process and every process below it, from the parent links in /proc.
QList<qint64> processTree(qint64 root) {
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (!fields.isEmpty())
            children[fields.value(1).toLongLong()].append(pid);
    }
    QList<qint64> tree{root};
    for (int i = 0; i < tree.size(); ++i)
        tree += children.value(tree.at(i));
    return tree;
}

bool seccompFiltered(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = status.readAll().split('\n');
    return lines.contains("Seccomp:\t2");
}

// What a process of `uid` may do to each process: read /proc/PID/environ, attach with ptrace. Asked from a child
// that takes that user (when it is not this process's own), so that only the targets' own flags decide.
QList<Access> probe(const QList<qint64>& pids, uid_t uid, gid_t gid) {
    std::vector<QByteArray> paths;
    for (qint64 pid : pids)
        paths.push_back(QByteArray("/proc/") + QByteArray::number(pid) + "/environ");
    int results[2];
    if (pipe2(results, O_CLOEXEC) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        // Only system calls from here on: the child of a threaded process.
        if (uid != geteuid() && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(1);
        for (size_t i = 0; i < paths.size(); ++i) {
            char seen[2] = {'-', '-'};
            const int fd = open(paths[i].constData(), O_RDONLY | O_CLOEXEC);
            char byte;
            if (fd >= 0 && read(fd, &byte, 1) >= 0)
                seen[0] = 'r';
            if (fd >= 0)
                close(fd);
            // Seizing does not stop the process; the tracer's exit lets it go again.
            if (ptrace(PTRACE_SEIZE, pid_t(pids[int(i)]), nullptr, nullptr) == 0)
                seen[1] = 'a';
            if (write(results[1], seen, 2) != 2)
                _exit(1);
        }
        _exit(0);
    }
    close(results[1]);
    QByteArray answer;
    char buffer[256];
    ssize_t got;
    while ((got = read(results[0], buffer, sizeof(buffer))) > 0)
        answer.append(buffer, got);
    close(results[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (answer.size() != 2 * pids.size())
        return {};
    QList<Access> access;
    for (int i = 0; i < pids.size(); ++i)
        access.append({answer.at(2 * i) == 'r', answer.at(2 * i + 1) == 'a'});
    return access;
}

bool run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok =
        process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

} // namespace

class TestEngineHardening : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void helperProcesses_data();
    void helperProcesses();

private:
    QTemporaryDir m_programs{QStringLiteral("/tmp/ruvo-hardening-XXXXXX")};
    PageServer m_pages;
    QString m_createdUser;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

void TestEngineHardening::initTestCase() {
    QVERIFY(m_programs.isValid());
    if (geteuid() == 0) {
        QFile map(QStringLiteral("/proc/self/uid_map"));
        QVERIFY(map.open(QIODevice::ReadOnly));
        if (map.readAll().simplified() != "0 0 4294967295")
            QSKIP("root of a user namespace can neither make a normal user nor run the engine's sandbox as root: "
                  "run as root or as a normal user outside a user namespace");
        const QString useradd = QStandardPaths::findExecutable(QStringLiteral("useradd"),
                                                               {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (useradd.isEmpty())
            QSKIP("useradd (Debian package passwd) is needed to make a throw-away user");
        const QString name = QStringLiteral("ruvo-hard-%1").arg(QCoreApplication::applicationPid());
        QString output;
        // Another program may hold the user database's lock for a moment.
        const bool made = QTest::qWaitFor(
            [&] {
                return run(useradd,
                           {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                            QStringLiteral("--user-group"), QStringLiteral("--shell"),
                            QStringLiteral("/usr/sbin/nologin"), name},
                           &output);
            },
            30000);
        QVERIFY2(made, qPrintable(output));
        m_createdUser = name;
        const passwd* user = getpwnam(name.toLocal8Bit().constData());
        QVERIFY(user);
        m_uid = user->pw_uid;
        m_gid = user->pw_gid;
    } else {
        m_uid = getuid();
        m_gid = getgid();
    }

    // The programs are copied where that user can run them: the build tree may lie in a folder only root enters.
    // The helper must sit beside the browser, where the browser looks for it.
    QCOMPARE(chmod(QFile::encodeName(m_programs.path()).constData(), 0755), 0);
    const QString build = QString::fromLocal8Bit(qgetenv("RUVO_BUILD_DIR"));
    for (const QString& name : {QStringLiteral("ruvo-browser"), QString::fromLatin1(kEngineHelperName)})
        QVERIFY2(QFile::copy(build + QLatin1Char('/') + name, m_programs.filePath(name)), qPrintable(name));

    m_pages.pages.insert(QStringLiteral("/hardening"),
                         "<title>hardening</title><script>new Image().src='/script-ran';</script>");
    QVERIFY(m_pages.listen());
}

void TestEngineHardening::cleanupTestCase() {
    if (!m_createdUser.isEmpty()) {
        QString output;
        QVERIFY2(run(QStandardPaths::findExecutable(QStringLiteral("userdel"),
                                                    {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}),
                     {m_createdUser}, &output),
                 qPrintable(output));
    }
}

void TestEngineHardening::helperProcesses_data() {
    QTest::addColumn<bool>("allowDebug");
    QTest::newRow("as shipped") << false;
    QTest::newRow("RUVO_ALLOW_DEBUG=1") << true;
}

void TestEngineHardening::helperProcesses() {
    QFETCH(bool, allowDebug);
    m_pages.seen.clear();
    // A home of that user's own, with the private runtime folder the browser expects.
    QTemporaryDir home(QStringLiteral("/tmp/ruvo-hardening-home-XXXXXX"));
    QVERIFY(home.isValid());
    const QStringList folders{QString(),
                              QStringLiteral("config"),
                              QStringLiteral("data"),
                              QStringLiteral("cache"),
                              QStringLiteral("tmp"),
                              QStringLiteral("runtime")};
    for (const QString& folder : folders) {
        const QByteArray path = QFile::encodeName(home.filePath(folder));
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(path)));
        QCOMPARE(chown(path.constData(), m_uid, m_gid), 0);
        QCOMPARE(chmod(path.constData(), 0700), 0);
    }

    // Nothing of the test's own environment (no QTWEBENGINE_DISABLE_SANDBOX, no RUVO_ALLOW_DEBUG) reaches it.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                       QStringLiteral("--host-resolver-rules=\"MAP *.test 127.0.0.1\""));
    if (allowDebug)
        environment.insert(QStringLiteral("RUVO_ALLOW_DEBUG"), QStringLiteral("1"));

    const QString browser = m_programs.filePath(QStringLiteral("ruvo-browser"));
    const QString page = m_pages.url(QStringLiteral("site.test"), QStringLiteral("/hardening"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (m_createdUser.isEmpty()) {
        process.start(browser, {page});
    } else {
        // setpriv executes the browser in its own place, so the process id stays the browser's.
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                       QStringLiteral("--clear-groups"), QStringLiteral("--"), browser, page});
    }
    QVERIFY(process.waitForStarted());
    const qint64 browserPid = process.processId();

    // The page's script ran: a renderer works with the sandbox on.
    QTRY_VERIFY_WITH_TIMEOUT(m_pages.seen.contains(QStringLiteral("site.test /script-ran")), kTimeout);
    QList<qint64> tree = processTree(browserPid);
    tree.removeIf([](qint64 pid) { return !running(pid); });
    QVERIFY2(tree.size() >= 3, "the engine started no helper processes");
    QVERIFY2(std::any_of(tree.cbegin(), tree.cend(), seccompFiltered), "no helper process runs in the sandbox");

    const QList<Access> access = probe(tree, m_uid, m_gid);
    QCOMPARE(access.size(), tree.size());
    int checked = 0;
    for (int i = 0; i < tree.size(); ++i) {
        // A renderer the engine ended meanwhile says nothing either way.
        if (!running(tree.at(i)))
            continue;
        ++checked;
        const QString what = QStringLiteral("process %1 (%2)")
                                 .arg(tree.at(i))
                                 .arg(i == 0 ? QStringLiteral("the browser") : QStringLiteral("a helper"));
        QVERIFY2(access.at(i).environReadable == allowDebug, qPrintable(what + QStringLiteral(": environment")));
        QVERIFY2(access.at(i).attached == allowDebug, qPrintable(what + QStringLiteral(": ptrace attach")));
    }

    QVERIFY(checked >= 3);

    // The browser ends on SIGTERM and takes its helpers with it.
    process.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::none_of(tree.cbegin(), tree.cend(),
                     [](qint64 pid) { return QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }),
        kTimeout);
}

QTEST_GUILESS_MAIN(TestEngineHardening)

#include "tst_engine_hardening.moc"
