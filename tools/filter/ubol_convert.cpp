// Converts the host-anchored network filters of uBlock Origin / Adblock Plus style lists into the browser's rule
// lines ("host option ..."), skipping everything a host rule cannot express, and prints what it did.
//
// Priority mapping (the rule match blocks only when the strongest block rule beats the strongest exception, and a
// tie goes to the exception):
//   plain block 10, exception 10 (exceptions beat ordinary blocks, as in the lists' own engine),
//   "important" block 30 (beats ordinary exceptions), "important" exception 30 (ties with it and wins).
#include "tools/filter/ubol_convert_lib.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::string out;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::printf("usage: %s --out FILE LIST...\n", argv[0]);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "ruvo-ubol-convert: unknown option %s\n", arg.c_str());
            return 2;
        } else {
            inputs.push_back(arg);
        }
    }
    if (out.empty() || inputs.empty()) {
        std::fprintf(stderr, "usage: %s --out FILE LIST...\n", argv[0]);
        return 2;
    }
    UbolConverter converter;
    for (const std::string& path : inputs) {
        std::string error;
        if (!converter.addListFile(path, &error)) {
            std::fprintf(stderr, "ruvo-ubol-convert: %s\n", error.c_str());
            return 1;
        }
    }
    std::string error;
    if (!converter.writeRules(out, &error)) {
        std::fprintf(stderr, "ruvo-ubol-convert: %s\n", error.c_str());
        return 1;
    }
    std::fputs(converter.report().c_str(), stdout);
    return 0;
}
