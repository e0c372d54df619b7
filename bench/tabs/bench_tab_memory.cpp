// What low-RAM mode saves: a window opens 10 tabs of a local page whose script holds 20 MB of data, selects the
// first, waits for the background sweep, and sums the proportional set size (PSS, /proc/PID/smaps_rollup) of its
// renderer processes. Each mode runs in a fresh child process, since the engine takes its flags once per process:
// low-RAM mode off, then on, in one run. Figures are printed, never asserted.
//
//   scripts/netns.sh build/bench/bench_tab_memory      (inside the namespace: the page comes from a loopback server)
//
// RUVO_FREEZE_MS and RUVO_DISCARD_MS are set short in the children (1000 and 2000 ms), so that the sweep every five
// seconds freezes and then discards the background tabs within about fifteen seconds.

#include "app/run_mode.h"
#include "storage/settings.h"
#include "window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <unistd.h>

namespace {

constexpr int kTabs = 10;
// 20 MiB of distinct numbers held by the page's script (2,621,440 doubles), so that no page can share them.
const QByteArray kPage = "<!doctype html><title>loading</title><script>"
                         "window.data = new Float64Array(20 * 1024 * 1024 / 8);"
                         "for (let i = 0; i < data.length; i++) data[i] = Math.random();"
                         "document.title = 'ready ' + data.byteLength;"
                         "</script>";
const QString kReadyTitle = QStringLiteral("ready 20971520");

struct Measurement {
    qint64 pssKiB = -1;
    int renderers = 0;
    int discarded = 0;
};
std::map<bool, Measurement> g_results;

// ---- child: one window in one mode ----

qint64 parentOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("PPid:"))
            return line.mid(5).trimmed().toLongLong();
    }
    return -1;
}

QByteArray commandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool descendsFrom(qint64 pid, qint64 ancestor) {
    for (qint64 p = parentOf(pid); p > 1; p = parentOf(p)) {
        if (p == ancestor)
            return true;
    }
    return false;
}

// A renderer either says so, or is a child that the sandboxed zygote forked: those keep the zygote's command line.
bool isRenderer(qint64 pid) {
    const QByteArray command = commandLineOf(pid);
    if (command.contains("--type=renderer"))
        return true;
    if (!command.contains("--type=zygote"))
        return false;
    const QByteArray parent = commandLineOf(parentOf(pid));
    return parent.contains("--type=zygote") && !parent.contains("--no-zygote-sandbox");
}

qint64 pssKiBOf(const QString& pid) {
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

Measurement measureRenderers() {
    Measurement m;
    m.pssKiB = 0;
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& name : pids) {
        const qint64 pid = name.toLongLong();
        if (!descendsFrom(pid, self) || !isRenderer(pid))
            continue;
        m.pssKiB += pssKiBOf(name);
        ++m.renderers;
    }
    return m;
}

void serve(QTcpServer& server) {
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (!socket->canReadLine() || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n"
                              "Connection: close\r\nContent-Length: " +
                              QByteArray::number(kPage.size()) + "\r\n\r\n" + kPage);
                socket->disconnectFromHost();
            });
        }
    });
}

int runChild(int argc, char** argv, bool lowRam) {
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    Settings settings = Settings::defaults();
    SettingsStore store;
    store.load(settings);
    settings.lowRamMode = lowRam;
    store.save(settings);
    // The flags the browser starts with in this mode, plus the test name of the loopback server.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            buildEngineFlags(settings, false, false, "--host-resolver-rules=\"MAP *.test 127.0.0.1\""));
    registerRuvoScheme();
    QApplication app(argc, argv);

    QTcpServer server;
    serve(server);
    if (!server.listen(QHostAddress::LocalHost))
        return 2;
    const QUrl url(QStringLiteral("http://site.test:%1/data").arg(server.serverPort()));

    MainWindow window(false, false);
    window.show();
    QTabWidget* tabs = window.tabs();
    for (int i = 0; i < kTabs; ++i)
        window.openInNewTab(url);
    window.closeTab(0); // the first new-tab page: exactly the ten data tabs remain
    auto viewAt = [tabs](int i) {
        return qobject_cast<QWebEngineView*>(tabs->widget(i));
    };
    const bool ready = QTest::qWaitFor(
        [&] {
            for (int i = 0; i < tabs->count(); ++i) {
                if (viewAt(i)->title() != kReadyTitle)
                    return false;
            }
            return true;
        },
        180000);
    if (!ready || tabs->count() != kTabs)
        return 3;

    tabs->setCurrentIndex(0);
    auto discarded = [&] {
        int n = 0;
        for (int i = 1; i < tabs->count(); ++i)
            n += viewAt(i)->page()->lifecycleState() == QWebEnginePage::LifecycleState::Discarded;
        return n;
    };
    // Three sweeps mark, freeze and discard; both modes wait as long, low-RAM mode until every tab is done.
    QTest::qWait(16000);
    if (lowRam && !QTest::qWaitFor([&] { return discarded() == kTabs - 1; }, 60000))
        std::fprintf(stderr, "bench_tab_memory: only %d background tabs were discarded\n", discarded());
    QTest::qWait(3000); // the renderer returns freed memory
    Measurement m = measureRenderers();
    m.discarded = discarded();
    std::printf("RESULT %lld %d %d\n", m.pssKiB, m.renderers, m.discarded);
    std::fflush(stdout);
    return 0;
}

// ---- parent: Google Benchmark around one child per mode ----

Measurement runMode(bool lowRam, QString& error) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* dir : {"home", "config", "data", "cache", "runtime"})
        QDir(home.path()).mkpath(QLatin1String(dir));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("RUVO_FREEZE_MS"), QStringLiteral("1000"));
    env.insert(QStringLiteral("RUVO_DISCARD_MS"), QStringLiteral("2000"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The engine refuses its sandbox to root.
    if (geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--measure"), lowRam ? QStringLiteral("on") : QStringLiteral("off")});
    if (!child.waitForFinished(300000) || child.exitCode() != 0) {
        error = QStringLiteral("the measuring window failed (exit %1)").arg(child.exitCode());
        child.kill();
        return {};
    }
    Measurement m;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 4 && parts[0] == "RESULT")
            m = {parts[1].toLongLong(), parts[2].toInt(), parts[3].toInt()};
    }
    if (m.pssKiB < 0)
        error = QStringLiteral("no result from the measuring window");
    return m;
}

void BM_RendererPss(benchmark::State& state) {
    const bool lowRam = state.range(0) != 0;
    Measurement m;
    for (auto _ : state) {
        QString error;
        m = runMode(lowRam, error);
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    g_results[lowRam] = m;
    state.counters["renderer_pss_MiB"] = double(m.pssKiB) / 1024.0;
    state.counters["renderers"] = m.renderers;
    state.counters["discarded_tabs"] = m.discarded;
}
BENCHMARK(BM_RendererPss)->ArgName("lowRam")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--measure") == 0)
        return runChild(1, argv, qstrcmp(argv[2], "on") == 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_results.count(false) && g_results.count(true) && g_results[false].pssKiB > 0) {
        const double off = double(g_results[false].pssKiB) / 1024.0;
        const double on = double(g_results[true].pssKiB) / 1024.0;
        std::printf("renderer PSS with %d tabs: low-RAM mode off %.1f MiB, on %.1f MiB (%.0f%% of off; goal <= 50%%)\n",
                    kTabs, off, on, 100.0 * on / off);
    }
    return 0;
}
