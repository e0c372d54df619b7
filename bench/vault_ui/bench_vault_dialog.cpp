// How long the saved-passwords dialog of a vault with 1,000 logins takes to open: built, filled, styled with the
// shell design, shown and painted once (the goal is under 100 ms). The vault is unlocked beforehand; the key
// derivation is measured in bench_crypto. Printed, never asserted. Run: build/bench/bench_vault_dialog (inside
// scripts/netns.sh like every other program).

#include "storage/bookmarks_store.h"
#include "storage/settings.h"
#include "storage/vault_store.h"
#include "theme/theme.h"
#include "vault_ui/vault_controller.h"
#include "vault_ui/vault_dialog.h"

#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_VaultDialogOpen(benchmark::State& state) {
    const int logins = int(state.range(0));
    QTemporaryDir dir;
    VaultStore vault(dir.filePath(QStringLiteral("vault.bin")), true);
    if (!vault.create(QStringLiteral("correct horse battery staple"))) {
        state.SkipWithError("create failed");
        return;
    }
    for (int i = 0; i < logins; ++i) {
        if (!vault.saveEntry({QStringLiteral("host%1.example").arg(i), QStringLiteral("user%1").arg(i),
                              QStringLiteral("password-%1-xxxxxxxx").arg(i)})) {
            state.SkipWithError("saveEntry failed");
            return;
        }
    }
    SettingsStore store(dir.filePath(QStringLiteral("settings.ini")), dir.filePath(QStringLiteral("settings.bin")));
    Settings settings = Settings::defaults();
    BookmarksStore bookmarks(dir.filePath(QStringLiteral("bookmarks.json")));
    QWidget window;
    window.setStyleSheet(Theme::qss(Theme::shellStyleSheet()));
    window.resize(1280, 800);
    window.show();
    VaultController controller({store, settings, vault, bookmarks}, &window, false);

    int rows = 0;
    for (auto _ : state) {
        VaultDialog dialog(controller, &window);
        dialog.show();
        dialog.repaint();
        rows = dialog.findChild<QListWidget*>(QStringLiteral("dialogList"))->count();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_VaultDialogOpen)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setActiveTheme(QStringLiteral("ruvo"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
