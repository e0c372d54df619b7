#pragma once

#include "web/host_table.h"
#include "web/ublock_rule_set.h"

#include <QString>

#include <string>
#include <string_view>

/// Why a request was blocked or let through.
enum class FilterReason : uint8_t {
    NoMatch,      // allowed: nothing listed it
    EmptyHost,    // allowed: data:, internal pages
    LocalName,    // blocked: "localhost" or a name under it
    LocalAddress, // blocked: loopback, link-local, multicast or unspecified address
    FilterOff,    // allowed: filtering is switched off
    AllowList,    // allowed: the host or a parent is on the user's allow list
    BuiltinList,  // blocked: on the built-in host list
    UserList,     // blocked: on the user's block list
    Rule,         // blocked or allowed by the rule match (see FilterDecision::rule)
};
std::string_view filterReasonName(FilterReason reason);

/// The facts of one request, as the engine adapter (or a tool) extracted them.
struct FilterRequest {
    std::string_view host;     // fully decoded and lower case (UTF-8)
    std::string_view ruleHost; // the host as the rules spell it (ASCII form of IDN names); empty: same as host
    std::string_view context;  // initiator host, else first-party host; lower case, ASCII form
    int typeBit = ResourceType::Other;
};

/// What the decision reads besides the request. Null lists count as empty.
struct FilterLists {
    bool enabled = true;
    const HostSet* builtin = nullptr;
    const HostSet* userBlock = nullptr;
    const HostSet* userAllow = nullptr;
    const UblockRuleSet* rules = nullptr;
};

struct FilterDecision {
    bool block = false;
    FilterReason reason = FilterReason::NoMatch;
    std::string_view listedHost; // the list entry that decided (allow, built-in or user list)
    RuleMatch rule;              // filled when reason is Rule
};

/// The whole filter decision, in the fixed order: empty host, local names and addresses (always), the master
/// switch, the allow list, the built-in and user block lists, then the rule match.
FilterDecision decideRequest(const FilterRequest& request, const FilterLists& lists);

/// True for an IPv4 or IPv6 literal (without brackets) that reaches this machine or its link: loopback,
/// link-local, multicast and the unspecified address, also in IPv4-mapped IPv6 form. Private ranges are not local.
bool isLocalAddress(std::string_view host);

/// The host of an absolute URL, lower case and percent-decoded, IPv6 without brackets; empty when the URL has no
/// authority (data:, about:). A fast stand-in for QUrl::host() for tools and benchmarks over plain text.
std::string urlHost(std::string_view url);
/// The same into a caller's buffer, so that a loop over many URLs allocates nothing.
void urlHost(std::string_view url, std::string& host);

/// The resource-type bit of a type name: the rules file's names ("image", "sub_frame") and the browser developer
/// tools' names used in request logs ("document" as a main frame, "xhr" and "fetch", "texttrack"...); -1 if unknown.
int requestTypeBit(std::string_view name);

/// Reads a host list (UTF-8, one host per line, trimmed and lower-cased; blank lines and "#" comments skipped) into
/// `hosts`. False when the file cannot be read; `hosts` is then left as it was.
[[nodiscard]] bool loadHostList(const QString& path, HostSet& hosts);
