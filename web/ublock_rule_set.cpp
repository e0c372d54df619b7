/*
 * Loads and queries a host rule list. Each line is a host, optionally prefixed "@@" to allow,
 * followed by space-separated key=value options. Lines without conditions are folded into a type
 * bit mask on the host's table entry. Every other line becomes a HostRule chained from the entry,
 * with its site lists kept as offsets into one text arena. matches() looks up every label suffix
 * of the request host and keeps the highest-priority block and allow candidates; a request is
 * blocked only when the block priority is strictly higher. decidingLine() maps a match back to a
 * line of the file.
 */
#include "web/ublock_rule_set.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// Indexed by resource-type bit, so the order must follow the bit numbers.
constexpr std::array<std::string_view, ResourceType::Count> kTypeNames = {
    "main_frame", "sub_frame",  "stylesheet", "script",    "image",        "font",      "object", "xmlhttprequest",
    "ping",       "csp_report", "media",      "websocket", "webtransport", "webbundle", "other"};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Splits a comma list; unknown names are ignored and an empty list gives 0. For example,
// "image,font,bogus" sets only the image and font bits.
uint16_t maskOfNames(std::string_view list) {
    uint16_t mask = 0;
    while (true) {
        const size_t comma = list.find(',');
        const int bit = ResourceType::bitOfName(list.substr(0, comma));
        if (bit >= 0)
            mask |= uint16_t(1u << bit);
        if (comma == std::string_view::npos)
            return mask;
        list.remove_prefix(comma + 1);
    }
}

// The whole value must be a decimal number: "10" gives 10, while "10x" or an empty value gives 0.
int decimalOrZero(std::string_view value) {
    int out = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, out);
    return (ec == std::errc() && ptr == end) ? out : 0;
}

// A context matches a site when it is the site or lies under it ("live.news.example" under "news.example").
bool contextMatchesSite(std::string_view context, std::string_view site) {
    if (context.size() == site.size())
        return context == site;
    // The byte before the site must be a ".", so "badnews.example" does not match "news.example".
    return context.size() > site.size() && context[context.size() - site.size() - 1] == '.' &&
           context.substr(context.size() - site.size()) == site;
}

} // namespace

int ResourceType::bitOfName(std::string_view name) {
    for (int i = 0; i < Count; ++i)
        if (kTypeNames[i] == name)
            return i;
    return -1;
}

std::string_view ResourceType::nameOfBit(int bit) {
    return bit >= 0 && bit < Count ? kTypeNames[bit] : "";
}

// Takes the last two labels, or three when the last label has two letters and the one before it at
// most three. For example, "a.b.example.com" gives "example.com" and "news.bbc.co.uk" gives
// "bbc.co.uk". A name with too few labels is returned whole.
std::string_view baseDomain(std::string_view name) {
    const size_t p = name.rfind('.');
    if (p == std::string_view::npos || p == 0)
        return name;
    const size_t q = name.rfind('.', p - 1);
    if (q == std::string_view::npos)
        return name;
    const size_t lastLabel = name.size() - p - 1;
    const size_t secondLabel = p - q - 1;
    if (lastLabel == 2 && secondLabel <= 3) {
        if (q == 0)
            return name;
        const size_t r = name.rfind('.', q - 1);
        return r == std::string_view::npos ? name : name.substr(r + 1);
    }
    return name.substr(q + 1);
}

void UblockRuleSet::addText(std::string_view text) {
    // Reserves one slot per newline, an upper bound on the hosts this text can add.
    m_hosts.reserve(m_hosts.size() + size_t(std::count(text.begin(), text.end(), '\n')));
    uint32_t lineNumber = 0;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        const std::string_view raw = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Counted before blank and comment lines are skipped, so numbers match the file's own
        // lines and the numbering of splitLines().
        ++lineNumber;
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#')
            continue;
        // A rejected line is only counted; loading continues with the next line.
        if (!addLine(line, lineNumber))
            ++m_droppedLines;
    }
}

