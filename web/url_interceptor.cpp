/*
 * Turns each engine request into lower-case names, an ASCII form for the rules and a resource-type
 * bit, then hands them with the interceptor's lists to decideRequest and blocks when the decision
 * says so. A gate, when set, is asked before any of this, and only qrc, data and blob addresses
 * pass it without an answer. verdict runs the same decision for a page and adds the list entry or
 * rules-file line that decided. The user lists are replaced whole, either from a host set or from
 * editor text, and editor text is only read again when it differs from the last text read.
 */
#include "web/url_interceptor.h"

#include "web/filter_core.h"
#include "web/ublock_rule_set.h"

#include <QFile>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>

namespace {

// Folds the engine's resource types onto the rules file's bits: navigation preloads count as their
// frame, every kind of worker as a script, favicons as images and plugin resources as objects. Any
// type not named here becomes Other, so the WebTransport and WebBundle bits are never produced.
int typeBitOf(QWebEngineUrlRequestInfo::ResourceType type) {
    using Info = QWebEngineUrlRequestInfo;
    switch (type) {
    case Info::ResourceTypeMainFrame:
    case Info::ResourceTypeNavigationPreloadMainFrame:
        return ResourceType::MainFrame;
    case Info::ResourceTypeSubFrame:
    case Info::ResourceTypeNavigationPreloadSubFrame:
        return ResourceType::SubFrame;
    case Info::ResourceTypeStylesheet:
        return ResourceType::Stylesheet;
    case Info::ResourceTypeScript:
    case Info::ResourceTypeWorker:
    case Info::ResourceTypeSharedWorker:
    case Info::ResourceTypeServiceWorker:
        return ResourceType::Script;
    case Info::ResourceTypeImage:
    case Info::ResourceTypeFavicon:
        return ResourceType::Image;
    case Info::ResourceTypeFontResource:
        return ResourceType::Font;
    case Info::ResourceTypeObject:
    case Info::ResourceTypePluginResource:
        return ResourceType::Object;
    case Info::ResourceTypeXhr:
        return ResourceType::XmlHttpRequest;
    case Info::ResourceTypePing:
        return ResourceType::Ping;
    case Info::ResourceTypeCspReport:
        return ResourceType::CspReport;
    case Info::ResourceTypeMedia:
        return ResourceType::Media;
    case Info::ResourceTypeWebSocket:
        return ResourceType::WebSocket;
    default:
        return ResourceType::Other;
    }
}

// These addresses are answered inside the process, so interceptRequest lets them through even
// while the gate is closed.
bool staysLocal(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == QLatin1String("qrc") || scheme == QLatin1String("data") || scheme == QLatin1String("blob");
}

// Empty for an address without a host, such as a data: URL, and interceptRequest then passes the
// request without a decision.
QString lowerHost(const QUrl& url) {
    return url.host(QUrl::FullyDecoded).toLower();
}

// The rules are written in the ASCII form of names, so an IDN host is matched through its punycode form.
QByteArray asciiForm(const QString& host) {
    // Only a name with a character above 0x7F is converted; a pure ASCII host keeps its own bytes.
    for (QChar c : host) {
        if (c.unicode() > 0x7F) {
            const QByteArray ace = QUrl::toAce(host);
            // QUrl::toAce returns an empty array when it cannot convert the name, and the Latin-1
            // bytes of the host are used instead.
            return ace.isEmpty() ? host.toLatin1() : ace.toLower();
        }
    }
    return host.toLatin1();
}

// A request's names in the forms the decision reads; the decision's views point into it.
struct RequestNames {
    QByteArray host;
    QByteArray ruleHost;
    QByteArray context;
    // The byte arrays are members so that the views made by request() stay valid; a RequestNames
    // must outlive the FilterRequest and the decision made from it. An ASCII host gives the same
    // bytes in host and ruleHost, while a host such as "bücher.de" gives its UTF-8 bytes in host
    // and its punycode form in ruleHost.
    RequestNames(const QString& lowerHost, const QString& lowerContext)
        : host(lowerHost.toUtf8()), ruleHost(asciiForm(lowerHost)), context(asciiForm(lowerContext)) {}
    FilterRequest request(int typeBit) const {
        FilterRequest r;
        r.host = std::string_view(host.constData(), size_t(host.size()));
        r.ruleHost = std::string_view(ruleHost.constData(), size_t(ruleHost.size()));
        r.context = std::string_view(context.constData(), size_t(context.size()));
        r.typeBit = typeBit;
        return r;
    }
};

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Quotes the rules-file line behind a rule decision. Plain rules keep no line, so the file is read again: this
// runs only when a page explains a block, never for the requests themselves.
void quoteRuleLine(const UblockRuleSet& rules, const RuleMatch& match, int typeBit, FilterVerdict& verdict) {
    // When the rules came from addText or addLine, or the file cannot be opened now, nothing is
    // quoted and the verdict keeps ruleLine 0.
    QFile file(rules.sourcePath());
    if (rules.sourcePath().isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.readAll();
    const std::vector<std::string_view> lines =
        UblockRuleSet::splitLines(std::string_view(text.constData(), size_t(text.size())));
    const uint32_t line = UblockRuleSet::decidingLine(match, typeBit, lines);
    // decidingLine returns 0 when no line matches, and a number past the end cannot index the
    // lines just read, so both are turned away.
    if (line == 0 || line > lines.size())
        return;
    verdict.ruleLine = int(line);
    verdict.ruleText = fromView(lines[line - 1]).trimmed();
}

// Hosts go in exactly as given, with no trimming or lower-casing; clearing first makes the result
// replace the old list.
void fillHostSet(HostSet& set, const QSet<QString>& hosts) {
    set.clear();
    set.reserve(size_t(hosts.size()));
    for (const QString& host : hosts) {
        const QByteArray bytes = host.toUtf8();
        (void)set.insert(std::string_view(bytes.constData(), size_t(bytes.size())));
    }
}

bool isAsciiSpace(char c) {
    // Covers the space and the control characters 9 to 13: tab, line feed, vertical tab, form feed
    // and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// hostSetFromText and fillHostSet in one pass over the UTF-8 bytes: ASCII lines (nearly all) are trimmed and
// lower-cased in place; a line with other characters takes the QString route, so that the result is the same.
void fillHostSetFromText(HostSet& set, const QString& text) {
    set.clear();
    QByteArray bytes = text.toUtf8();
    // Each line adds at most one entry, so the newline count plus one bounds the size.
    set.reserve(size_t(bytes.count('\n') + 1));
    // bytes is a local copy, so lower-casing it in place changes neither text nor any caller's
    // data.
    char* const data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    // The <= lets a last line without a newline be read. A text ending in "\n" gets one final
    // empty pass, which inserts nothing.
    while (start <= size) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = size;
        qsizetype from = start;
        qsizetype to = end;
        // Example: "  Ads.Example.COM \r" trims to "Ads.Example.COM" and is lowered to
        // "ads.example.com"; the "\r" of a CRLF end goes as whitespace.
        while (from < to && isAsciiSpace(data[from]))
            ++from;
        while (to > from && isAsciiSpace(data[to - 1]))
            --to;
        bool ascii = true;
        for (qsizetype i = from; i < to && ascii; ++i)
            ascii = static_cast<unsigned char>(data[i]) < 0x80;
        if (ascii) {
            for (qsizetype i = from; i < to; ++i) {
                if (data[i] >= 'A' && data[i] <= 'Z')
                    data[i] = char(data[i] - 'A' + 'a');
            }
            // The "#" test comes after trimming, so an indented comment line is skipped too, as in
            // hostSetFromText.
            if (to > from && data[from] != '#')
                (void)set.insert(std::string_view(data + from, size_t(to - from)));
        } else {
            // Decodes the untrimmed line, so QString::trimmed and toLower apply the same Unicode
            // rules here as in hostSetFromText.
            const QString line = QString::fromUtf8(data + start, end - start).trimmed().toLower();
            if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) {
                const QByteArray utf8 = line.toUtf8();
                (void)set.insert(std::string_view(utf8.constData(), size_t(utf8.size())));
            }
        }
        start = end + 1;
    }
}

} // namespace

