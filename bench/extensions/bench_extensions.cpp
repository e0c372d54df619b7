// What extensions add to loading a page: a local page loaded in a real engine page on the disk profile, without
// extensions, with 20 installed extensions whose content scripts (a script and a style sheet each, run when the
// document is ready, each in its own world) match the page, and with the same 20 made for other sites. Also the
// package reader on a 1 MiB extension. Results are printed, never asserted.
//   scripts/netns.sh build/bench/bench_extensions [--benchmark_...]   (a throw-away HOME; offscreen by default)

#include "app/run_mode.h"
#include "bench/engine_bench_env.h"
#include "extension_fixture.h"
#include "extensions/package_reader.h"
#include "package_builder.h"
#include "storage/settings.h"
#include "web/browser_profile.h"

#include <QApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>

#include <benchmark/benchmark.h>

namespace {

// Both extension sets install this many; main exits with 1 unless each id list ends up exactly
// this long.
constexpr int kExtensions = 20;

// Benchmark state built in main before any benchmark runs; it lives on main's stack and the global
// pointer below is the only way the benchmark functions reach it.
struct Setup {
    fixture::PageServer server;
    QTemporaryDir sources;
    BrowserProfile* profile = nullptr;
    QStringList siteIds;  // content scripts for site.test
    QStringList otherIds; // content scripts for elsewhere.test only
};
Setup* setup = nullptr;

// Builds the files of extension n, with n in the name and %2 as the one match pattern; its script
// sets a data-bench<n> attribute on the root element (n = 3 gives bench3), which loadPages counts
// afterwards.
QHash<QString, QByteArray> benchExtension(int n, const QString& matches) {
    const QByteArray manifest = QStringLiteral(R"({"manifest_version": 3, "name": "Bench %1", "version": "1",
        "permissions": ["storage"], "content_scripts": [{"matches": ["%2"], "js": ["content.js"],
        "css": ["content.css"], "run_at": "document_end"}]})")
                                    .arg(n)
                                    .arg(matches)
                                    .toUtf8();
    return {{QStringLiteral("manifest.json"), manifest},
            {QStringLiteral("content.js"),
             "'use strict';\n(function () {\n  const mark = document.createElement('span');\n  mark.hidden = true;\n"
             "  mark.textContent = chrome.runtime.id;\n  document.body.appendChild(mark);\n"
             "  document.documentElement.dataset['bench" +
                 QByteArray::number(n) + "'] = chrome.i18n.getUILanguage();\n})();\n"},
            {QStringLiteral("content.css"), ".bench-" + QByteArray::number(n) + " { color: rgb(1, 2, 3); }\n"}};
}

// Writes each extension to sources/<prefix><n> and installs it one at a time, so the twenty ids
// come back in order; any failed write or a 20 s wait without the finish signal returns an empty
// list, which main's size check rejects.
QStringList installAll(const QString& matches, const QString& prefix) {
    QStringList ids;
    for (int n = 0; n < kExtensions; ++n) {
        const QString folder = setup->sources.filePath(prefix + QString::number(n));
        if (!fixture::writeFiles(folder, benchExtension(n, matches)))
            return {};
        // The spy exists before the install call, so a finish signal emitted during
        // installExtension itself is caught, and the isEmpty test then skips the wait.
        QSignalSpy finished(setup->profile, &BrowserProfile::extensionInstallFinished);
        setup->profile->installExtension(folder);
        if (finished.isEmpty() && !finished.wait(20000))
            return {};
        // The first argument of the first emission is taken as the extension id.
        ids << finished.first().at(0).toString();
    }
    return ids;
}

// An empty list switches extensions off entirely, so the run without extensions goes through the
// same apply path as the other two.
void enable(const QStringList& ids) {
    Settings settings = Settings::defaults();
    settings.extensionsOn = !ids.isEmpty();
    settings.enabledExtensions = ids;
    setup->profile->applySettings(settings);
}

// Blocks in a local event loop until loadFinished or 20 s pass; on a timeout ok stays false.
bool loadOnce(QWebEnginePage& page, const QUrl& url) {
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool success) {
        ok = success;
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    page.load(url);
    loop.exec();
    return ok;
}

