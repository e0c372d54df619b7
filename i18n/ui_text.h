#pragma once

#include <QString>

/// The shell text for a dotted key in the current language; English when the language lacks it; the key itself
/// when no table holds it, so a missing text shows up on screen by its name.
QString uiText(const char* key);
/// Resolves a language setting ("system", "de", "FR", ...) to one of "en", "de", "fr", "it", "zh", makes it current
/// and installs the toolkit's base translation for it.
void setUiLanguage(const QString& setting);
QString uiLanguage();
