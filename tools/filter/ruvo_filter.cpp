// ruvo-filter: decides requests as the browser's request filter does and says why.
//
// Input: one request per line, "URL<TAB>initiator URL<TAB>type" (blanks work when there is no tab); the type is a
// rules-file name ("image", "main_frame") or a developer-tools name ("document", "xhr", "fetch").
#include "web/filter_core.h"
#include "web/ublock_rule_set.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

// One input line: the target URL, the initiating page URL and the request type name.
struct Request {
    std::string url;
    std::string initiator;
    std::string type;
};

// By default the uBlock rules and filtering are on, and decisions are printed rather than timed.
struct Options {
    QString rulesPath;
    QString extraPath;
    QString allowPath;
    QString inputPath;
    bool ubol = true;
    bool filterOn = true;
    bool bench = false;
};

void usage(FILE* out) {
    std::fputs("usage: ruvo-filter [--rules FILE] [--extra FILE] [--allow FILE] [--no-ubol] [--filter-off] [--bench]"
               " [REQUESTS]\n"
               "Reads \"URL<TAB>initiator URL<TAB>type\" lines from REQUESTS or standard input and prints\n"
               "\"block|allow<TAB>reason<TAB>URL\" for each; with --bench prints timing figures instead.\n",
               out);
}

// The separator is a tab if the line has any, and a space otherwise. With tabs every field is
// kept, even empty ones, so "u\t\timage" has an empty initiator; with spaces, runs collapse, so "u
// img" is two fields. Looping while start equals the size also keeps a trailing empty field after
// a final tab. A missing type defaults to "other", and an empty URL rejects the line.
bool parseRequest(const std::string& line, Request& r) {
    std::vector<std::string> fields;
    const char sep = line.find('\t') != std::string::npos ? '\t' : ' ';
    size_t start = 0;
    while (start <= line.size()) {
        // A missing separator (npos) is clamped to the line end, which closes the last field.
        const size_t end = std::min(line.find(sep, start), line.size());
        if (end > start || sep == '\t')
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    if (fields.empty() || fields[0].empty())
        return false;
    r.url = fields[0];
    r.initiator = fields.size() > 1 ? fields[1] : std::string();
    r.type = fields.size() > 2 ? fields[2] : std::string("other");
    return true;
}

int typeBitOf(const Request& r) {
    int bit = requestTypeBit(r.type);
    // A type name unknown to requestTypeBit is treated as other.
    if (bit < 0)
        bit = ResourceType::Other;
    // Request logs call frames of every depth "document"; only the top frame's own URL is a main-frame load.
    if (bit == ResourceType::MainFrame && r.type == "document" && !r.initiator.empty() && r.initiator != r.url &&
        r.initiator != "about:blank")
        bit = ResourceType::SubFrame;
    return bit;
}

struct Filter {
    HostSet builtin;
    HostSet userBlock;
    HostSet userAllow;
    UblockRuleSet rules;
    QByteArray ruleText;                     // the rules file, for explanations
    // These are views into ruleText, which must stay unchanged while they are in use.
    std::vector<std::string_view> ruleLines; // its lines
    FilterLists lists;
};

std::string explain(const Filter& f, const FilterDecision& d, int bit) {
    std::string why(filterReasonName(d.reason));
    // A decision made from a host list names the listed host and needs no rule line.
    if (!d.listedHost.empty())
        return why + " " + std::string(d.listedHost);
    if (d.reason != FilterReason::Rule)
        return why;
    why += d.block ? " (block) " : " (exception) ";
    const uint32_t line = UblockRuleSet::decidingLine(d.rule, bit, f.ruleLines);
    // decidingLine counts from 1; a result of 0, or a line beyond the split text, falls back to
    // the rule's block or exception host.
    if (line > 0 && line <= f.ruleLines.size())
        return why + "line " + std::to_string(line) + ": " + std::string(f.ruleLines[line - 1]);
    return why + std::string(d.block ? d.rule.blockHost : d.rule.allowHost);
}

FilterDecision decide(const Filter& f, const Request& r, std::string& host, std::string& context) {
    // host and context are passed in by the caller, so the loops reuse the same strings for every
    // request.
    urlHost(r.url, host);
    urlHost(r.initiator, context);
    FilterRequest request;
    request.host = host;
    request.context = context;
    request.typeBit = typeBitOf(r);
    return decideRequest(request, f.lists);
}

int runBench(const Filter& f, const std::vector<Request>& requests) {
    if (requests.empty()) {
        std::fputs("ruvo-filter: no requests to measure\n", stderr);
        return 1;
    }
    std::string host;
    std::string context;
    size_t blocked = 0;
    // Warm-up pass, then timed passes: one for throughput, several timing each decision.
    for (const Request& r : requests)
        blocked += decide(f, r, host, context).block;
    const int passes = 5;
    QElapsedTimer total;
    total.start();
    for (int p = 0; p < passes; ++p)
        for (const Request& r : requests)
            blocked += decide(f, r, host, context).block;
    // Throughput comes only from the five passes that are not timed per decision.
    const double seconds = double(total.nsecsElapsed()) / 1e9;
    std::vector<double> samples;
    samples.reserve(requests.size() * passes);
    for (int p = 0; p < passes; ++p) {
        for (const Request& r : requests) {
            const auto t0 = std::chrono::steady_clock::now();
            blocked += decide(f, r, host, context).block;
            const auto t1 = std::chrono::steady_clock::now();
            samples.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
        }
    }
    std::sort(samples.begin(), samples.end());
    // The samples are sorted, so the median is at index n/2 and p99 is at n × 99 / 100, clamped to
    // the last index; with 1000 samples that is index 990.
    const double median = samples[samples.size() / 2];
    const double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    // blocked was summed over the warm-up, five throughput passes and five timed passes, 11 in
    // all, so dividing gives the count for one pass.
    std::printf("requests: %zu, blocked: %zu\n", requests.size(), blocked / (2 * passes + 1));
    std::printf("decisions per second: %.0f\n", double(requests.size()) * passes / seconds);
    std::printf("median: %.0f ns, p99: %.0f ns per decision (host extraction included; clock reads add ~20 ns)\n",
                median, p99);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    o.rulesPath = UblockRuleSet::defaultPath();
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option that needs a value but comes last falls through to the usage error, because it
        // starts with '-'. Only the first bare argument is taken as input; a second one is also a
        // usage error.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--rules") && hasValue)
            o.rulesPath = args[++i];
        else if (a == QLatin1String("--extra") && hasValue)
            o.extraPath = args[++i];
        else if (a == QLatin1String("--allow") && hasValue)
            o.allowPath = args[++i];
        else if (a == QLatin1String("--no-ubol"))
            o.ubol = false;
        else if (a == QLatin1String("--filter-off"))
            o.filterOn = false;
        else if (a == QLatin1String("--bench"))
            o.bench = true;
        else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            usage(stdout);
            return 0;
        } else if (!a.startsWith(QLatin1Char('-')) && o.inputPath.isEmpty())
            o.inputPath = a;
        else {
            usage(stderr);
            return 2;
        }
    }

    Filter f;
    // A missing built-in list only triggers a warning, whereas user lists named on the command
    // line must load.
    if (!loadHostList(QStringLiteral(":/filter-hosts.txt"), f.builtin))
        std::fputs("ruvo-filter: the built-in host list is missing\n", stderr);
    if (!o.extraPath.isEmpty() && !loadHostList(o.extraPath, f.userBlock)) {
        std::fprintf(stderr, "ruvo-filter: cannot read %s\n", qPrintable(o.extraPath));
        return 1;
    }
    if (!o.allowPath.isEmpty() && !loadHostList(o.allowPath, f.userAllow)) {
        std::fprintf(stderr, "ruvo-filter: cannot read %s\n", qPrintable(o.allowPath));
        return 1;
    }
    if (o.ubol) {
        QElapsedTimer timer;
        timer.start();
        if (!f.rules.loadFile(o.rulesPath)) {
            std::fprintf(stderr, "ruvo-filter: cannot read rules %s\n", qPrintable(o.rulesPath));
            return 1;
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // --bench prints load figures; otherwise the rules file is read again as text so that
        // explanations can quote the deciding line.
        if (o.bench)
            std::printf("rules: %zu hosts, %zu plain lines, %zu conditional rules, %zu dropped; loaded in %.1f ms, "
                        "%.1f MB\n",
                        f.rules.hostCount(), f.rules.simpleLineCount(), f.rules.ruleCount(), f.rules.droppedLineCount(),
                        ms, double(f.rules.memoryBytes()) / 1e6);
        else {
            QFile file(o.rulesPath);
            if (file.open(QIODevice::ReadOnly))
                f.ruleText = file.readAll();
            // ruleText is not modified after this, so the views into it remain valid.
            f.ruleLines =
                UblockRuleSet::splitLines(std::string_view(f.ruleText.constData(), size_t(f.ruleText.size())));
        }
    }
    f.lists.enabled = o.filterOn;
    f.lists.builtin = &f.builtin;
    f.lists.userBlock = &f.userBlock;
    f.lists.userAllow = &f.userAllow;
    // With --no-ubol, no rule set is consulted.
    f.lists.rules = o.ubol ? &f.rules : nullptr;

    FILE* in = stdin;
    // Standard input is read when no path is given or the path is "-".
    if (!o.inputPath.isEmpty() && o.inputPath != QLatin1String("-")) {
        in = std::fopen(QFile::encodeName(o.inputPath).constData(), "rb");
        if (!in) {
            std::fprintf(stderr, "ruvo-filter: cannot read %s\n", qPrintable(o.inputPath));
            return 1;
        }
    }
    std::vector<Request> requests;
    std::string line;
    int c;
    auto flush = [&] {
        // Trailing carriage returns and spaces are cut, so CRLF files parse correctly.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        Request r;
        if (parseRequest(line, r))
            requests.push_back(std::move(r));
        line.clear();
    };
    while ((c = std::fgetc(in)) != EOF) {
        if (c == '\n')
            flush();
        else
            line.push_back(char(c));
    }
    // Picks up a last line that has no newline; empty lines are dropped by parseRequest.
    flush();
    if (in != stdin)
        std::fclose(in);

    if (o.bench)
        return runBench(f, requests);
    std::string host;
    std::string context;
    for (const Request& r : requests) {
        const FilterDecision d = decide(f, r, host, context);
        // The type bit is recomputed for the explanation, because decide keeps it inside the
        // request it builds.
        std::printf("%s\t%s\t%s\n", d.block ? "block" : "allow", explain(f, d, typeBitOf(r)).c_str(), r.url.c_str());
    }
    return 0;
}