// Three untimed loads come first; each timed iteration is one whole load. After the loop the
// dataset key count of the last page says how many content scripts ran there, one key per
// extension whose script ran.
void loadPages(benchmark::State& state, const QStringList& ids, const QString& host) {
    enable(ids);
    QWebEnginePage page(setup->profile->webProfile());
    int n = 0;
    // The query counts up (/page?0, /page?1, ...), so no two loads ask for the same URL.
    auto next = [&] {
        return setup->server.url(host, QStringLiteral("/page?%1").arg(n++));
    };
    for (int i = 0; i < 3; ++i) // the renderer process and its first page
        loadOnce(page, next());
    for (auto _ : state) {
        if (!loadOnce(page, next())) {
            state.SkipWithError("the page did not load");
            break;
        }
    }
    // The scripts run at document end, which can be after loadFinished, so the count waits a
    // moment first.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    const int marks = evaluate(&page, QStringLiteral("Object.keys(document.documentElement.dataset).length")).toInt();
    state.counters["content scripts run"] = marks;
}

void BM_PageLoadWithoutExtensions(benchmark::State& state) {
    loadPages(state, {}, QStringLiteral("site.test"));
}
// Wall time rather than CPU time, since most of a load happens in the engine's other processes.
BENCHMARK(BM_PageLoadWithoutExtensions)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PageLoadWith20MatchingExtensions(benchmark::State& state) {
    loadPages(state, setup->siteIds, QStringLiteral("site.test"));
}
BENCHMARK(BM_PageLoadWith20MatchingExtensions)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PageLoadWith20ExtensionsForOtherSites(benchmark::State& state) {
    loadPages(state, setup->otherIds, QStringLiteral("site.test"));
}
BENCHMARK(BM_PageLoadWith20ExtensionsForOtherSites)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

// The reader on a package of 64 deflated scripts of 16 KiB (1 MiB unpacked).
void BM_ReadPackage(benchmark::State& state) {
    // Sixty-four generated scripts are zipped once outside the loop; every iteration extracts the
    // same archive into a fresh temporary directory.
    QTemporaryDir dir;
    QHash<QString, QByteArray> files;
    for (int i = 0; i < 64; ++i) {
        QByteArray script;
        // Stops at the first line that takes the script to 16384 bytes or more, so each file ends
        // a little over 16 KiB.
        for (int line = 0; script.size() < 16 * 1024; ++line)
            script += "const value" + QByteArray::number(line) + " = document.title.length * " +
                      QByteArray::number(i * line) + ";\n";
        files.insert(QStringLiteral("js/file%1.js").arg(i), script);
    }
    QList<testpkg::Entry> entries;
    for (auto it = files.begin(); it != files.end(); ++it)
        entries << testpkg::Entry{it.key(), it.value()};
    const QByteArray zip = testpkg::zip(entries);
    const QString package = dir.filePath(QStringLiteral("package.zip"));
    QFile out(package);
    if (!out.open(QIODevice::WriteOnly) || out.write(zip) != zip.size())
        state.SkipWithError("cannot write the package");
    out.close();
    for (auto _ : state) {
        QTemporaryDir target;
        if (extractPackage(package, target.path()) != PackageResult::Extracted)
            state.SkipWithError("the package did not extract");
    }
    // The byte rate is over the compressed archive size, not the unpacked 1 MiB.
    state.SetBytesProcessed(int64_t(state.iterations()) * zip.size());
}
BENCHMARK(BM_ReadPackage)->Unit(benchmark::kMillisecond);

} // namespace

// The environment, names and scheme are all set before QApplication is constructed; the engine
// profile is made only after the application exists.
int main(int argc, char** argv) {
    QTemporaryDir home;
    useThrowAwayEngineHome(home);
    // Test names resolve to the local server; the double quotes keep the rule one engine argument.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--host-resolver-rules=\"MAP *.test 127.0.0.1\"");
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    registerRuvoScheme();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Setup local;
    setup = &local;
    BrowserProfile profile(false, true);
    local.profile = &profile;
    if (!local.server.listen())
        return 1;
    local.siteIds = installAll(QStringLiteral("*://site.test/*"), QStringLiteral("site"));
    local.otherIds = installAll(QStringLiteral("*://elsewhere.test/*"), QStringLiteral("other"));
    // A short or empty id list ends the program before any benchmark runs, so the extension
    // figures always cover all twenty.
    if (local.siteIds.size() != kExtensions || local.otherIds.size() != kExtensions)
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
