#pragma once

#include <QString>
#include <QUrl>

struct Settings;

inline const QString kDuckDuckGoTemplate = QStringLiteral("https://duckduckgo.com/?q=%s");
inline const QString kStartpageTemplate = QStringLiteral("https://www.startpage.com/do/search?q=%s");

/// Reads RUVO_SEARCH once, removes it from the environment in every case, and keeps a usable value.
void readSearchOverride();
QString searchOverride();
void clearSearchOverride();

bool isUsableSearchTemplate(const QString& searchTemplate);
/// "ddg", "startpage" or "custom".
QString classifySearchTemplate(const QString& searchTemplate);
/// A known engine identifier unchanged; anything else becomes the template's classification.
QString normaliseSearchEngine(const QString& engine, const QString& searchTemplate);
QString effectiveSearchTemplate(const Settings& settings, bool* fellBack = nullptr);
/// The template with every "%s" replaced by the percent-encoded query (appended when there is no "%s").
QUrl buildSearchUrl(const QString& searchTemplate, const QString& query);
