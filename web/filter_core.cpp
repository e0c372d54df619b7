/*
 * Turns request URLs into lower-cased, percent-decoded hosts and decides whether each request is
 * blocked. urlHost skips the scheme, finds the authority with sixteen-byte scans, drops user info,
 * port and IPv6 brackets, then copies the host. decideRequest takes such hosts with any final dot
 * removed and tests them in a fixed order: empty host, local names and local IPv4 or IPv6
 * literals, the enabled flag, the user allow list, the built-in and user block lists over the
 * host's suffixes, and last the rule table. requestTypeBit maps request type names to resource
 * bits, and loadHostList fills a host set from a text file.
 */
#include "web/filter_core.h"

#include "web/byte_block.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>

namespace {

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Returns -1 for anything but a hex digit; callers check for a negative value or for a digit too
// large for their base.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Byte classes for reading URLs, and a lower-case table, so that the host extraction tests each byte once.
enum : uint8_t { kSchemeChar = 1, kAuthorityEnd = 2, kAt = 4, kHexDigit = 8 };
// A byte can carry several flags: 'a' is both a scheme byte and a hex digit. Bytes from 0x80 up
// have none, so the scheme scan stops at them.
constexpr std::array<uint8_t, 256> kUrlChar = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || c == '+' || c == '-' || c == '.')
            t[c] |= kSchemeChar;
        if (c == '/' || c == '?' || c == '#' || c == '\\')
            t[c] |= kAuthorityEnd;
        if (c == '@')
            t[c] |= kAt;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            t[c] |= kHexDigit;
    }
    return t;
}();
// Only A-Z change, matching ByteBlock::storeLowerCase, so the block path and the byte path of
// copyHost write the same host.
constexpr std::array<char, 256> kLowerCase = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return t;
}();

// One part of an IPv4 literal in the forms URL parsers accept: decimal, octal with a leading 0, hex with 0x.
std::optional<uint64_t> ipv4Part(std::string_view part) {
    // "0" alone stays decimal because the prefix tests need two bytes. "0x" with no digits leaves
    // an empty part, so the loop never runs and the part is 0. "08" fails because 8 is not below
    // base 8.
    if (part.empty())
        return std::nullopt;
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    uint64_t value = 0;
    for (char c : part) {
        const int digit = hexValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * uint64_t(base) + uint64_t(digit);
        // Checked after each digit, so the value is capped at 32 bits long before the 64-bit
        // arithmetic could overflow.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return value;
}

// IPv4 with one to four parts, the last filling the remaining bytes (127.1 is 127.0.0.1), as browsers read hosts.
std::optional<uint32_t> parseIpv4(std::string_view s) {
    // Only one final dot is dropped. "1.2.3.4.." keeps an empty last part and fails in ipv4Part.
    if (!s.empty() && s.back() == '.')
        s.remove_suffix(1);
    std::array<uint64_t, 4> parts{};
    size_t count = 0;
    while (true) {
        // Reached with input still left after four parts, so a fifth part rejects the host.
        if (count == 4)
            return std::nullopt;
        const size_t dot = s.find('.');
        const auto part = ipv4Part(s.substr(0, dot));
        if (!part)
            return std::nullopt;
        parts[count++] = *part;
        if (dot == std::string_view::npos)
            break;
        s.remove_prefix(dot + 1);
    }
    uint32_t address = 0;
    // Every part but the last must fit a byte and fills the bytes from the top down.
    for (size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 255)
            return std::nullopt;
        address |= uint32_t(parts[i]) << (24 - 8 * i);
    }
    const uint64_t last = parts[count - 1];
    // The last part fills the 5 - count bytes that remain. For "127.1": parts {127, 1}, address
    // 0x7F000000, 1 is below 2^24, result 0x7F000001. A single part may use all 32 bits.
    if (last >= (uint64_t(1) << (8 * (5 - count))))
        return std::nullopt;
    return address | uint32_t(last);
}

