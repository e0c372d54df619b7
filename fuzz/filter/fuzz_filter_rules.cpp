// Feeds arbitrary bytes to the rule-line parser, the rule match, the list converter and the host and address
// parsers of the decision core; any crash, sanitizer report or parser/converter disagreement is a finding.
#include "tools/filter/ubol_convert_lib.h"
#include "web/filter_core.h"
#include "web/ublock_rule_set.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The rules file: every line parsed; then the first line also serves as host and context of a match.
    UblockRuleSet set;
    set.addText(text);
    const std::string_view first = text.substr(0, text.find('\n'));
    const size_t blank = first.find(' ');
    const std::string_view host = first.substr(0, blank);
    const std::string_view context = blank == std::string_view::npos ? std::string_view() : first.substr(blank + 1);
    for (int bit = 0; bit < ResourceType::Count; ++bit)
        (void)set.matches(host, context, bit);
    (void)baseDomain(host);

    // The whole decision on the same facts, and the URL host extractor and address parser on raw text.
    HostSet hosts;
    (void)hosts.insert(host);
    FilterRequest request;
    request.host = host;
    request.context = context;
    FilterLists lists;
    lists.builtin = &hosts;
    lists.rules = &set;
    (void)decideRequest(request, lists);
    (void)urlHost(text);
    (void)isLocalAddress(first);

    // Whatever the converter makes of a list line must be a line the browser parses.
    std::string reason;
    const std::string rule = UbolConverter::convertLine(first, &reason);
    if (!rule.empty()) {
        UblockRuleSet check;
        if (!check.addLine(rule))
            std::abort();
    }
    return 0;
}
