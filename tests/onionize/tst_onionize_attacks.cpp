// Onionize under attack: each row is an attack, tried as an attacker or an unlucky user would, on copies of the
// bundle with a real Tor, real windows and real engine pages inside the private network namespace, and named after
// the outcome it must have. The engine sends everything to Tor's SOCKS port (as in an Onionize process), except
// site.test, which reaches the local page server directly.

#include "app/run_mode.h"
#include "i18n/ui_text.h"
#include "onionize/port_owner.h"
#include "onionize/tor_bundle.h"
#include "onionize/tor_launcher.h"
#include "onionize/tor_session.h"
#include "onionize_test_util.h"
#include "onionize_window_util.h"
#include "platform/data_locations.h"
#include "window/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEngineView>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace onionize_test;

namespace {

// Answers every request with one page and counts what reaches it.
class PageServer : public QObject {
public:
    explicit PageServer(const QByteArray& html) : m_html(html) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_received += socket->readAll();
                    if (!m_html.isEmpty() && m_received.contains("\r\n\r\n"))
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
                                      "Content-Length: " +
                                      QByteArray::number(m_html.size()) + "\r\n\r\n" + m_html);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://site.test:%1%2").arg(m_server.serverPort()).arg(path));
    }
    int connections() const { return m_connections; }
    const QByteArray& received() const { return m_received; }

private:
    QTcpServer m_server;
    QByteArray m_html;
    QByteArray m_received;
    int m_connections = 0;
};

bool processAlive(qint64 pid) {
    return QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid));
}

enum class Attack {
    SwapAfterHash,
    PortTakeover,
    PushStatePrivate,
    PushStateOnionize,
    Sigterm,
    Sigint,
    Sighup,
    LinkedDataFolder,
    OversizeFile,
    AnonAlone,
};

} // namespace

class TstOnionizeAttacks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        REQUIRE_PRIVATE_NETWORK();
        REQUIRE_BUILT_BUNDLE();
        setUiLanguage(QStringLiteral("en"));
    }
    void init() {
        m_bundle = std::make_unique<QTemporaryDir>();
        QVERIFY(copyBundle(m_bundle->path()));
    }
    void cleanup() {
        qunsetenv("RUVO_TOR_DIR");
        QCOMPARE(listenerPid(TorSocksPort), 0); // no row leaves a Tor or a listener behind
    }

    void attacks_data() {
        QTest::addColumn<Attack>("attack");
        QTest::newRow("tor swapped after it was hashed: the swapped file never runs") << Attack::SwapAfterHash;
        QTest::newRow("a listener takes 9250 after Tor died: it receives nothing") << Attack::PortTakeover;
        QTest::newRow("a private window's page pushes onionize.html: nothing happens") << Attack::PushStatePrivate;
        QTest::newRow("an Onionize window's page pushes onionize.html: the window stays open")
            << Attack::PushStateOnionize;
        QTest::newRow("SIGTERM: Tor stopped, its data folder removed") << Attack::Sigterm;
        QTest::newRow("SIGINT: Tor stopped, its data folder removed") << Attack::Sigint;
        QTest::newRow("SIGHUP: Tor stopped, its data folder removed") << Attack::Sighup;
        QTest::newRow("data/ is a link to a correct copy: refused") << Attack::LinkedDataFolder;
        QTest::newRow("a 16 GB sparse data/geoip: refused unread") << Attack::OversizeFile;
        QTest::newRow("--anon alone: no Tor label anywhere") << Attack::AnonAlone;
    }
    void attacks() {
        QFETCH(Attack, attack);
        switch (attack) {
        case Attack::SwapAfterHash:
            return swapAfterHash();
        case Attack::PortTakeover:
            return portTakeover();
        case Attack::PushStatePrivate:
            return pushState(false);
        case Attack::PushStateOnionize:
            return pushState(true);
        case Attack::Sigterm:
            return terminationSignal(SIGTERM);
        case Attack::Sigint:
            return terminationSignal(SIGINT);
        case Attack::Sighup:
            return terminationSignal(SIGHUP);
        case Attack::LinkedDataFolder:
            return refusedBundle(QStringLiteral("link"));
        case Attack::OversizeFile:
            return refusedBundle(QStringLiteral("oversize"));
        case Attack::AnonAlone:
            return anonAlone();
        }
    }