// Strict dotted-quad, for the tail of an IPv6 literal.
std::optional<uint32_t> parseDottedQuad(std::string_view s) {
    uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t dot = s.find('.');
        // The first three parts must be followed by a dot and the fourth must not, so "1.2.3" and
        // "1.2.3.4.5" both fail. Leading zeros are read as decimal.
        if ((i < 3) == (dot == std::string_view::npos))
            return std::nullopt;
        const std::string_view part = s.substr(0, dot);
        if (part.empty() || part.size() > 3)
            return std::nullopt;
        uint32_t value = 0;
        for (char c : part) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + uint32_t(c - '0');
        }
        if (value > 255)
            return std::nullopt;
        address = (address << 8) | value;
        s.remove_prefix(dot == std::string_view::npos ? s.size() : dot + 1);
    }
    return address;
}

std::optional<std::array<uint16_t, 8>> parseIpv6(std::string_view s) {
    // A zone index after '%' is dropped before parsing.
    const size_t zone = s.find('%');
    if (zone != std::string_view::npos)
        s = s.substr(0, zone);
    if (s.size() < 2)
        return std::nullopt;
    std::array<uint16_t, 8> groups{};
    int count = 0;
    int gap = -1; // group index where "::" stands
    size_t i = 0;
    // A leading "::" puts the gap before group 0. "::" alone is the all-zero address. A single
    // leading ':' is refused.
    if (s.starts_with("::")) {
        gap = 0;
        i = 2;
        if (i == s.size())
            return groups;
    } else if (s[0] == ':') {
        return std::nullopt;
    }
    while (i < s.size()) {
        const size_t end = std::min(s.find(':', i), s.size());
        const std::string_view group = s.substr(i, end - i);
        if (group.find('.') != std::string_view::npos) {
            // An embedded IPv4 address may only end the literal and needs room for two groups, so
            // at most six groups may come before it.
            if (end != s.size() || count > 6)
                return std::nullopt;
            const auto v4 = parseDottedQuad(group);
            if (!v4)
                return std::nullopt;
            groups[count++] = uint16_t(*v4 >> 16);
            groups[count++] = uint16_t(*v4 & 0xFFFF);
            i = end;
            break;
        }
        if (group.empty() || group.size() > 4 || count == 8)
            return std::nullopt;
        uint32_t value = 0;
        for (char c : group) {
            const int digit = hexValue(c);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + uint32_t(digit);
        }
        groups[count++] = uint16_t(value);
        if (end == s.size()) {
            i = end;
            break;
        }
        // A second "::" is refused. A "::" at the very end stops the loop with the gap after the
        // last group.
        if (end + 1 < s.size() && s[end + 1] == ':') {
            if (gap >= 0)
                return std::nullopt;
            gap = count;
            i = end + 2;
            if (i == s.size())
                break;
        } else {
            i = end + 1;
            if (i == s.size())
                return std::nullopt; // a single trailing ":"
        }
    }
    if (gap < 0) {
        if (count != 8)
            return std::nullopt;
        return groups;
    }
    // With a gap, at most seven groups may be written out, so "::" always stands for at least one
    // zero group.
    if (count > 7)
        return std::nullopt;
    // Groups before the gap keep their place and the rest move to the end. For "fe80::1": groups
    // {fe80, 1}, gap 1, tail 1, giving out[0] = fe80 and out[7] = 1.
    std::array<uint16_t, 8> out{};
    for (int k = 0; k < gap; ++k)
        out[k] = groups[k];
    const int tail = count - gap;
    for (int k = 0; k < tail; ++k)
        out[8 - tail + k] = groups[gap + k];
    return out;
}

// Only these four ranges count as local. Each is tested on the leading bits of the address.
bool isLocalIpv4(uint32_t a) {
    return (a >> 24) == 127       // loopback
           || (a >> 16) == 0xA9FE // link-local 169.254/16
           || (a >> 28) == 0xE    // multicast 224/4
           || (a >> 24) == 0;     // "this network": 0.0.0.0 reaches local services
}

