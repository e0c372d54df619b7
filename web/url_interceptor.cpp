#include "web/url_interceptor.h"

#include "web/filter_core.h"
#include "web/ublock_rule_set.h"

#include <QUrl>
#include <QWebEngineUrlRequestInfo>

namespace {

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

bool staysLocal(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == QLatin1String("qrc") || scheme == QLatin1String("data") || scheme == QLatin1String("blob");
}

QString lowerHost(const QUrl& url) {
    return url.host(QUrl::FullyDecoded).toLower();
}

// The rules are written in the ASCII form of names, so an IDN host is matched through its punycode form.
QByteArray asciiForm(const QString& host) {
    for (QChar c : host) {
        if (c.unicode() > 0x7F) {
            const QByteArray ace = QUrl::toAce(host);
            return ace.isEmpty() ? host.toLatin1() : ace.toLower();
        }
    }
    return host.toLatin1();
}

void fillHostSet(HostSet& set, const QSet<QString>& hosts) {
    set.clear();
    set.reserve(size_t(hosts.size()));
    for (const QString& host : hosts) {
        const QByteArray bytes = host.toUtf8();
        (void)set.insert(std::string_view(bytes.constData(), size_t(bytes.size())));
    }
}

bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// hostSetFromText and fillHostSet in one pass over the UTF-8 bytes: ASCII lines (nearly all) are trimmed and
// lower-cased in place; a line with other characters takes the QString route, so that the result is the same.
void fillHostSetFromText(HostSet& set, const QString& text) {
    set.clear();
    QByteArray bytes = text.toUtf8();
    set.reserve(size_t(bytes.count('\n') + 1));
    char* const data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    while (start <= size) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = size;
        qsizetype from = start;
        qsizetype to = end;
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
            if (to > from && data[from] != '#')
                (void)set.insert(std::string_view(data + from, size_t(to - from)));
        } else {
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

void UrlInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (m_gate && !staysLocal(info.requestUrl()) && !m_gate()) {
        info.block(true);
        return;
    }
    const QString host = lowerHost(info.requestUrl());
    if (host.isEmpty())
        return;
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray ruleHost = asciiForm(host);
    QString context = lowerHost(info.initiator());
    if (context.isEmpty())
        context = lowerHost(info.firstPartyUrl());
    const QByteArray contextBytes = asciiForm(context);

    FilterRequest request;
    request.host = std::string_view(hostBytes.constData(), size_t(hostBytes.size()));
    request.ruleHost = std::string_view(ruleHost.constData(), size_t(ruleHost.size()));
    request.context = std::string_view(contextBytes.constData(), size_t(contextBytes.size()));
    request.typeBit = typeBitOf(info.resourceType());

    FilterLists lists;
    lists.enabled = m_filterEnabled ? *m_filterEnabled : true;
    lists.builtin = &m_builtinHosts;
    lists.userBlock = &m_userBlockHosts;
    lists.userAllow = &m_userAllowHosts;
    lists.rules = m_ubolRules;

    if (decideRequest(request, lists).block)
        info.block(true);
}

void UrlInterceptor::setUserBlockHosts(const QSet<QString>& hosts) {
    fillHostSet(m_userBlockHosts, hosts);
    m_userBlockText.reset();
}

void UrlInterceptor::setUserAllowHosts(const QSet<QString>& hosts) {
    fillHostSet(m_userAllowHosts, hosts);
    m_userAllowText.reset();
}

void UrlInterceptor::setUserBlockList(const QString& text) {
    if (m_userBlockText == text)
        return;
    fillHostSetFromText(m_userBlockHosts, text);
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
        hosts.insert(line);
    }
    return hosts;
}
