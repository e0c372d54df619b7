// Request-filter speed over real traffic: rule loading, and whole decisions (host extraction included) with the
// generated rules and the built-in list. Figures are printed, never asserted.
//
// Data: RUVO_REQUESTS_TSV (default ../shared/data/requests.tsv beside the checkout) and RUVO_RULES (default
// lists/filter-ubol.txt of this build tree).
#include "web/filter_core.h"
#include "web/ublock_rule_set.h"

#include <QByteArray>
#include <QFile>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// One row of the traffic file; typeBit is the request type bit passed to the filter.
struct Request {
    std::string url;
    std::string initiator;
    int typeBit;
};

// An empty variable counts as unset.
QString envOr(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QString rulesPath() {
    return envOr("RUVO_RULES", QStringLiteral(RUVO_BENCH_BUILD_DIR "/lists/filter-ubol.txt"));
}

const std::vector<Request>& requests() {
    static const std::vector<Request> list = [] {
        std::vector<Request> out;
        const QString path =
            envOr("RUVO_REQUESTS_TSV", QStringLiteral(RUVO_BENCH_SOURCE_DIR "/../shared/data/requests.tsv"));
        std::ifstream in(QFile::encodeName(path).toStdString());
        std::string line;
        while (std::getline(in, line)) {
            const size_t a = line.find('\t');
            const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
            if (b == std::string::npos)
                continue;
            Request r{line.substr(0, a), line.substr(a + 1, b - a - 1), 0};
            const std::string type = line.substr(b + 1);
            // An unknown type name, a negative bit, becomes 0.
            r.typeBit = std::max(0, requestTypeBit(type));
            if (type == "document" && !r.initiator.empty() && r.initiator != r.url && r.initiator != "about:blank")
                r.typeBit = ResourceType::SubFrame;
            out.push_back(std::move(r));
        }
        // A missing file gives an empty list, and the benchmarks then skip with an error.
        if (out.empty())
            std::fprintf(stderr, "bench_filter: no requests read from %s\n", qPrintable(path));
        return out;
    }();
    return list;
}

// The FilterLists member points into this same object, and both user lists share one empty set, so
// only the built-in list and the rule file take effect.
struct Lists {
    HostSet builtin;
    HostSet empty;
    UblockRuleSet rules;
    FilterLists lists;
    Lists() {
        (void)loadHostList(QStringLiteral(":/filter-hosts.txt"), builtin);
        if (!rules.loadFile(rulesPath()))
            std::fprintf(stderr, "bench_filter: no rules at %s\n", qPrintable(rulesPath()));
        lists.builtin = &builtin;
        lists.userBlock = &empty;
        lists.userAllow = &empty;
        lists.rules = &rules;
    }
};

// Built once on first use; the copies made from its lists keep pointing into this one object.
const Lists& shared() {
    static const Lists lists;
    return lists;
}

// The caller's host and context strings are refilled on each call and hold the text the request
// refers to.
bool decide(const FilterLists& lists, const Request& r, std::string& host, std::string& context) {
    urlHost(r.url, host);
    urlHost(r.initiator, context);
    FilterRequest request;
    request.host = host;
    request.context = context;
    request.typeBit = r.typeBit;
    return decideRequest(request, lists).block;
}

// A fresh set is loaded each iteration; the MB counter is the memory of the last one.
void BM_LoadRules(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        UblockRuleSet set;
        benchmark::DoNotOptimize(set.loadFile(rulesPath()));
        bytes = set.memoryBytes();
    }
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_LoadRules)->Unit(benchmark::kMillisecond);

// Cycles through the requests in order, wrapping to the first; the lists are copied so that
// dropping the rules here leaves the shared ones intact. blocked% counts iterations, not distinct
// requests.
void BM_Decide(benchmark::State& state, bool withRules) {
    const std::vector<Request>& reqs = requests();
    if (reqs.empty()) {
        state.SkipWithError("no requests");
        return;
    }
    FilterLists lists = shared().lists;
    if (!withRules)
        lists.rules = nullptr;
    std::string host;
    std::string context;
    size_t i = 0;
    size_t blocked = 0;
    for (auto _ : state) {
        blocked += decide(lists, reqs[i], host, context);
        if (++i == reqs.size())
            i = 0;
    }
    state.counters["blocked%"] = 100.0 * double(blocked) / double(state.iterations());
}
BENCHMARK_CAPTURE(BM_Decide, rules_and_builtin, true);
BENCHMARK_CAPTURE(BM_Decide, builtin_only, false);

// What the engine adapter pays for its host: QUrl parsing instead of the plain-text extractor.
void BM_DecideThroughQUrl(benchmark::State& state) {
    const std::vector<Request>& reqs = requests();
    if (reqs.empty()) {
        state.SkipWithError("no requests");
        return;
    }
    std::vector<QUrl> urls;
    for (const Request& r : reqs)
        urls.emplace_back(QString::fromStdString(r.url));
    const FilterLists lists = shared().lists;
    size_t i = 0;
    for (auto _ : state) {
        const QByteArray host = urls[i].host(QUrl::FullyDecoded).toLower().toUtf8();
        FilterRequest request;
        // A view into the QByteArray above, valid only within this iteration.
        request.host = std::string_view(host.constData(), size_t(host.size()));
        request.typeBit = reqs[i].typeBit;
        benchmark::DoNotOptimize(decideRequest(request, lists).block);
        if (++i == reqs.size())
            i = 0;
    }
}
BENCHMARK(BM_DecideThroughQUrl);

// Median and p99 of single decisions need one clock pair per decision, which Google Benchmark does not give.
void printPercentiles() {
    const std::vector<Request>& reqs = requests();
    if (reqs.empty())
        return;
    const FilterLists& lists = shared().lists;
    std::string host;
    std::string context;
    std::vector<double> ns;
    ns.reserve(reqs.size() * 5);
    for (const Request& r : reqs) // warm-up
        benchmark::DoNotOptimize(decide(lists, r, host, context));
    for (int pass = 0; pass < 5; ++pass) {
        for (const Request& r : reqs) {
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(decide(lists, r, host, context));
            const auto t1 = std::chrono::steady_clock::now();
            ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
        }
    }
    std::sort(ns.begin(), ns.end());
    const auto t0 = std::chrono::steady_clock::now();
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("per decision over %zu requests x5: median %.0f ns, p99 %.0f ns (one clock pair ~%lld ns "
                "included)\n",
                reqs.size(), ns[ns.size() / 2], ns[ns.size() * 99 / 100],
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
    const UblockRuleSet& rules = shared().rules;
    std::printf("rules: %zu hosts, %zu plain lines, %zu conditional rules, %zu dropped, %.1f MB\n", rules.hostCount(),
                rules.simpleLineCount(), rules.ruleCount(), rules.droppedLineCount(),
                double(rules.memoryBytes()) / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // An unknown option ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Runs before the benchmarks, so the request file and rules are already loaded when the
    // decision benchmarks start.
    printPercentiles();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
