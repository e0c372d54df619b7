#include "blocked_page/blocked_page.h"

#include "web/url_interceptor.h"

#include <QUrlQuery>

namespace {

QString reasonName(FilterReason reason) {
    switch (reason) {
    case FilterReason::LocalName:
    case FilterReason::LocalAddress:
        return QStringLiteral("local");
    case FilterReason::BuiltinList:
        return QStringLiteral("builtin");
    case FilterReason::UserList:
        return QStringLiteral("user");
    case FilterReason::Rule:
        return QStringLiteral("rule");
    default:
        return QStringLiteral("other");
    }
}

// Every byte outside letters, digits and "-._~" is percent-encoded, so that no value can end its field or be
// read as another ("+" would be a blank to the page's URLSearchParams).
QString field(const char* key, const QString& value) {
    return QLatin1String(key) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

const QUrl& BlockedPage::address() {
    static const QUrl url(QStringLiteral("qrc:/blocked.html"));
    return url;
}

QUrl BlockedPage::pageFor(const QUrl& url, const FilterVerdict& verdict) {
    QStringList fields{field("url", url.toString(QUrl::FullyEncoded)), field("host", verdict.host),
                       field("why", reasonName(verdict.reason))};
    if (!verdict.listedHost.isEmpty())
        fields << field("entry", verdict.listedHost);
    if (verdict.ruleLine > 0)
        fields << field("line", QString::number(verdict.ruleLine)) << field("rule", verdict.ruleText);
    QUrl page = address();
    page.setQuery(fields.join(QLatin1Char('&')), QUrl::StrictMode);
    return page;
}

bool BlockedPage::isBlockedPage(const QUrl& url) {
    return url.scheme() == address().scheme() && url.path() == address().path();
}

QUrl BlockedPage::blockedAddress(const QUrl& page) {
    if (!isBlockedPage(page))
        return QUrl();
    const QString encoded = QUrlQuery(page).queryItemValue(QStringLiteral("url"), QUrl::FullyEncoded);
    return QUrl::fromEncoded(QUrl::fromPercentEncoding(encoded.toLatin1()).toUtf8(), QUrl::StrictMode);
}

QUrl BlockedPage::replacementFor(const UrlInterceptor* filter, const QUrl& url, QWebEnginePage::NavigationType type,
                                 const QUrl& current) {
    // The filter judges a navigation by where it comes from: a page's own host for links, forms and scripts, the
    // address itself for what the user types, reloads or steps to; a redirect keeps what its navigation began with.
    using Page = QWebEnginePage;
    if (type != Page::NavigationTypeRedirect) {
        const bool fromPage = type == Page::NavigationTypeLinkClicked || type == Page::NavigationTypeFormSubmitted ||
                              type == Page::NavigationTypeOther;
        m_context = fromPage ? current.host() : QString();
        if (m_context.isEmpty()) // typed, reloaded, from history, or from a page without a host (the internal ones)
            m_context = url.host();
    }
    if (!filter || url.host().isEmpty())
        return QUrl();
    const FilterVerdict verdict = filter->verdict(url, m_context, ResourceType::MainFrame);
    if (!verdict.block)
        return QUrl();
    m_expected = pageFor(url, verdict);
    return m_expected;
}

bool BlockedPage::mayShow(const QUrl& url, QWebEnginePage::NavigationType type) {
    if (type == QWebEnginePage::NavigationTypeReload || type == QWebEnginePage::NavigationTypeBackForward)
        return true;
    // The tab's own load comes as a typed navigation; a page that links to the same address does not.
    const bool expected = type == QWebEnginePage::NavigationTypeTyped && !m_expected.isEmpty() && url == m_expected;
    if (expected)
        m_expected.clear();
    return expected;
}
