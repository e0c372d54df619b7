// One full bundle check (walk + hashing every file from disk) beside the raw SHA-256 throughput over the same bytes
// already in memory, which is the limit the check can approach. Results are printed, never asserted.
//   bench_tor_bundle [--benchmark_...]     (RUVO_TOR_DIR may name another bundle; default: the built one)

#include "onionize/tor_bundle.h"

#include <QDirIterator>
#include <QFile>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>

namespace {

QString benchBundle() {
    const QByteArray override = qgetenv("RUVO_TOR_DIR");
    return override.isEmpty() ? QStringLiteral(RUVO_TOR_BUNDLE_DIR) : QString::fromLocal8Bit(override);
}

QList<QByteArray> bundleFiles() {
    QList<QByteArray> files;
    QDirIterator it(benchBundle(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.append(file.readAll());
    }
    return files;
}

qint64 totalBytes(const QList<QByteArray>& files) {
    qint64 n = 0;
    for (const QByteArray& f : files)
        n += f.size();
    return n;
}

void BM_FullBundleCheck(benchmark::State& state) {
    qputenv("RUVO_TOR_DIR", benchBundle().toLocal8Bit());
    const qint64 bytes = totalBytes(bundleFiles());
    for (auto _ : state) {
        const TorBundleCheck check = verifyTorBundle();
        if (check.status != TorBundleStatus::Passed) {
            state.SkipWithError("the bundle does not pass its check (rebuild after scripts/fetch-tor.sh)");
            break;
        }
        benchmark::DoNotOptimize(check.problems.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_FullBundleCheck)->Unit(benchmark::kMillisecond);

void BM_RawSha256SameBytes(benchmark::State& state) {
    const QList<QByteArray> files = bundleFiles();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        for (const QByteArray& f : files) {
            EVP_Digest(f.constData(), static_cast<size_t>(f.size()), digest, &length, EVP_sha256(), nullptr);
            benchmark::DoNotOptimize(digest);
        }
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(files));
}
BENCHMARK(BM_RawSha256SameBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::printf("bundle: %s\n", qPrintable(benchBundle()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
