/*
 * Reads filter lists into trimmed lines, drops the lines that "!#if" blocks rule out, and turns
 * the host-anchored network filters among them into rule lines. addListText (or addListFile) only
 * collects lines tagged with the index of their source list. convert first gathers every
 * "$badfilter" key and only then converts each line through the static convertLine, dropping
 * duplicates and counting skip reasons. writeRules runs convert and writes the result, and report
 * reads the counters that the last convert left, so report is only meaningful after convert or
 * writeRules.
 */
#include "tools/filter/ubol_convert_lib.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_set>

namespace {

// Rule-file type names of the list syntax's resource types.
const std::map<std::string_view, std::vector<std::string_view>> kTypeNames = {
    {"script", {"script"}},
    {"image", {"image"}},
    {"stylesheet", {"stylesheet"}},
    {"css", {"stylesheet"}},
    {"xmlhttprequest", {"xmlhttprequest"}},
    {"xhr", {"xmlhttprequest"}},
    {"subdocument", {"sub_frame"}},
    {"frame", {"sub_frame"}},
    {"document", {"main_frame", "sub_frame"}},
    {"doc", {"main_frame", "sub_frame"}},
    {"font", {"font"}},
    {"media", {"media"}},
    {"object", {"object"}},
    {"object-subrequest", {"object"}},
    {"ping", {"ping"}},
    {"beacon", {"ping"}},
    {"websocket", {"websocket"}},
    {"other", {"other"}},
    {"all",
     {"main_frame", "sub_frame", "stylesheet", "script", "image", "font", "object", "xmlhttprequest", "ping",
      "csp_report", "media", "websocket", "webtransport", "webbundle", "other"}},
};
// Fixed order for the types= and not-types= lists, so the same set of types always prints as the
// same string and duplicates can be found by comparing strings.
const std::vector<std::string_view> kTypeOrder = {
    "main_frame", "sub_frame",  "stylesheet", "script",    "image",        "font",      "object", "xmlhttprequest",
    "ping",       "csp_report", "media",      "websocket", "webtransport", "webbundle", "other"};

// Only ASCII blanks count, so the '\r' of CRLF lists is stripped too.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns a narrower view into the same buffer, so the result lives no longer than the text it was
// taken from.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// ASCII only: adding 32 maps 'A'..'Z' onto 'a'..'z' and leaves all other bytes unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

// Always returns at least one part and keeps empty parts: "a,,b" gives "a", "", "b", and an empty
// input gives one empty part.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    while (true) {
        const size_t at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        s.remove_prefix(at + 1);
    }
}

// Expects lowercase input, so callers lower the text first. At least one dot is required, so
// "localhost" fails. Leading dots or hyphens, a trailing dot, ".." and any character outside
// [a-z0-9._-] also fail.
bool isHostName(std::string_view h) {
    if (h.empty() || h.size() > 253 || h.front() == '.' || h.back() == '.' || h.front() == '-')
        return false;
    bool dot = false;
    for (char c : h) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok)
            return false;
        dot = dot || c == '.';
    }
    return dot && h.find("..") == std::string_view::npos;
}

// A bare line is a host only when it looks like one: it starts with a letter or digit and its last label is a
// top-level name or an IPv4 part, not a file extension ("banner.gif" is a URL pattern).
bool isBareHostLine(std::string_view h) {
    // Example: "ads.example.com" ends in "com" and counts as a host, while "banner.gif" ends in
    // "gif" and does not.
    if (!isHostName(h) || !((h.front() >= 'a' && h.front() <= 'z') || (h.front() >= '0' && h.front() <= '9')))
        return false;
    // isHostName has already required a dot, so rfind cannot return npos here.
    const std::string_view last = h.substr(h.rfind('.') + 1);
    static const std::set<std::string_view> extensions = {"js",  "css",  "gif",  "png", "jpg",  "jpeg", "php",
                                                          "htm", "html", "swf",  "svg", "webp", "json", "txt",
                                                          "xml", "asp",  "aspx", "cgi", "mp4"};
    return !extensions.count(last);
}

