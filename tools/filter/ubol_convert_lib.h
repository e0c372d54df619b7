#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

/// Turns filter lists in uBlock Origin / Adblock Plus syntax into the browser's host rule lines. Only
/// host-anchored network filters ("||host^", bare host lines, hosts-file lines) with options a host rule can
/// express are converted; everything else is counted under a skip reason.
class UbolConverter {
public:
    /// Adds one list; lines under "!#if" blocks are kept or dropped as a Chromium MV3 build of the lists' engine
    /// would see them.
    void addListText(const std::string& name, std::string_view text);
    [[nodiscard]] bool addListFile(const std::string& path, std::string* error);

    /// The converted rule lines in list order, duplicates and "badfilter"-cancelled rules removed.
    std::vector<std::string> convert();
    /// Writes the rules file (header comment, then one rule per line) through a temporary file and a rename.
    [[nodiscard]] bool writeRules(const std::string& path, std::string* error);
    /// What was converted and skipped, for the build log.
    std::string report() const;

    /// One filter line as a rule line; empty with *skipReason set when it cannot be expressed.
    static std::string convertLine(std::string_view line, std::string* skipReason);

    size_t convertedCount() const { return m_converted; }
    const std::map<std::string, size_t>& skipped() const { return m_skipped; }

private:
    struct Line {
        size_t source;
        std::string text;
    };
    std::vector<std::string> m_sources;
    std::vector<Line> m_lines;
    std::map<std::string, size_t> m_inputSkipped; // lines dropped while reading the lists
    std::map<std::string, size_t> m_skipped;
    size_t m_converted = 0;
    size_t m_allow = 0;
    size_t m_simple = 0;
};