UrlInterceptor::UrlInterceptor(const bool* filterEnabled, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), m_filterEnabled(filterEnabled) {
    // A missing resource leaves the built-in set empty: the user lists and the rules still apply.
    (void)loadHostList(QStringLiteral(":/filter-hosts.txt"), m_builtinHosts);
}

UrlInterceptor::~UrlInterceptor() = default;

FilterLists UrlInterceptor::lists() const {
    FilterLists lists;
    // Without a pointer the filter counts as switched on. The lists point at this interceptor's
    // members, so a FilterLists must not outlive it; rules stays null while no rule set is
    // attached.
    lists.enabled = m_filterEnabled ? *m_filterEnabled : true;
    lists.builtin = &m_builtinHosts;
    lists.userBlock = &m_userBlockHosts;
    lists.userAllow = &m_userAllowHosts;
    lists.rules = m_ubolRules;
    return lists;
}

void UrlInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    // The gate comes first: while one is set, any request other than qrc, data or blob is blocked
    // whenever it answers false, before its host is even read.
    if (m_gate && !staysLocal(info.requestUrl()) && !m_gate()) {
        info.block(true);
        return;
    }
    const QString host = lowerHost(info.requestUrl());
    // A request without a host is never blocked by the lists or rules.
    if (host.isEmpty())
        return;
    // The initiator's host is the context; when the initiator has none, the host of the
    // first-party URL is used instead.
    QString context = lowerHost(info.initiator());
    if (context.isEmpty())
        context = lowerHost(info.firstPartyUrl());
    const RequestNames names(host, context);
    if (decideRequest(names.request(typeBitOf(info.resourceType())), lists()).block)
        info.block(true);
}