bool isCosmetic(std::string_view line) {
    // A marker anywhere in the line counts, including inside the options part.
    for (std::string_view marker : {"##", "#@#", "#?#", "#$#", "#%#", "#@$#", "#@%#", "#@?#", "#+js"})
        if (line.find(marker) != std::string_view::npos)
            return true;
    return false;
}

// "!#if" conditions as a Chromium MV3 build of the lists' engine evaluates them.
bool conditionToken(std::string_view token) {
    // Each leading '!' flips the result, so "!!env_mv3" is true.
    bool negate = false;
    while (!token.empty() && token.front() == '!') {
        negate = !negate;
        token.remove_prefix(1);
    }
    static const std::set<std::string_view> trueTokens = {"env_chromium", "env_mv3", "ext_ubol"};
    // Unknown tokens are false, so "!env_firefox" is true.
    return trueTokens.count(token) != 0 ? !negate : negate;
}

// An OR of AND groups, with no parentheses. "env_firefox || env_chromium && env_mv3" splits into
// "env_firefox", "" and "env_chromium && env_mv3". The empty middle part is skipped, and the last
// group is true, so the whole expression is true.
bool evaluateCondition(std::string_view expr) {
    for (std::string_view any : split(expr, '|')) {
        any = trimmed(any);
        if (any.empty())
            continue;
        bool all = true;
        for (std::string_view term : split(any, '&')) {
            term = trimmed(term);
            if (!term.empty())
                all = all && conditionToken(term);
        }
        if (all)
            return true;
    }
    return false;
}

// One option as "$badfilter" compares it: the lists write the same option in several spellings ("3p" and
// "third-party", "xhr" and "xmlhttprequest", "from=" and "domain="), and "first-party" is "~third-party".
std::string canonicalOption(std::string_view option) {
    static const std::map<std::string_view, std::string_view> kAliases = {
        {"3p", "third-party"},        {"1p", "first-party"},     {"xhr", "xmlhttprequest"},
        {"css", "stylesheet"},        {"frame", "subdocument"},  {"doc", "document"},
        {"from", "domain"},           {"beacon", "ping"},        {"ehide", "elemhide"},
        {"ghide", "generichide"},     {"shide", "specifichide"}, {"object-subrequest", "object"},
        {"queryprune", "removeparam"}};
    // The value keeps its '=' and its case, so "domain=A.com" and "domain=a.com" produce different
    // keys.
    const size_t eq = option.find('=');
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : option.substr(eq);
    std::string name = lower(option.substr(0, eq));
    // Example: "~1p" becomes "first-party", which turns into un-negated "third-party".
    bool negated = name.starts_with('~');
    if (negated)
        name.erase(0, 1);
    if (const auto alias = kAliases.find(name); alias != kAliases.end())
        name = alias->second;
    if (name == "first-party") {
        name = "third-party";
        negated = !negated;
    }
    return (negated ? "~" : "") + name + std::string(value);
}

// The key under which "$badfilter" cancels a filter: the filter with its options in one spelling and sorted,
// badfilter itself removed.
std::string badfilterKey(std::string_view line) {
    // The last '$' splits the pattern from the options. A line without one is compared as its
    // lowercased whole.
    const size_t dollar = line.rfind('$');
    if (dollar == std::string_view::npos)
        return lower(line);
    std::vector<std::string> options;
    // Options are sorted so their order does not matter. "||a.com^$3p,script,badfilter" keys as
    // "||a.com^$script,third-party", which equals the key of "||a.com^$third-party,script".
    for (std::string_view option : split(line.substr(dollar + 1), ','))
        if (option != "badfilter")
            options.push_back(canonicalOption(option));
    std::sort(options.begin(), options.end());
    std::string key = lower(line.substr(0, dollar));
    for (size_t i = 0; i < options.size(); ++i)
        key += (i ? "," : "$") + options[i];
    return key;
}

// The match is exact and case-sensitive, in the options after the last '$' only.
bool hasBadfilter(std::string_view line) {
    const size_t dollar = line.rfind('$');
    if (dollar == std::string_view::npos)
        return false;
    for (std::string_view option : split(line.substr(dollar + 1), ','))
        if (option == "badfilter")
            return true;
    return false;
}

} // namespace

