#pragma once

#include "web/host_table.h"

#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

/// Resource-type bits of the rules file; bit 0 is the lowest.
namespace ResourceType {
enum Bit : int {
    MainFrame = 0,
    SubFrame,
    Stylesheet,
    Script,
    Image,
    Font,
    Object,
    XmlHttpRequest,
    Ping,
    CspReport,
    Media,
    WebSocket,
    WebTransport,
    WebBundle,
    Other,
    Count
};
inline constexpr uint16_t kAll = 0x7FFF;
inline constexpr uint16_t kAllButMainFrame = 0x7FFE;
/// The bit of a rules-file name such as "image", or -1.
int bitOfName(std::string_view name);
/// The rules-file name of a bit ("main_frame" ... "other").
std::string_view nameOfBit(int bit);
} // namespace ResourceType

/// One parsed rule line that is not a plain host block.
struct HostRule {
    uint16_t types = ResourceType::kAllButMainFrame;
    int priority = 10;
    bool allow = false;
    bool thirdParty = false;
    bool firstParty = false;
    uint32_t sitesBegin = 0; // range in the rule set's site table
    uint32_t sitesCount = 0;
    uint32_t notSitesBegin = 0;
    uint32_t notSitesCount = 0;
    uint32_t line = 0; // 1-based line of the source text, for explanations
    uint32_t next = 0; // 1 + index of the next rule under the same host, 0 at the end
};

/// Why the rule match decided as it did.
struct RuleMatch {
    bool block = false;
    int blockPriority = -1;
    int allowPriority = -1;
    std::string_view blockHost;          // the host key of the strongest block rule
    const HostRule* blockRule = nullptr; // null when that was a plain host rule (or nothing blocked)
    std::string_view allowHost;
    const HostRule* allowRule = nullptr;
};

/// The converted uBlock Origin Lite host rules: plain host blocks folded into one type mask per host, every other
/// rule kept whole under its host. Matching walks the host's label suffixes with one hash look-up each.
class UblockRuleSet {
public:
    UblockRuleSet() = default;
    UblockRuleSet(const UblockRuleSet&) = delete;
    UblockRuleSet& operator=(const UblockRuleSet&) = delete;

    /// Adds every line of a rules text; blank lines and "#" comments are skipped, invalid lines dropped.
    void addText(std::string_view text);
    /// Parses one trimmed rule line; false (and nothing added) when it is invalid.
    bool addLine(std::string_view line, uint32_t lineNumber = 0);
    /// Reads a rules file whole; false when it cannot be read (the set is then unchanged).
    bool loadFile(const QString& path);
    /// The file the rules were read from; empty when they came from addText or addLine.
    QString sourcePath() const { return m_sourcePath; }

    /// The rule match for a request of resource-type bit `bit` to host (suffixes precomputed) from context.
    bool matches(const HostSuffixes& host, std::string_view context, int bit, RuleMatch* why = nullptr) const;
    bool matches(std::string_view host, std::string_view context, int bit, RuleMatch* why = nullptr) const;

    /// Starts fetching the table slots of every suffix of host, ahead of matches().
    void prefetch(const HostSuffixes& host) const {
        for (int i = 0; i < host.count(); ++i)
            m_hosts.prefetch(host.hash(i));
    }

    /// The 1-based line of the rules text behind a rule match: its strongest block rule when it blocked, else its
    /// strongest exception; 0 when not found. Conditional rules remember their line; plain host rules are folded
    /// into one mask per host, so theirs is looked up again among the lines of the text.
    static uint32_t decidingLine(const RuleMatch& match, int bit, const std::vector<std::string_view>& lines);
    /// A text split at "\n", with the "\r" of CRLF ends removed; line i + 1 is element i.
    static std::vector<std::string_view> splitLines(std::string_view text);

    std::string_view site(uint32_t index) const;
    size_t hostCount() const { return m_hosts.size(); }
    size_t simpleLineCount() const { return m_simpleLines; }
    size_t ruleCount() const { return m_rules.size(); }
    size_t droppedLineCount() const { return m_droppedLines; }
    size_t memoryBytes() const;

    /// "lists/filter-ubol.txt" in the executable's folder.
    static QString defaultPath();
    /// The process-wide set read from defaultPath() on the first call (empty when the file is missing).
    static const UblockRuleSet& shared();

private:
    struct SiteRef {
        uint32_t offset;
        uint32_t length;
    };
    bool siteListMatches(uint32_t begin, uint32_t count, std::string_view context) const;

    HostTable m_hosts; // small = mask of the plain rules, value = 1 + first HostRule index (0: none)
    std::vector<HostRule> m_rules;
    std::vector<SiteRef> m_sites;
    std::string m_siteText;
    QString m_sourcePath;
    size_t m_simpleLines = 0;
    size_t m_droppedLines = 0;
};

/// The base domain used to tell first- from third-party requests: the last two labels, or the last three when the
/// last label has two characters and the one before it at most three (example.co.uk).
std::string_view baseDomain(std::string_view name);
