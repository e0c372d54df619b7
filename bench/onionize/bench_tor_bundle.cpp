// One full bundle check (walk + hashing every file from disk), and the full verified start's check (the same, with
// the program and the GeoIP files read once into sealed in-memory copies and hashed there), beside the raw SHA-256
// throughput over the same bytes already in memory, which is the limit both can approach. The last line is the
// ratio of the verified start to raw SHA-256 (goal: at most 1.3). Results are printed, never asserted.
//   bench_tor_bundle [--benchmark_...]     (RUVO_TOR_DIR may name another bundle; default: the built one)

#include "onionize/tor_bundle.h"

#include <QDirIterator>
#include <QFile>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>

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

void BM_VerifiedStart(benchmark::State& state) {
    qputenv("RUVO_TOR_DIR", benchBundle().toLocal8Bit());
    const qint64 bytes = totalBytes(bundleFiles());
    for (auto _ : state) {
        const TorBundleCheck check = verifyTorBundleForStart();
        if (!check.sealed) {
            state.SkipWithError("the bundle does not pass its check (rebuild after scripts/fetch-tor.sh)");
            break;
        }
        benchmark::DoNotOptimize(check.sealed->program.descriptor());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_VerifiedStart)->Unit(benchmark::kMillisecond);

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

// The console output, followed by the ratio of the verified start to raw SHA-256 of the same bytes, in real and in
// CPU time (the means, when the runs are repeated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration ? run.repetitions <= 1 : run.aggregate_name == "mean")
                m_times[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto start = m_times.find("BM_VerifiedStart");
        const auto raw = m_times.find("BM_RawSha256SameBytes");
        if (start == m_times.end() || raw == m_times.end() || raw->second.first <= 0 || raw->second.second <= 0)
            return;
        std::printf("verified start (read, hash, seal) / raw SHA-256 of the same bytes: %.2fx real, %.2fx CPU "
                    "(goal: at most 1.3x)\n",
                    start->second.first / raw->second.first, start->second.second / raw->second.second);
    }

private:
    std::map<std::string, std::pair<double, double>> m_times;
};

} // namespace

int main(int argc, char** argv) {
    std::printf("bundle: %s\n", qPrintable(benchBundle()));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
