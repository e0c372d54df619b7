// The vault locks on the desktop's real D-Bus signals: logind's PrepareForSleep and session Lock on the system
// bus, ActiveChanged of the screen savers on the session bus. Two private dbus-daemons stand in for the buses
// (the window connects to them because their addresses are set before anything touches D-Bus), and dbus-send
// emits the signals, as logind when it owns logind's name for the moment.

#include "app/run_mode.h"
#include "i18n/ui_text.h"
#include "tests/vault_ui/vault_test_util.h"
#include "vault_ui/vault_controller.h"
#include "vault_ui/vault_dialog.h"

#include <QApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

using namespace vault_test;

namespace {

const QString kPassword = QStringLiteral("correct horse");

// One private bus: the address dbus-daemon printed, trimmed of its newline, and the daemon's pid.
// Both stay empty or 0 when starting failed, which initTestCase reports as "no private
// dbus-daemon".
struct Bus {
    QByteArray address;
    pid_t pid = 0;
};
Bus systemBus;
Bus sessionBus;

// A dbus-daemon of its own that ends with this process, even when the test crashes.
Bus startBus() {
    // Returned as it is on every failure path: empty address, pid 0.
    Bus bus;
    int out[2];
    if (::pipe(out) != 0)
        return bus;
    // In the child, the parent-death signal makes the kernel send SIGTERM when the test process
    // dies. Stdout becomes the pipe's write end, so `--print-address=1` writes the address into
    // the pipe. `_exit(127)` is reached only when exec fails.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end, so if the child dies without printing, fgets sees end
    // of file. The address is then left empty.
    FILE* stream = ::fdopen(out[0], "r");
    char line[512];
    // Only the first line is read: the daemon prints its address as a single line. A failed fork
    // (pid < 0) records nothing even if the stream opened.
    if (pid > 0 && stream && std::fgets(line, sizeof line, stream)) {
        bus.address = QByteArray(line).trimmed();
        bus.pid = pid;
    }
    // fclose also closes the pipe's read end; the daemon keeps running.
    if (stream)
        std::fclose(stream);
    return bus;
}

// Counts every signal of the kinds the window listens to, from any sender: once it has one, the window's own
// connection on the same bus has been handed the same message.
class Witness : public QObject {
    Q_OBJECT
public:
    // Incremented by either slot, for every matching signal on either bus.
    int seen = 0;
public Q_SLOTS:
    // The slot signatures match the signals' arguments: a bool for PrepareForSleep and
    // ActiveChanged, none for Lock.
    void onBool(bool) { ++seen; }
    void onVoid() { ++seen; }
};

} // namespace

class TestSessionLock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void locksOnSignal_data();
    void locksOnSignal();

private:
    // A member, so the connections made in initTestCase stay alive for every test function.
    Witness m_witness;
};

void TestSessionLock::initTestCase() {
    // Empty addresses mean startBus failed in main before the application was made.
    QVERIFY2(!systemBus.address.isEmpty() && !sessionBus.address.isEmpty(), "no private dbus-daemon");
    QVERIFY(QDBusConnection::systemBus().isConnected());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // Empty service and path match any sender and object path, so signals sent without logind's
    // name are counted too.
    QDBusConnection::systemBus().connect(QString(), QString(), QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), &m_witness, SLOT(onBool(bool)));
    QDBusConnection::systemBus().connect(QString(), QString(), QStringLiteral("org.freedesktop.login1.Session"),
                                         QStringLiteral("Lock"), &m_witness, SLOT(onVoid()));
    // Both screen saver interfaces are watched on the session bus, as in the rows of
    // locksOnSignal_data.
    for (const char* interface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
        QDBusConnection::sessionBus().connect(QString(), QString(), QLatin1String(interface),
                                              QStringLiteral("ActiveChanged"), &m_witness, SLOT(onBool(bool)));
}

void TestSessionLock::init() {
    // Set per test function; a leftover object warning fails the running test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted")));
    setUiLanguage(QStringLiteral("en"));
    resetProfile();
}

