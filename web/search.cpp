/*
 * Turns a search template (a URL with "%s" where the query goes, appended when missing) into a
 * validity check, an engine classification and finished search URLs. Checks parse the template
 * with a fixed probe token in place of "%s"; real URLs put the percent-encoded query there
 * instead. An override from RUVO_SEARCH is read once into a function-local static and then read or
 * cleared on the GUI thread. effectiveSearchTemplate maps the settings to the template to use and
 * falls back to DuckDuckGo when a custom one is unusable.
 */
#include "web/search.h"

#include "storage/settings.h"

namespace {

// Stands in for the query during checks, so that the parsed query can be compared exactly with
// "q=" plus this token.
const QString kProbeToken = QStringLiteral("RUVOQUERYTOKEN");
const QString kPlaceholder = QStringLiteral("%s");

// Set once from the environment before any window exists, read and cleared on the GUI thread only.
QString& overrideValue() {
    static QString value;
    return value;
}

QString withPlaceholder(const QString& searchTemplate) {
    QString t = searchTemplate.trimmed();
    if (!t.contains(kPlaceholder))
        t += kPlaceholder;
    return t;
}

QUrl probeUrl(const QString& searchTemplate) {
    // StrictMode makes a malformed template fail isValid() instead of being repaired.
    return QUrl(withPlaceholder(searchTemplate).replace(kPlaceholder, kProbeToken), QUrl::StrictMode);
}

bool isHostOf(const QString& host, const QString& domain) {
    return host == domain || host == QStringLiteral("www.") + domain;
}

} // namespace

void readSearchOverride() {
    const QByteArray raw = qgetenv("RUVO_SEARCH");
    // Removed before the value is checked, so an empty or rejected value is removed as well.
    qunsetenv("RUVO_SEARCH");
    if (raw.isEmpty())
        return;
    const QString value = QString::fromUtf8(raw);
    if (isUsableSearchTemplate(value))
        overrideValue() = value.trimmed();
}

QString searchOverride() {
    return overrideValue();
}

void clearSearchOverride() {
    overrideValue().clear();
}

bool isUsableSearchTemplate(const QString& searchTemplate) {
    if (searchTemplate.trimmed().isEmpty())
        return false;
    const QUrl url = probeUrl(searchTemplate);
    const QString scheme = url.scheme();
    // Usable means a valid parse with a non-empty host and an http or https scheme.
    return url.isValid() && !url.host().isEmpty() && (scheme == u"https" || scheme == u"http");
}

QString classifySearchTemplate(const QString& searchTemplate) {
    const QString ddg = QStringLiteral("ddg");
    const QString startpage = QStringLiteral("startpage");
    const QString custom = QStringLiteral("custom");
    if (searchTemplate.trimmed().isEmpty())
        return ddg;
    const QUrl url = probeUrl(searchTemplate);
    if (!url.isValid() || url.scheme() != u"https")
        return custom;
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    const QString path = url.path(QUrl::FullyDecoded);
    if (url.query() != QStringLiteral("q=") + kProbeToken || url.hasFragment() || !url.userInfo().isEmpty() ||
        url.port() != -1)
        return custom;
    if (isHostOf(host, QStringLiteral("duckduckgo.com")))
        return (path.isEmpty() || path == u"/") ? ddg : custom;
    if (isHostOf(host, QStringLiteral("startpage.com")))
        return (path == u"/do/search" || path == u"/sp/search" || path == u"/search") ? startpage : custom;
    return custom;
}

QString normaliseSearchEngine(const QString& engine, const QString& searchTemplate) {
    if (engine == u"ddg" || engine == u"startpage" || engine == u"custom")
        return engine;
    return classifySearchTemplate(searchTemplate);
}

QString effectiveSearchTemplate(const Settings& settings, bool* fellBack) {
    if (fellBack)
        *fellBack = false;
    if (settings.searchEngine == u"startpage")
        return kStartpageTemplate;
    if (settings.searchEngine == u"custom") {
        if (isUsableSearchTemplate(settings.searchTemplate))
            return settings.searchTemplate.trimmed();
        if (fellBack)
            *fellBack = true;
    }
    return kDuckDuckGoTemplate;
}

QUrl buildSearchUrl(const QString& searchTemplate, const QString& query) {
    // toPercentEncoding leaves exactly the unreserved characters (letters, digits, "-", ".", "_", "~") as they are.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(query));
    // TolerantMode because the template is not validated here.
    return QUrl(withPlaceholder(searchTemplate).replace(kPlaceholder, encoded), QUrl::TolerantMode);
}