bool UblockRuleSet::addLine(std::string_view line, uint32_t lineNumber) {
    size_t blank = line.find(' ');
    std::string_view host = line.substr(0, blank);
    std::string_view options = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);

    HostRule rule;
    rule.line = lineNumber;
    if (host.starts_with("@@")) {
        rule.allow = true;
        host.remove_prefix(2);
    }
    if (host.empty() || host.size() > 0xFFFF)
        return false;
    // A line stays simple when it is a block rule with no sites, party or non-default priority.
    // Such lines store no HostRule and are matched at priority 10 through the entry's type mask.
    bool simple = !rule.allow;
    std::string_view sites;
    std::string_view notSites;
    bool hasSites = false;
    bool hasNotSites = false;
    bool hasOptions = blank != std::string_view::npos;
    while (hasOptions) {
        blank = options.find(' ');
        const std::string_view field = options.substr(0, blank);
        hasOptions = blank != std::string_view::npos;
        if (hasOptions)
            options.remove_prefix(blank + 1);
        const size_t eq = field.find('=');
        const std::string_view key = field.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1);
        if (key == "types") {
            rule.types = maskOfNames(value);
        } else if (key == "not-types") {
            // A later "types" or "not-types" option replaces the mask set by an earlier one.
            rule.types = ResourceType::kAll & ~maskOfNames(value);
        } else if (key == "sites") {
            sites = value;
            hasSites = true;
            simple = false;
        } else if (key == "not-sites") {
            notSites = value;
            hasNotSites = true;
            simple = false;
        } else if (key == "third-party") {
            rule.thirdParty = true;
            simple = false;
        } else if (key == "first-party") {
            rule.firstParty = true;
            simple = false;
        } else if (key == "priority") {
            rule.priority = decimalOrZero(value);
            if (rule.priority != 10)
                simple = false;
        } else {
            // Nothing has been inserted yet, so a rejected line leaves no trace in the set.
            return false; // unknown option or an empty field: the whole line is void
        }
    }

    // A later "sites"/"not-sites" option replaces an earlier one, so the lists are stored only now.
    const auto storeSites = [this](std::string_view list, uint32_t& begin, uint32_t& count) {
        // Sites are kept as offset and length into m_siteText rather than as views, because
        // appending may reallocate the text.
        begin = uint32_t(m_sites.size());
        while (true) {
            const size_t bar = list.find('|');
            const std::string_view site = list.substr(0, bar);
            m_sites.push_back(SiteRef{uint32_t(m_siteText.size()), uint32_t(site.size())});
            m_siteText.append(site);
            if (bar == std::string_view::npos)
                break;
            list.remove_prefix(bar + 1);
        }
        count = uint32_t(m_sites.size()) - begin;
    };

    // The host is inserted only after every option has been accepted.
    HostTable::Entry* entry = m_hosts.insert(host);
    if (!entry)
        return false;
    if (simple) {
        entry->small |= rule.types;
        ++m_simpleLines;
        return true;
    }
    if (hasSites)
        storeSites(sites, rule.sitesBegin, rule.sitesCount);
    if (hasNotSites)
        storeSites(notSites, rule.notSitesBegin, rule.notSitesCount);
    // Rules of a host form a chain of 1-based indices, with 0 ending it. The newest rule goes
    // first, so at equal priority the later line is found first and kept.
    rule.next = entry->value;
    m_rules.push_back(rule);
    entry->value = uint32_t(m_rules.size());
    return true;
}

bool UblockRuleSet::loadFile(const QString& path) {
    QFile file(path);
    // Returns without changing the set when the file cannot be opened or read. m_sourcePath is
    // only set after a successful load.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    addText(std::string_view(text.constData(), size_t(text.size())));
    m_sourcePath = path;
    return true;
}

// Keeps blank lines, so element i is line i+1, matching the numbering of addText().
std::vector<std::string_view> UblockRuleSet::splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    return lines;
}

uint32_t UblockRuleSet::decidingLine(const RuleMatch& match, int bit, const std::vector<std::string_view>& lines) {
    const HostRule* rule = match.block ? match.blockRule : match.allowRule;
    if (rule)
        return rule->line;
    if (!match.block || match.blockHost.empty())
        return 0;
    // A plain rule: the first line of that host, without conditions, whose types hold the request's type.
    const std::string_view host = match.blockHost;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trimmed(lines[i]);
        // The host must be the whole first field, followed by a space or the end of the line.
        if (!line.starts_with(host) || (line.size() > host.size() && line[host.size()] != ' '))
            continue;
        // Plain lines keep no line number, so each candidate is parsed again in a throwaway set.
        // ruleCount() == 0 confirms the line was plain, and matches() checks that its types hold
        // the request's type.
        UblockRuleSet one;
        if (one.addLine(line) && one.ruleCount() == 0 && one.matches(host, std::string_view(), bit))
            return uint32_t(i + 1);
    }
    return 0;
}

