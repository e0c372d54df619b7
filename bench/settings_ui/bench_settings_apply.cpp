// What the settings page costs with a large user block list: pushing the settings into the profile and its request
// filter (the apply step), checking the list for lines that are not host names, saving the INI file, one keystroke
// in a list editor as the page handles it, and opening the page. Results are printed, never asserted.
//   bench_settings_apply [--benchmark_...]     (runs with a throw-away HOME; the offscreen platform by default)

#include "app/run_mode.h"
#include "bench/engine_bench_env.h"
#include "settings_ui/host_list_check.h"
#include "settings_ui/settings_page.h"
#include "storage/settings.h"
#include "web/browser_profile.h"
#include "web/url_interceptor.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QString userHosts(int count) {
    QString text;
    text.reserve(count * 32);
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("h%1.tracker%2.example.com\n").arg(i).arg(i % 97);
    return text;
}

Settings withBlockList(int count) {
    Settings settings = Settings::defaults();
    settings.filterExtra = userHosts(count);
    settings.filterAllow = QStringLiteral("cdn.example.com\n");
    return settings;
}

// As a keystroke at the end of the block list: the list differs by one host from one apply to the next.
void BM_ProfileApplySettings(benchmark::State& state) {
    BrowserProfile profile;
    const Settings settings = withBlockList(int(state.range(0)));
    Settings typed = settings;
    typed.filterExtra += QStringLiteral("x");
    bool odd = false;
    for (auto _ : state) {
        profile.applySettings(odd ? typed : settings);
        odd = !odd;
    }
    if (profile.interceptor()->userBlockHosts().size() < size_t(state.range(0)))
        state.SkipWithError("the block list did not reach the filter");
}
BENCHMARK(BM_ProfileApplySettings)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_HostListCheck(benchmark::State& state) {
    const QString text = userHosts(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(checkHostList(text).hosts);
}
BENCHMARK(BM_HostListCheck)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SettingsSave(benchmark::State& state) {
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("RuvoBrowser.ini")), dir.filePath(QStringLiteral("settings.bin")));
    const Settings settings = withBlockList(int(state.range(0)));
    for (auto _ : state)
        store.save(settings);
}
BENCHMARK(BM_SettingsSave)->Arg(100000)->Unit(benchmark::kMillisecond);

// One keystroke in the block list editor: the list check, then apply (profile, filter, save) from the controls.
void BM_PageKeystroke(benchmark::State& state) {
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("RuvoBrowser.ini")), dir.filePath(QStringLiteral("settings.bin")));
    BrowserProfile profile;
    Settings settings = withBlockList(int(state.range(0)));
    SettingsPage page(&settings, &profile, &store, false);
    auto* editor = page.findChild<QPlainTextEdit*>();
    bool odd = false;
    for (auto _ : state) {
        // Typing at the end: a character in, then out again, so that the list stays the same size.
        QTextCursor cursor(editor->document());
        cursor.movePosition(QTextCursor::End);
        if (odd)
            cursor.deletePreviousChar();
        else
            cursor.insertText(QStringLiteral("x"));
        odd = !odd;
    }
}
BENCHMARK(BM_PageKeystroke)->Arg(100000)->Unit(benchmark::kMillisecond);

// Opening the settings tab with such a list: the whole page, both editors filled and checked.
void BM_PageOpen(benchmark::State& state) {
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("RuvoBrowser.ini")), dir.filePath(QStringLiteral("settings.bin")));
    BrowserProfile profile;
    Settings settings = withBlockList(int(state.range(0)));
    for (auto _ : state) {
        SettingsPage page(&settings, &profile, &store, false);
        benchmark::DoNotOptimize(page.children().size());
    }
}
BENCHMARK(BM_PageOpen)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    useThrowAwayEngineHome(home);
    // As the browser does before its application exists, so that profiles can install the scheme's handler.
    registerRuvoScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