bool isLocalIpv6(const std::array<uint16_t, 8>& g) {
    bool zeroHead = true; // first five groups zero
    for (int i = 0; i < 5; ++i)
        zeroHead = zeroHead && g[i] == 0;
    if (zeroHead && g[5] == 0xFFFF) // IPv4-mapped: judged by its IPv4 address
        return isLocalIpv4(uint32_t(g[6]) << 16 | g[7]);
    // Apart from IPv4-mapped addresses, the first five groups being zero also matches ::1 and ::,
    // which are always local.
    if (zeroHead && g[5] == 0 && g[6] == 0 && (g[7] == 1 || g[7] == 0)) // ::1 loopback, :: unspecified
        return true;
    return (g[0] & 0xFFC0) == 0xFE80     // link-local fe80::/10
           || (g[0] & 0xFF00) == 0xFF00; // multicast ff00::/8
}

} // namespace

std::string_view filterReasonName(FilterReason reason) {
    switch (reason) {
    case FilterReason::NoMatch:
        return "no match";
    case FilterReason::EmptyHost:
        return "no host";
    case FilterReason::LocalName:
        return "local name";
    case FilterReason::LocalAddress:
        return "local address";
    case FilterReason::FilterOff:
        return "filter off";
    case FilterReason::AllowList:
        return "user allow list";
    case FilterReason::BuiltinList:
        return "built-in list";
    case FilterReason::UserList:
        return "user block list";
    case FilterReason::Rule:
        return "rule";
    }
    return "";
}

bool isLocalAddress(std::string_view host) {
    // A ':' can only come from an IPv6 literal, because urlHost strips both the brackets and the
    // port.
    if (host.empty())
        return false;
    if (host.find(':') != std::string_view::npos) {
        const auto v6 = parseIpv6(host);
        return v6 && isLocalIpv6(*v6);
    }
    // Only names whose last label is numeric can be IPv4 literals; this keeps the common case to one byte test.
    std::string_view tail = host;
    if (tail.back() == '.')
        tail.remove_suffix(1);
    if (tail.empty())
        return false;
    const char last = tail.back();
    // A name can be a numeric literal only if its last label ends in a decimal or hex digit, or in
    // 'x' as in "0x". This relies on the host being lower case. "example.com" ends in 'm' and is
    // refused without parsing. "cafe" is parsed, but 'c' is not a decimal digit, so it fails.
    if (!(last >= '0' && last <= '9') && !(last >= 'a' && last <= 'f') && last != 'x')
        return false;
    // The full host is passed, because parseIpv4 drops the final dot itself.
    const auto v4 = parseIpv4(host);
    return v4 && isLocalIpv4(*v4);
}

// "localhost." and "tracker.example." are the same DNS names as without the final dot; left in place, the dot would
// carry such a request past the local-name rule and every list.
static std::string_view withoutFinalDot(std::string_view name) {
    // A lone "." is kept, so it is not mistaken for an empty host.
    if (name.size() > 1 && name.back() == '.')
        name.remove_suffix(1);
    return name;
}