void UbolConverter::addListText(const std::string& name, std::string_view text) {
    // Each stored line keeps this index into m_sources.
    const size_t source = m_sources.size();
    m_sources.push_back(name);
    // Works as a stack for nested blocks.
    std::vector<bool> active; // one entry per open "!#if"
    for (std::string_view raw : split(text, '\n')) {
        const std::string_view line = trimmed(raw);
        // The trailing space is part of the prefix, so a bare "!#if" without a condition is
        // treated as an ordinary line.
        if (line.starts_with("!#if ")) {
            active.push_back(evaluateCondition(line.substr(5)));
            continue;
        }
        // Flips only the innermost block. An "!#else" or "!#endif" with no open block is ignored.
        if (line.starts_with("!#else")) {
            if (!active.empty())
                active.back() = !active.back();
            continue;
        }
        if (line.starts_with("!#endif")) {
            if (!active.empty())
                active.pop_back();
            continue;
        }
        // Blank lines are dropped without being counted as skipped.
        if (line.empty())
            continue;
        // A line is kept only when every open block is true, so a false outer block hides
        // everything nested inside it.
        if (std::find(active.begin(), active.end(), false) != active.end()) {
            ++m_inputSkipped["other platform (!#if)"];
            continue;
        }
        // Comments and all other lines are stored as they are, and convertLine classifies them
        // later.
        m_lines.push_back(Line{source, std::string(line)});
    }
}

bool UbolConverter::addListFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Lists are named by the text after the last '/'. Without a slash, rfind gives npos, and npos
    // + 1 is 0, so the whole path is used.
    addListText(path.substr(path.rfind('/') + 1), text.str());
    return true;
}