FilterVerdict UrlInterceptor::verdict(const QUrl& url, const QString& context, int typeBit) const {
    FilterVerdict verdict;
    verdict.host = lowerHost(url);
    // The caller's context may be in any case; lowering it here gives decideRequest the same form
    // interceptRequest passes.
    const RequestNames names(verdict.host, context.toLower());
    const FilterDecision decision = decideRequest(names.request(typeBit), lists());
    verdict.block = decision.block;
    verdict.reason = decision.reason;
    verdict.listedHost = fromView(decision.listedHost);
    // For a rule decision, the generic listedHost is replaced by the host key of the strongest
    // rule on the winning side. The rules file is read again only when a rule blocked and a rule
    // set is attached.
    if (decision.reason == FilterReason::Rule) {
        verdict.listedHost = fromView(decision.block ? decision.rule.blockHost : decision.rule.allowHost);
        if (decision.block && m_ubolRules)
            quoteRuleLine(*m_ubolRules, decision.rule, typeBit, verdict);
    }
    return verdict;
}

void UrlInterceptor::setUserBlockHosts(const QSet<QString>& hosts) {
    fillHostSet(m_userBlockHosts, hosts);
    // Forgetting the remembered text makes the next setUserBlockList rebuild the list, even when
    // its text equals the one read before.
    m_userBlockText.reset();
}

void UrlInterceptor::setUserAllowHosts(const QSet<QString>& hosts) {
    fillHostSet(m_userAllowHosts, hosts);
    m_userAllowText.reset();
}

void UrlInterceptor::setUserBlockList(const QString& text) {
    // An empty optional never equals a text, so the first call always builds the list.
    if (m_userBlockText == text)
        return;
    fillHostSetFromText(m_userBlockHosts, text);
    // The text is remembered only after the table is rebuilt from it.
    m_userBlockText = text;
}

void UrlInterceptor::setUserAllowList(const QString& text) {
    if (m_userAllowText == text)
        return;
    fillHostSetFromText(m_userAllowHosts, text);
    m_userAllowText = text;
}

const UblockRuleSet* UrlInterceptor::sharedUblockRules() {
    return &UblockRuleSet::shared();
}

QSet<QString> UrlInterceptor::hostSetFromText(const QString& text) {
    QSet<QString> hosts;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed().toLower();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Duplicate lines collapse into one entry of the set.
        hosts.insert(line);
    }
    return hosts;
}