FilterDecision decideRequest(const FilterRequest& request, const FilterLists& lists) {
    FilterDecision d;
    const std::string_view host = withoutFinalDot(request.host);
    const std::string_view ruleHost = withoutFinalDot(request.ruleHost);
    const std::string_view context = withoutFinalDot(request.context);
    if (host.empty()) {
        d.reason = FilterReason::EmptyHost;
        return d;
    }
    // The local-name and local-address checks come before the enabled flag, so they block even
    // with the filter off. The allow list cannot exempt them either.
    if (host == "localhost" || endsWith(host, ".localhost")) {
        d.block = true;
        d.reason = FilterReason::LocalName;
        return d;
    }
    if (isLocalAddress(host)) {
        d.block = true;
        d.reason = FilterReason::LocalAddress;
        return d;
    }
    if (!lists.enabled) {
        d.reason = FilterReason::FilterOff;
        return d;
    }

    const HostSuffixes suffixes(host);
    // The rule table is large and mostly out of cache: its memory loads while the host lists are walked.
    if (lists.rules)
        lists.rules->prefetch(suffixes);
    // The list walks stop at a candidate that starts with "." (nothing sensible lies beyond it).
    int walk = 0;
    while (walk < suffixes.count() && suffixes.at(walk).front() != '.')
        ++walk;
    // walk becomes the index of the first candidate that starts with '.', plus one, so that
    // candidate is tested too. If no candidate starts with '.', every candidate is tested.
    walk = std::min(walk + 1, suffixes.count());

    // The allow list is walked in full before any block list, so a listed suffix overrides both
    // the built-in and the user block entries for the host.
    if (lists.userAllow && !lists.userAllow->isEmpty()) {
        for (int i = 0; i < walk; ++i) {
            if (lists.userAllow->contains(suffixes.at(i), suffixes.hash(i))) {
                d.reason = FilterReason::AllowList;
                d.listedHost = suffixes.at(i);
                return d;
            }
        }
    }
    for (int i = 0; i < walk; ++i) {
        if (lists.builtin && lists.builtin->contains(suffixes.at(i), suffixes.hash(i))) {
            d.block = true;
            d.reason = FilterReason::BuiltinList;
            d.listedHost = suffixes.at(i);
            return d;
        }
        if (lists.userBlock && lists.userBlock->contains(suffixes.at(i), suffixes.hash(i))) {
            d.block = true;
            d.reason = FilterReason::UserList;
            d.listedHost = suffixes.at(i);
            return d;
        }
    }

    if (lists.rules) {
        // The precomputed suffixes serve only when the rule host matches the host. A different
        // ruleHost is matched as a string.
        const bool sameForm = ruleHost.empty() || ruleHost == host;
        const bool hit = sameForm ? lists.rules->matches(suffixes, context, request.typeBit, &d.rule)
                                  : lists.rules->matches(ruleHost, context, request.typeBit, &d.rule);
        // A non-negative allowPriority in d.rule also ends the decision as a Rule. block is then
        // false when no blocking rule hit.
        if (hit || d.rule.allowPriority >= 0) {
            d.block = hit;
            d.reason = FilterReason::Rule;
            return d;
        }
    }
    return d;
}

namespace {

// The end of the authority that starts at p (the first "/", "?", "#" or backslash, else end); hostStart is moved past
// every "@" before it, so that it ends up after the last one.
const char* authorityEnd(const char* p, const char* end, const char*& hostStart) {
    for (; end - p >= ptrdiff_t(ByteBlock::kSize); p += ByteBlock::kSize) {
        const ByteBlock block(p);
        const uint32_t stops = block.equal('/') | block.equal('?') | block.equal('#') | block.equal('\\');
        uint32_t ats = block.equal('@');
        // '@' bytes after the first stop are masked off, so they do not move hostStart. For
        // "user@host/..." with '@' at 4 and '/' at 9, hostStart becomes p + 5 and the result is p
        // + 9.
        if (stops)
            ats &= lowBits(size_t(std::countr_zero(stops)));
        if (ats)
            hostStart = p + std::bit_width(ats); // just past the last "@"
        if (stops)
            return p + std::countr_zero(stops);
    }
    // The tail of fewer than sixteen bytes is classified one byte at a time with the same rules.
    for (; p < end; ++p) {
        const uint8_t kind = kUrlChar[uint8_t(*p)];
        if (kind & kAuthorityEnd)
            break;
        if (kind & kAt)
            hostStart = p + 1;
    }
    return p;
}

// Copies [from, to) to out lower-cased and with %XX escapes decoded; returns the end of what was written. Whole
// blocks are read while they stay inside the URL (readable up to limit) and hold no escape; out needs room for one
// block beyond the result.
char* copyHost(const char* from, const char* to, const char* limit, char* out) {
    // A block may read past `to` but never past limit, the end of the URL. All sixteen bytes are
    // stored, but only n are counted, which is why out needs one extra block of room.
    while (from < to && limit - from >= ptrdiff_t(ByteBlock::kSize)) {
        const ByteBlock block(from);
        const size_t n = std::min(size_t(to - from), ByteBlock::kSize);
        // The first block holding a '%' within its n bytes hands the rest to the byte loop, which
        // decodes escapes.
        if (block.equal('%') & lowBits(n))
            break;
        block.storeLowerCase(out);
        from += n;
        out += n;
    }
    for (; from < to; ++from) {
        uint8_t c = uint8_t(*from);
        // Decoding needs two hex digits inside the range; otherwise the '%' is copied as it is.
        // The decoded byte is lowered but not scanned again, so "%41" gives 'a' and "%2541" gives
        // "%41".
        if (c == '%' && to - from > 2 && (kUrlChar[uint8_t(from[1])] & kUrlChar[uint8_t(from[2])] & kHexDigit)) {
            c = uint8_t(hexValue(from[1]) * 16 + hexValue(from[2]));
            from += 2;
        }
        *out++ = kLowerCase[c];
    }
    return out;
}

} // namespace