// Static and stateless, so it can be run on single lines without a converter.
std::string UbolConverter::convertLine(std::string_view line, std::string* skipReason) {
    line = trimmed(line);
    if (line.empty() || line.front() == '!' || line.front() == '[' || line == "#" || line.starts_with("# ")) {
        *skipReason = "comment";
        return {};
    }
    // Checked before the hosts-file prefixes, so a line carrying a cosmetic marker is never read
    // as a host.
    if (isCosmetic(line)) {
        *skipReason = "cosmetic filter";
        return {};
    }
    // Hosts-file lines.
    for (std::string_view prefix : {"0.0.0.0 ", "127.0.0.1 ", "::1 "}) {
        if (line.starts_with(prefix)) {
            const std::string host = lower(trimmed(line.substr(prefix.size())));
            if (!isHostName(host) || host == "localhost") {
                *skipReason = "hosts-file line without a usable host";
                return {};
            }
            return host;
        }
    }

    bool allow = false;
    // "@@" is removed before the options are split off, so the host test below sees the same
    // pattern for blocks and exceptions.
    if (line.starts_with("@@")) {
        allow = true;
        line.remove_prefix(2);
    }
    std::string_view pattern = line;
    std::string_view optionText;
    // rfind means a '$' inside the pattern stays part of the pattern.
    const size_t dollar = line.rfind('$');
    if (dollar != std::string_view::npos) {
        pattern = line.substr(0, dollar);
        optionText = line.substr(dollar + 1);
    }
    // A regular expression is recognized only by slashes at both ends of the pattern part.
    if (pattern.size() >= 2 && pattern.front() == '/' && pattern.back() == '/') {
        *skipReason = "regular expression";
        return {};
    }

    std::string host;
    // "||a.com^", "||a.com^|" and "||a.com/" all give "a.com". "||a.com/x/" gives "a.com/x", which
    // fails the host check below.
    if (pattern.starts_with("||")) {
        std::string_view rest = pattern.substr(2);
        if (rest.ends_with("^|"))
            rest.remove_suffix(2);
        else if (rest.ends_with("^") || rest.ends_with("/"))
            rest.remove_suffix(1);
        else {
            *skipReason = "path or pattern";
            return {};
        }
        host = lower(rest);
    } else if (dollar == std::string_view::npos && !allow && isBareHostLine(lower(pattern))) {
        host = lower(pattern); // a bare host line (malware domain lists) blocks the host like "||host^"
    } else {
        *skipReason = "path or pattern";
        return {};
    }
    if (!isHostName(host)) {
        *skipReason = "path or pattern";
        return {};
    }

    std::set<std::string_view> types;
    std::set<std::string_view> notTypes;
    bool important = false;
    bool thirdParty = false;
    bool firstParty = false;
    bool popupOnly = false;
    std::vector<std::string> sites;
    std::vector<std::string> notSites;
    if (!optionText.empty()) {
        bool sawPopup = false;
        for (std::string_view option : split(optionText, ',')) {
            const size_t eq = option.find('=');
            const std::string_view key = option.substr(0, eq);
            // The value excludes the '='. Option names are compared case-sensitively, so "Script"
            // ends up as an unknown option.
            const std::string_view value = eq == std::string_view::npos ? std::string_view() : option.substr(eq + 1);
            const bool negated = key.starts_with('~');
            const std::string_view name = negated ? key.substr(1) : key;
            // "~third-party" sets firstParty. Both flags can end up set, and then both words are
            // written.
            if (name == "third-party" || name == "3p") {
                (negated ? firstParty : thirdParty) = true;
            } else if (name == "first-party" || name == "1p") {
                (negated ? thirdParty : firstParty) = true;
            } else if (!negated && name == "important") {
                important = true;
            } else if (!negated && (name == "domain" || name == "from")) {
                // Each '|' entry must be a plain host, with its own optional '~'.
                // "domain=a.com|~b.a.com" gives sites a.com and not-sites b.a.com.
                for (std::string_view entry : split(value, '|')) {
                    const bool not_ = entry.starts_with('~');
                    const std::string site = lower(not_ ? entry.substr(1) : entry);
                    if (!isHostName(site)) {
                        *skipReason = "site list with patterns";
                        return {};
                    }
                    (not_ ? notSites : sites).push_back(site);
                }
            } else if (name == "popup") {
                sawPopup = true; // pop-ups are windows, not requests: nothing to block here
            } else if (!negated && (name == "match-case" || name == "_" || name == "reason")) {
                // no effect on a host rule
            } else if (kTypeNames.count(name) && value.empty()) {
                // Type options apply only without a value. "all" expands to every type in
                // kTypeOrder.
                for (std::string_view t : kTypeNames.at(name))
                    (negated ? notTypes : types).insert(t);
            } else {
                *skipReason = "option " + std::string(negated ? "~" : "") + std::string(name);
                return {};
            }
        }
        // "popup" with any type option is dropped silently, and the rest of the filter still
        // converts.
        popupOnly = sawPopup && types.empty() && notTypes.empty();
    }
    if (popupOnly) {
        *skipReason = "option popup";
        return {};
    }
    // Reached through "$document", "$doc" or "$all" on an exception.
    if (allow && types.count("main_frame")) {
        // An exception for a whole document lifts filtering for everything the page loads, which a host rule
        // cannot say.
        *skipReason = "document exception";
        return {};
    }

    std::string rule = allow ? "@@" + host : host;
    // Writes the types minus the not-types. "$all,~script" lists every type except script, while
    // "$script,~script" leaves nothing and the filter is skipped.
    if (!types.empty()) {
        std::string list;
        for (std::string_view t : kTypeOrder)
            if (types.count(t) && !notTypes.count(t))
                list += (list.empty() ? "" : ",") + std::string(t);
        if (list.empty()) {
            *skipReason = "no resource type left";
            return {};
        }
        rule += " types=" + list;
    } else if (!notTypes.empty()) {
        std::string list;
        for (std::string_view t : kTypeOrder)
            if (notTypes.count(t))
                list += (list.empty() ? "" : ",") + std::string(t);
        rule += " not-types=" + list;
    }
    // Sites keep their input order.
    const auto joinSites = [](const std::vector<std::string>& v) {
        std::string s;
        for (const std::string& site : v)
            s += (s.empty() ? "" : "|") + site;
        return s;
    };
    if (!sites.empty())
        rule += " sites=" + joinSites(sites);
    if (!notSites.empty())
        rule += " not-sites=" + joinSites(notSites);
    if (thirdParty)
        rule += " third-party";
    if (firstParty)
        rule += " first-party";
    // Only "important" writes a priority, for blocks and exceptions alike. Example:
    // "||a.com^$script,3p,domain=b.com,important" becomes "a.com types=script sites=b.com
    // third-party priority=30".
    if (important)
        rule += " priority=30";
    return rule;
}