void TestSessionLock::locksOnSignal_data() {
    QTest::addColumn<QString>("sender"); // "logind": dbus-send owning logind's name; "anyone": without it
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("argument"); // "true", "false" or "" for none
    QTest::addColumn<bool>("lockOnSleep");
    QTest::addColumn<bool>("locks");
    const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
    const QString session = QStringLiteral("org.freedesktop.login1.Session");
    const QString saver = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString gnome = QStringLiteral("org.gnome.ScreenSaver");
    const QString login1 = QStringLiteral("/org/freedesktop/login1");
    // A session object path under login1; the rows send Lock to it as logind would.
    const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");
    QTest::newRow("sleep") << "logind" << login1 << manager << "PrepareForSleep"
                           << "true" << true << true;
    QTest::newRow("waking up") << "logind" << login1 << manager << "PrepareForSleep"
                               << "false" << true << false;
    QTest::newRow("sleep, setting off") << "logind" << login1 << manager << "PrepareForSleep"
                                        << "true" << false << false;
    // Same signal as "sleep", but sent without owning logind's name: the witness counts it, and
    // the vault must stay open.
    QTest::newRow("sleep from a stranger") << "anyone" << login1 << manager << "PrepareForSleep"
                                           << "true" << true << false;
    QTest::newRow("session lock") << "logind" << sessionPath << session << "Lock"
                                  << "" << true << true;
    QTest::newRow("session lock, setting off") << "logind" << sessionPath << session << "Lock"
                                               << "" << false << false;
    // Screen saver signals lock from "anyone": no name ownership is asked of them.
    QTest::newRow("freedesktop screen saver") << "anyone"
                                              << "/org/freedesktop/ScreenSaver" << saver << "ActiveChanged"
                                              << "true" << true << true;
    QTest::newRow("short screen saver path") << "anyone"
                                             << "/ScreenSaver" << saver << "ActiveChanged"
                                             << "true" << true << true;
    QTest::newRow("GNOME screen saver") << "anyone"
                                        << "/org/gnome/ScreenSaver" << gnome << "ActiveChanged"
                                        << "true" << true << true;
    QTest::newRow("screen saver ends") << "anyone"
                                       << "/org/freedesktop/ScreenSaver" << saver << "ActiveChanged"
                                       << "false" << true << false;
    QTest::newRow("screen saver, setting off") << "anyone"
                                               << "/org/gnome/ScreenSaver" << gnome << "ActiveChanged"
                                               << "true" << false << false;
}

void TestSessionLock::locksOnSignal() {
    QFETCH(QString, sender);
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QString, name);
    QFETCH(QString, argument);
    QFETCH(bool, lockOnSleep);
    QFETCH(bool, locks);
    changeSettings([&](Settings& s) { s.lockOnSleep = lockOnSleep; });
    createVault(kPassword, {{"example.com", "ada", "pw"}});
    MainWindow window(false, false);
    QVERIFY(unlockThroughPrompt(window, kPassword));
    // An open dialog, so a lock can also be seen closing it.
    VaultDialog dialog(*window.vaultUi(), &window);
    dialog.show();

    // A baseline, because the witness keeps counting across rows.
    const int seenBefore = m_witness.seen;
    // The interface picks the bus: login1 signals go to the system bus, screen savers to the
    // session bus.
    const bool onSystemBus = interface.startsWith(QLatin1String("org.freedesktop.login1"));
    QStringList arguments{QStringLiteral("--bus=") +
                          QString::fromUtf8(onSystemBus ? systemBus.address : sessionBus.address)};
    // logind's signals count only from the owner of its name.
    if (sender == QLatin1String("logind"))
        arguments << QStringLiteral("--sender=org.freedesktop.login1");
    // dbus-send takes the object path, then "interface.member" as one argument, e.g.
    // "org.freedesktop.login1.Manager.PrepareForSleep".
    arguments << QStringLiteral("--type=signal") << path << interface + QLatin1Char('.') + name;
    // Lock carries no argument, so nothing is appended for it.
    if (!argument.isEmpty())
        arguments << QStringLiteral("boolean:") + argument;
    // QProcess::execute blocks until dbus-send exits; 0 means the signal was sent.
    QCOMPARE(QProcess::execute(QStringLiteral("dbus-send"), arguments), 0);
    // Waits on the witness rather than a fixed delay. Once it has the signal, the window's
    // connection on the same bus has been handed it too.
    QTRY_VERIFY_WITH_TIMEOUT(m_witness.seen > seenBefore, 10000);
    if (locks) {
        QTRY_VERIFY(!window.vaultUi()->vault().isUnlocked());
        QVERIFY(!dialog.isVisible());
        return;
    }
    // For the rows that must not lock, the queued message is given some turns of the event loop to
    // act. Only then does an open vault show it was ignored.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    QVERIFY(window.vaultUi()->vault().isUnlocked());
    QVERIFY(dialog.isVisible());
}

int main(int argc, char* argv[]) {
    // Before the application exists: nothing may have connected to the real buses yet.
    systemBus = startBus();
    sessionBus = startBus();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address);
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.address);
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    registerRuvoScheme();
    int status = 0;
    {
        QApplication app(argc, argv);
        TestSessionLock test;
        status = QTest::qExec(&test, argc, argv);
    }
    // A pid of 0 means that daemon never started and is not signalled.
    for (const Bus& bus : {systemBus, sessionBus}) {
        if (bus.pid > 0)
            ::kill(bus.pid, SIGTERM);
    }
    return status;
}

#include "tst_session_lock.moc"
