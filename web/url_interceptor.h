#pragma once

#include "web/filter_core.h"
#include "web/host_table.h"

#include <QSet>
#include <QString>
#include <QWebEngineUrlRequestInterceptor>

#include <optional>
#include <functional>

class UblockRuleSet;

/// The filter's decision on one request, with the facts that explain a block to the user.
struct FilterVerdict {
    bool block = false;
    FilterReason reason = FilterReason::NoMatch;
    QString host;       // the request's host
    QString listedHost; // the list entry that decided, or the host under which the deciding rule is filed
    int ruleLine = 0;   // the line of the rules file behind a rule decision, 0 when unknown
    QString ruleText;   // that line
};

/// The request filter installed on every engine profile. It turns each request into plain facts and lets the
/// engine-free decision core (web/filter_core.h) decide; blocking is its only effect.
///
/// Wiring from the owning profile's applySettings:
///   filterEnabled = settings.ruvoFilter;   // the interceptor reads this flag through its pointer
///   interceptor->setUserBlockList(settings.filterExtra);
///   interceptor->setUserAllowList(settings.filterAllow);
///   interceptor->setUblockRules(settings.ruvoFilter && settings.ubolLists ? UrlInterceptor::sharedUblockRules()
///                                                                          : nullptr);
class UrlInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    /// filterEnabled points at the owning profile's master switch; it is read on every request and must outlive
    /// the interceptor. The built-in host list is loaded here.
    explicit UrlInterceptor(const bool* filterEnabled, QObject* parent = nullptr);
    ~UrlInterceptor() override;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    /// The decision interceptRequest would make on a request to url of resource-type bit typeBit, made from context
    /// (the initiator's host, else the first-party host), explained. The page asks this before a main-frame
    /// navigation starts, so that it can show its own page for a block; the rules file is read again only to
    /// quote the line of a rule that blocked.
    FilterVerdict verdict(const QUrl& url, const QString& context, int typeBit) const;

    /// Replace the user's block list (filterExtra) and allow list (filterAllow) whole.
    void setUserBlockHosts(const QSet<QString>& hosts);
    void setUserAllowHosts(const QSet<QString>& hosts);
    /// The same from the multi-line text, read as hostSetFromText reads it, straight into the filter's table (a list
    /// of 100,000 hosts is rebuilt on every keystroke in its editor). Nothing happens when the text is the one
    /// already in force.
    void setUserBlockList(const QString& text);
    void setUserAllowList(const QString& text);
    /// Attach the shared rule set, or detach it with nullptr.
    void setUblockRules(const UblockRuleSet* rules) { m_ubolRules = rules; }
    const UblockRuleSet* ublockRules() const { return m_ubolRules; }

    /// While a gate is set, a request that could leave the machine passes only when the gate answers true: an
    /// Onionize window whose Tor went away sends nothing. The browser's own pages (qrc:) and data: and blob: URLs
    /// never reach the network and always pass. The gate is asked before anything else.
    void setGate(std::function<bool()> gate) { m_gate = std::move(gate); }

    /// The process-wide rule set from "lists/filter-ubol.txt" beside the executable, loaded on the first call.
    static const UblockRuleSet* sharedUblockRules();

    /// A multi-line user list as a host set: split at "\n", trimmed, lower case; blank lines and lines starting
    /// with "#" are skipped; everything else is kept as written.
    static QSet<QString> hostSetFromText(const QString& text);

    const HostSet& builtinHosts() const { return m_builtinHosts; }
    const HostSet& userBlockHosts() const { return m_userBlockHosts; }
    const HostSet& userAllowHosts() const { return m_userAllowHosts; }

private:
    FilterLists lists() const;

    const bool* m_filterEnabled;
    std::function<bool()> m_gate;
    const UblockRuleSet* m_ubolRules = nullptr;
    HostSet m_builtinHosts;
    HostSet m_userBlockHosts;
    HostSet m_userAllowHosts;
    std::optional<QString> m_userBlockText; // the text the list was last read from
    std::optional<QString> m_userAllowText;
};