std::vector<std::string> UbolConverter::convert() {
    // All keys are collected before any line converts, so a badfilter cancels matching filters
    // above or below it, in any list.
    std::unordered_set<std::string> cancelled;
    for (const Line& line : m_lines)
        if (hasBadfilter(line.text))
            cancelled.insert(badfilterKey(line.text));

    std::vector<std::string> rules;
    std::unordered_set<std::string> seen;
    // Counters restart and m_skipped is rebuilt below, so a second convert does not add to the
    // first.
    m_converted = m_allow = m_simple = 0;
    std::map<std::string, size_t> skipped;
    for (const Line& line : m_lines) {
        if (hasBadfilter(line.text)) {
            ++skipped["badfilter line"];
            continue;
        }
        // The key is built from the raw line text, so an exception is cancelled only by a
        // badfilter that carries "@@" as well.
        if (cancelled.count(badfilterKey(line.text))) {
            ++skipped["cancelled by badfilter"];
            continue;
        }
        std::string reason;
        std::string rule = convertLine(line.text, &reason);
        if (rule.empty()) {
            ++skipped[reason];
            continue;
        }
        if (!seen.insert(rule).second) {
            ++skipped["duplicate"];
            continue;
        }
        m_allow += rule.starts_with("@@");
        // A plain host block has no space (no options) and no "@@".
        m_simple += rule.find(' ') == std::string::npos && !rule.starts_with("@@");
        rules.push_back(std::move(rule));
    }
    m_skipped = m_inputSkipped;
    for (const auto& [reason, count] : skipped)
        m_skipped[reason] += count;
    m_converted = rules.size();
    return rules;
}

bool UbolConverter::writeRules(const std::string& path, std::string* error) {
    const std::vector<std::string> rules = convert();
    // The rules go to a file beside the target first, so a failed write leaves the existing rules
    // file in place.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            *error = "cannot write " + temporary;
            return false;
        }
        out << "# Ruvo Filter: uBlock Origin Lite style host rules, converted at build time from:\n";
        for (const std::string& source : m_sources)
            out << "#   " << source << "\n";
        out << "# Format: host [types=..] [not-types=..] [sites=a|b] [not-sites=..] [third-party] [first-party]"
               " [priority=N]; \"@@\" marks an exception.\n"
               "# Priorities: block 10, exception 10 (a tie goes to the exception), important block 30, important"
               " exception 30.\n";
        for (const std::string& rule : rules)
            out << rule << "\n";
        // Flushing before the state check catches write errors before the rename, and a partial
        // temporary file is removed.
        out.flush();
        if (!out) {
            *error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot replace " + path;
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::string UbolConverter::report() const {
    std::ostringstream out;
    out << "converted " << m_converted << " rules (" << m_simple << " plain host blocks, " << m_allow << " exceptions, "
        << (m_converted - m_simple - m_allow) << " conditional blocks) from " << m_sources.size() << " lists\n";
    std::vector<std::pair<size_t, std::string>> sorted;
    size_t total = 0;
    for (const auto& [reason, count] : m_skipped) {
        sorted.emplace_back(count, reason);
        total += count;
    }
    // Sorting in reverse puts the largest counts first, with ties ordered by reason in descending
    // order.
    std::sort(sorted.rbegin(), sorted.rend());
    out << "skipped " << total << " lines:\n";
    for (const auto& [count, reason] : sorted)
        out << "  " << count << "  " << reason << "\n";
    return out.str();
}
