#pragma once

#include <QByteArrayList>
#include <QString>

class QTranslator;

/// The shell text for a dotted key in the current language; English when the language lacks it; the key itself
/// when no table holds it, so a missing text shows up on screen by its name.
QString uiText(const char* key);
/// Resolves a language setting ("system", "de", "FR", ...) to one of "en", "de", "fr", "it", "zh", makes it current
/// and installs the toolkit's base translation for it.
void setUiLanguage(const QString& setting);
QString uiLanguage();

/// The toolkit's base translator installed by setUiLanguage, or null (English, no application object, or the
/// translation file is missing).
const QTranslator* uiBaseTranslator();
/// The keys of one language's own table ("en", "de", "fr", "it", "zh") in table order; empty for other codes.
QByteArrayList uiTextKeys(const QString& code);
/// The text a language's own table holds for a key, without any fallback; empty when that table lacks the key.
QString uiTextIn(const QString& code, const char* key);