void urlHost(std::string_view url, std::string& host) {
    // Cleared first, so every early return leaves an empty host.
    host.clear();
    const char* const begin = url.data();
    const char* const end = begin + url.size();
    const char* p = begin;
    // Nearly every URL is https or http: their scheme needs no scan.
    if (url.starts_with("https:"))
        p += 5;
    else if (url.starts_with("http:"))
        p += 4;
    while (p < end && (kUrlChar[uint8_t(*p)] & kSchemeChar))
        ++p;
    // A non-empty scheme must be followed by "://". Hosts are not read from "about:blank" or
    // "data:" URLs.
    if (p == begin || end - p < 3 || p[0] != ':' || p[1] != '/' || p[2] != '/')
        return;
    const char* hostStart = p + 3;
    const char* const authority = authorityEnd(p + 3, end, hostStart);
    std::string_view rest(hostStart, size_t(authority - hostStart));
    // A bracketed literal yields what lies between the brackets, or everything after '[' when no
    // ']' follows. Otherwise anything from the first ':' on, the port, is dropped.
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        rest = close == std::string_view::npos ? rest.substr(1) : rest.substr(1, close - 1);
    } else {
        const size_t colon = rest.find(':');
        if (colon != std::string_view::npos)
            rest = rest.substr(0, colon);
    }
    host.resize(rest.size() + ByteBlock::kSize);
    const char* const out = copyHost(rest.data(), rest.data() + rest.size(), end, host.data());
    host.resize(size_t(out - host.data()));
}

std::string urlHost(std::string_view url) {
    std::string host;
    urlHost(url, host);
    return host;
}

int requestTypeBit(std::string_view name) {
    // Images and scripts are most of every request log: they skip the tables below.
    if (name == "image")
        return ResourceType::Image;
    if (name == "script")
        return ResourceType::Script;
    // Names known to ResourceType come first, then the alias table. Any other name gives -1.
    const int bit = ResourceType::bitOfName(name);
    if (bit >= 0)
        return bit;
    struct Alias {
        std::string_view name;
        int bit;
    };
    static constexpr Alias aliases[] = {
        {"document", ResourceType::MainFrame}, {"subdocument", ResourceType::SubFrame},
        {"xhr", ResourceType::XmlHttpRequest}, {"fetch", ResourceType::XmlHttpRequest},
        {"texttrack", ResourceType::Media},    {"eventsource", ResourceType::Other},
        {"manifest", ResourceType::Other},     {"cspviolationreport", ResourceType::CspReport},
        {"beacon", ResourceType::Ping},        {"favicon", ResourceType::Image},
        {"preflight", ResourceType::Other},    {"signedexchange", ResourceType::Other},
    };
    for (const Alias& alias : aliases)
        if (alias.name == name)
            return alias.bit;
    return -1;
}

bool loadHostList(const QString& path, HostSet& hosts) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    HostSet loaded;
    loaded.reserve(4096);
    // Each line is trimmed and lower-cased. Blank lines and lines starting with '#' are skipped.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed().toLower();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QByteArray bytes = line.toUtf8();
        (void)loaded.insert(std::string_view(bytes.constData(), size_t(bytes.size())));
    }
    // hosts is replaced only after the whole file has been read without error, so a failed open or
    // read leaves the previous set in place.
    if (file.error() != QFileDevice::NoError)
        return false;
    hosts = std::move(loaded);
    return true;
}