std::string_view UblockRuleSet::site(uint32_t index) const {
    const SiteRef& ref = m_sites[index];
    return std::string_view(m_siteText).substr(ref.offset, ref.length);
}

bool UblockRuleSet::siteListMatches(uint32_t begin, uint32_t count, std::string_view context) const {
    // Any site in the list is enough.
    for (uint32_t i = begin; i < begin + count; ++i)
        if (contextMatchesSite(context, site(i)))
            return true;
    return false;
}

bool UblockRuleSet::matches(const HostSuffixes& host, std::string_view context, int bit, RuleMatch* why) const {
    // Returns before writing anything, so `why` is left untouched for an empty set or an
    // out-of-range type.
    if (m_hosts.isEmpty() || bit < 0 || bit >= ResourceType::Count)
        return false;
    const uint16_t bitMask = uint16_t(1u << bit);
    const std::string_view fullHost = host.count() ? host.at(0) : std::string_view();
    int blockPriority = -1;
    int allowPriority = -1;
    RuleMatch local;
    RuleMatch& m = why ? *why : local;
    int party = -1; // -1 not yet known, 0 first-party, 1 third-party
    // Suffixes run longest first, and the strict comparisons below keep the first candidate at
    // equal priority, so the most specific listed host wins a tie.
    for (int i = 0; i < host.count(); ++i) {
        const HostTable::Entry* entry = m_hosts.find(host.at(i), host.hash(i));
        if (!entry)
            continue;
        // The plain mask counts as priority 10 and takes over only when no block of priority 10 or
        // more is recorded yet.
        if ((entry->small & bitMask) && blockPriority < 10) {
            blockPriority = 10;
            m.blockHost = host.at(i);
            m.blockRule = nullptr;
        }
        for (uint32_t next = entry->value; next != 0;) {
            const HostRule& rule = m_rules[next - 1];
            next = rule.next;
            if (!(rule.types & bitMask))
                continue;
            // A rule with a site list needs a context inside one of its sites; an empty context
            // never satisfies it.
            if (rule.sitesCount && (context.empty() || !siteListMatches(rule.sitesBegin, rule.sitesCount, context)))
                continue;
            if (rule.notSitesCount && !context.empty() &&
                siteListMatches(rule.notSitesBegin, rule.notSitesCount, context))
                continue;
            if (rule.thirdParty || rule.firstParty) {
                // Worked out once per request and only when a rule needs it. An empty context
                // counts as first-party, and so does a context whose base domain equals the
                // host's.
                if (party < 0)
                    party = !context.empty() && baseDomain(context) != baseDomain(fullHost);
                if (bool(party) != rule.thirdParty)
                    continue;
            }
            if (rule.allow) {
                if (rule.priority > allowPriority) {
                    allowPriority = rule.priority;
                    m.allowHost = host.at(i);
                    m.allowRule = &rule;
                }
            } else if (rule.priority > blockPriority) {
                blockPriority = rule.priority;
                m.blockHost = host.at(i);
                m.blockRule = &rule;
            }
        }
    }
    m.blockPriority = blockPriority;
    m.allowPriority = allowPriority;
    // A tie goes to allow. For example, a plain block (10) loses to an allow rule with
    // "priority=10" but beats one with priority 0.
    m.block = blockPriority > allowPriority;
    return m.block;
}

bool UblockRuleSet::matches(std::string_view host, std::string_view context, int bit, RuleMatch* why) const {
    const HostSuffixes suffixes(host);
    return matches(suffixes, context, bit, why);
}

// Counts capacities, not sizes, so reserved but unused space is included.
size_t UblockRuleSet::memoryBytes() const {
    return m_hosts.memoryBytes() + m_rules.capacity() * sizeof(HostRule) + m_sites.capacity() * sizeof(SiteRef) +
           m_siteText.capacity();
}

QString UblockRuleSet::defaultPath() {
    // The rules file sits in a "lists" folder beside the executable.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/lists/filter-ubol.txt");
}

const UblockRuleSet& UblockRuleSet::shared() {
    // A function-local static: initialised once even if two callers race, destroyed at process exit.
    static const UblockRuleSet* const instance = [] {
        // The set is created inside the initialiser, so every caller gets the same object after a
        // single load.
        static UblockRuleSet set;
        (void)set.loadFile(defaultPath()); // a missing file leaves an empty set, which never blocks
        return &set;
    }();
    return *instance;
}
