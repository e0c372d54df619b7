// Cost of the protected store's building blocks: the password key derivation at the vault's default and
// low-memory parameters, AES-256-GCM sealing and opening, and saving a vault of 1,000 logins.
// Printed, never asserted. Run: build/bench/bench_crypto (inside scripts/netns.sh like every other program).

#include "crypto/kdf.h"
#include "crypto/seal.h"
#include "crypto/secure_buffer.h"
#include "storage/vault_store.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

double peakRssMiB() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

void argon2id(benchmark::State& state, bool lowMemory) {
    const KdfParams params = defaultKdfParams(lowMemory);
    const QByteArray password = "correct horse battery staple";
    const QByteArray salt(16, 's');
    SecureBuffer key;
    const double before = peakRssMiB();
    for (auto _ : state) {
        if (!derivePasswordKey(password, salt, params, key))
            state.SkipWithError("derivation failed");
        benchmark::DoNotOptimize(key.data());
    }
    state.counters["memory_KiB"] = params.memoryKiB;
    state.counters["iterations"] = params.iterations;
    state.counters["peak_rss_MiB"] = peakRssMiB();
    state.counters["peak_rss_growth_MiB"] = peakRssMiB() - before;
    state.SetLabel(kdf_detail::argon2Backend());
}

void BM_Argon2idLowMemory(benchmark::State& state) {
    argon2id(state, true);
}
void BM_Argon2idDefault(benchmark::State& state) {
    argon2id(state, false);
}
// Low memory first: the process's peak only grows, so the second row's growth is its own extra.
BENCHMARK(BM_Argon2idLowMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Argon2idDefault)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AesGcmSeal(benchmark::State& state) {
    SecureBuffer key;
    const QByteArray raw(32, 'k');
    (void)key.assign(raw.constData(), 32);
    const QByteArray plaintext(state.range(0), 'p');
    for (auto _ : state)
        benchmark::DoNotOptimize(aesGcmSeal(key, plaintext, "header"));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AesGcmSeal)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_AesGcmOpen(benchmark::State& state) {
    SecureBuffer key;
    const QByteArray raw(32, 'k');
    (void)key.assign(raw.constData(), 32);
    const QByteArray blob = aesGcmSeal(key, QByteArray(state.range(0), 'p'), "header");
    QByteArray out;
    for (auto _ : state) {
        if (!aesGcmOpen(key, blob, "header", &out))
            state.SkipWithError("open failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AesGcmOpen)->Arg(64)->Arg(4096)->Arg(1 << 20);

// The derivation happens once, at creation; each iteration is one save: subkey, JSON, seal, atomic write.
void BM_VaultSave1000(benchmark::State& state) {
    QTemporaryDir dir;
    VaultStore vault(dir.filePath("vault.bin"), true);
    if (!vault.create("benchmark password")) {
        state.SkipWithError("create failed");
        return;
    }
    for (int i = 0; i < 1000; ++i) {
        if (!vault.saveEntry({QStringLiteral("host%1.example").arg(i), QStringLiteral("user%1").arg(i),
                              QStringLiteral("password-%1-xxxxxxxx").arg(i)})) {
            state.SkipWithError("saveEntry failed");
            return;
        }
    }
    for (auto _ : state) {
        if (!vault.save())
            state.SkipWithError("save failed");
    }
    state.counters["file_bytes"] = double(QFileInfo(vault.path()).size());
}
BENCHMARK(BM_VaultSave1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