private:
    QString bundle() const { return m_bundle->path(); }

    qint64 startSession(TorSession& session) {
        BundleDir dir(bundle());
        QString refusal;
        if (!session.start(refusal))
            qWarning("tor did not start: %s", qPrintable(refusal));
        return session.torPid();
    }

    // Once hashed, the bytes are in a sealed copy: a file swapped in at the bundle's path afterwards (an inotify
    // watcher is quick enough) is never opened again.
    void swapAfterHash() {
        TorBundleCheck check;
        {
            BundleDir dir(bundle());
            check = verifyTorBundleForStart();
        }
        QCOMPARE(check.status, TorBundleStatus::Passed);
        const QString marker = bundle() + QStringLiteral("/ran");
        const QString tor = bundle() + QStringLiteral("/tor");
        QVERIFY(QFile::remove(tor));
        QVERIFY(writeFile(tor, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\nexec sleep 30\n"));
        QVERIFY(QFile::setPermissions(tor, QFile::permissions(tor) | QFileDevice::ExeOwner));

        QString error;
        std::unique_ptr<QProcess> process(startTor(check, error));
        QVERIFY2(process, qPrintable(error));
        QVERIFY(processRunsCopy(process->processId(), check.sealed->program));
        QVERIFY(isVerifiedTorProcess(process->processId()));
        QVERIFY(!QFileInfo::exists(marker));
        stopTor(process.release());
    }

    // Tor dies and another program takes its port at once, before the window could notice: the page the window then
    // tries to load must not reach it, not even a SOCKS greeting.
    void portTakeover() {
        TorSession session;
        const qint64 pid = startSession(session);
        QVERIFY(pid > 0);
        MainWindow window(true, true);
        window.watchTor(&session);
        window.show();
        auto* failLine = window.findChild<QWidget*>(QStringLiteral("torFailLine"));
        QVERIFY(failLine && failLine->isHidden());
        QWebEngineView* view = viewAt(window, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!view->url().isEmpty(), kLoadTimeout);

        PageServer taker{QByteArray()};
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        // No event is handled in between: the taker is as quick as the kernel lets it be.
        QElapsedTimer clock;
        clock.start();
        while (!taker.listen(TorSocksPort) && clock.elapsed() < 5000)
            QThread::msleep(2);
        QCOMPARE(listenerPid(TorSocksPort), QCoreApplication::applicationPid());
        view->load(QUrl(QStringLiteral("http://secret-destination.test/")));

        // The window notices, stops its pages (the load above among them) and shows the red line. Loads started
        // afterwards, in the same tab and in a new one, are refused too.
        QTRY_VERIFY_WITH_TIMEOUT(failLine->isVisible(), kLoadTimeout);
        QSignalSpy finished(view, &QWebEngineView::loadFinished);
        view->load(QUrl(QStringLiteral("http://secret-destination.test/again")));
        QWebEngineView* second = window.newTab();
        QSignalSpy secondFinished(second, &QWebEngineView::loadFinished);
        second->load(QUrl(QStringLiteral("http://secret-destination.test/tab")));
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && !secondFinished.isEmpty(), kLoadTimeout);
        QCOMPARE(finished.first().first().toBool(), false);
        QTest::qWait(500); // a late connection would show now; nothing asserts on time
        QCOMPARE(taker.connections(), 0);
        QCOMPARE(taker.received(), QByteArray());
    }

    // A web page can put anything into its URL; only the browser's own switching page may steer Onionize.
    void pushState(bool onionWindow) {
        PageServer site("<title>article</title><script>history.pushState(null, '', "
                        "'/article?ref=onionize.html');</script>");
        QVERIFY(site.listen());
        TorSession session;
        if (onionWindow)
            QVERIFY(startSession(session) > 0);
        // In a private window a toggle would start opening an Onionize window, which shows a dialog here.
        BoxAnswer dialogs;
        MainWindow window(true, onionWindow);
        if (onionWindow)
            window.watchTor(&session);
        window.show();
        QWebEngineView* view = viewAt(window, 0);
        view->load(site.url(QStringLiteral("/article")));
        QTRY_VERIFY_WITH_TIMEOUT(view->url().toString().endsWith(QLatin1String("?ref=onionize.html")), kLoadTimeout);
        for (int i = 0; i < 5; ++i) // what the URL change could start waits at most an event-loop turn
            QCoreApplication::processEvents();
        QTest::qWait(1500); // the reported attack closed the window after about 1.5 s
        QVERIFY(window.isVisible());
        QVERIFY(dialogs.boxes().isEmpty());
    }

    // A signal ends the browser the normal way: its Tor is stopped and Tor's data folder removed.
    void terminationSignal(int signal) {
        QProcess browser;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("RUVO_TOR_DIR"), bundle());
        browser.setProcessEnvironment(environment);
        browser.start(qEnvironmentVariable("RUVO_BUILD_DIR") + QStringLiteral("/ruvo-browser"),
                      {QStringLiteral("--anon"), QStringLiteral("--tor")});
        QVERIFY(browser.waitForStarted());
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += browser.readAllStandardError()).contains("Ruvo: verified bundled tor"),
                                 30000);
        const qint64 tor = listenerPid(TorSocksPort);
        QVERIFY(tor > 0);
        QVERIFY(QFileInfo::exists(torDataDir() + QStringLiteral("/lock")));

        QCOMPARE(::kill(pid_t(browser.processId()), signal), 0);
        QVERIFY(browser.waitForFinished(20000));
        QCOMPARE(browser.exitStatus(), QProcess::NormalExit);
        QCOMPARE(browser.exitCode(), 0);
        QVERIFY(!processAlive(tor));
        QVERIFY(!QFileInfo::exists(runtimeFolder() + QStringLiteral("/tor-data")));
    }

    // File-level changes stop the start sequence before anything runs, and the refusal names the check.
    void refusedBundle(const QString& change) {
        QStringList problems;
        if (change == QLatin1String("link")) {
            const QString data = bundle() + QStringLiteral("/data");
            QVERIFY(QDir().rename(data, bundle() + QStringLiteral("-data")));
            QVERIFY(QFile::link(bundle() + QStringLiteral("-data"), data));
            problems << QStringLiteral("symlink not allowed: data/geoip")
                     << QStringLiteral("symlink not allowed: data/geoip6")
                     << QStringLiteral("symlink not allowed: data/torrc-defaults");
        } else {
            QFile geoip(bundle() + QStringLiteral("/data/geoip"));
            QVERIFY(geoip.resize(qint64(16) << 30)); // sparse: no disk space, and days of hashing if it were read
            problems << QStringLiteral("changed: data/geoip");
        }
        TorSession session;
        BundleDir dir(bundle());
        QString refusal;
        QVERIFY(!session.start(refusal));
        QCOMPARE(session.refusalKind(), TorRefusal::Integrity);
        QCOMPARE(refusal,
                 QStringLiteral("Tor integrity check failed for %1:\n  \u2022 %2")
                     .arg(QFileInfo(bundle()).canonicalFilePath(), problems.join(QStringLiteral("\n  \u2022 "))));
        QCOMPARE(listenerPid(TorSocksPort), 0);
        if (change == QLatin1String("link"))
            QVERIFY(QFile::remove(bundle() + QStringLiteral("/data")));
    }

    // A private window without Tor must not claim Tor's protection in any of its labels.
    void anonAlone() {
        MainWindow window(true, false);
        window.show();
        QWebEngineView* view = viewAt(window, 0);
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("New Tab"), kLoadTimeout);
        QVERIFY(documentComplete(view));
        QVERIFY(!window.windowTitle().contains(QLatin1String("Onion")));
        auto* onion = window.findChild<QAbstractButton*>(QStringLiteral("onionBtn"));
        QVERIFY(!onion->isChecked());
        QCOMPARE(onion->text(), uiText("anon.private"));
        QCOMPARE(evaluate(view, QStringLiteral("document.querySelector('.onion').classList.contains('on')")),
                 QVariant(false));
        const auto labels = window.findChildren<QLabel*>();
        for (QLabel* label : labels) {
            if (label->isVisibleTo(&window))
                QVERIFY2(!label->text().contains(QLatin1String("Onionize")), qPrintable(label->text()));
        }
    }

    std::unique_ptr<QTemporaryDir> m_bundle = std::make_unique<QTemporaryDir>();
};

int main(int argc, char* argv[]) {
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    registerRuvoScheme();
    // As an Onionize process: everything through Tor's SOCKS port; only the local page server is reached directly.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--proxy-server=socks5://127.0.0.1:9250 --proxy-bypass-list=site.test "
                                          "--host-resolver-rules=\"MAP *.test 127.0.0.1\"");
    QApplication app(argc, argv);
    TstOnionizeAttacks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_onionize_attacks.moc"
