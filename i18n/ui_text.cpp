#include "i18n/ui_text.h"

#include "i18n/ui_text_tables.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <array>
#include <string_view>
#include <unordered_map>

namespace {

constexpr std::array<const char*, 5> kCodes = {"en", "de", "fr", "it", "zh"};

struct LanguageTable {
    std::span<const UiTextEntry> entries;
    // Keys point into the constant data, so a lookup by the caller's const char* needs no allocation.
    std::unordered_map<std::string_view, QString> texts;
};

struct UiTextTables {
    std::array<LanguageTable, kCodes.size()> languages;
};

LanguageTable buildTable(std::span<const UiTextEntry> entries) {
    LanguageTable table;
    table.entries = entries;
    table.texts.reserve(entries.size());
    for (const UiTextEntry& entry : entries)
        table.texts.emplace(entry.key, QString::fromUtf8(entry.text));
    return table;
}

// Built on the first lookup; a function-local static gives the thread-safe one-time initialisation.
const UiTextTables& tables() {
    static const UiTextTables built = [] {
        UiTextTables t;
        t.languages[0] = buildTable(uiTextsEn());
        t.languages[1] = buildTable(uiTextsDe());
        t.languages[2] = buildTable(uiTextsFr());
        t.languages[3] = buildTable(uiTextsIt());
        t.languages[4] = buildTable(uiTextsZh());
        return t;
    }();
    return built;
}

int codeIndex(const QString& code) {
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        if (code == QLatin1String(kCodes[i]))
            return int(i);
    }
    return -1;
}

const QString* findText(int language, std::string_view key) {
    const auto& texts = tables().languages[std::size_t(language)].texts;
    const auto it = texts.find(key);
    return it == texts.end() ? nullptr : &it->second;
}

// Process-wide state, touched only on the GUI thread.
QString& currentCode() {
    static QString code = QStringLiteral("en");
    return code;
}

QPointer<QTranslator>& installedTranslator() {
    static QPointer<QTranslator> translator;
    return translator;
}

QString resolveCode(const QString& setting) {
    QString code = setting.toLower();
    if (code.isEmpty() || code == QLatin1String("system")) {
        // The default locale is the system locale unless the process overrode it with QLocale::setDefault, which
        // is also how tests stand in for a system locale.
        const QString name = QLocale().name().toLower();
        code = QStringLiteral("en");
        for (const char* candidate : {"de", "fr", "it", "zh"}) {
            if (name.startsWith(QLatin1String(candidate))) {
                code = QLatin1String(candidate);
                break;
            }
        }
    }
    if (codeIndex(code) < 0)
        code = QStringLiteral("en");
    return code;
}

// True when a translator went or came, which tells every widget of the change.
bool replaceBaseTranslator(const QString& code) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    QPointer<QTranslator>& installed = installedTranslator();
    const bool removed = !installed.isNull();
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed.data();
    }
    installed = nullptr;
    if (code == QLatin1String("en"))
        return removed;
    // Qt ships Simplified Chinese under its territory-qualified name only.
    const QString file =
        code == QLatin1String("zh") ? QStringLiteral("qtbase_zh_CN") : QStringLiteral("qtbase_") + code;
    auto* translator = new QTranslator(app);
    if (!translator->load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Without the file the toolkit's own dialogs simply stay in English.
        delete translator;
        return removed;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace

QString uiText(const char* key) {
    if (!key)
        return {};
    const std::string_view k(key);
    const int language = codeIndex(currentCode());
    if (language > 0) {
        const QString* text = findText(language, k);
        if (text && !text->isEmpty())
            return *text;
    }
    if (const QString* text = findText(0, k))
        return *text;
    return QString::fromUtf8(key);
}

void setUiLanguage(const QString& setting) {
    const QString code = resolveCode(setting);
    const bool changed = code != currentCode();
    currentCode() = code;
    // Widgets that follow the language (accessible names among them) hear of every change, also of one that no
    // translator file came with.
    if (!replaceBaseTranslator(code) && changed && QCoreApplication::instance())
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::LanguageChange));
}

QString uiLanguage() {
    return currentCode();
}

const QTranslator* uiBaseTranslator() {
    return installedTranslator().data();
}

QByteArrayList uiTextKeys(const QString& code) {
    QByteArrayList keys;
    const int language = codeIndex(code);
    if (language < 0)
        return keys;
    const auto entries = tables().languages[std::size_t(language)].entries;
    keys.reserve(qsizetype(entries.size()));
    for (const UiTextEntry& entry : entries)
        keys.append(QByteArray(entry.key));
    return keys;
}

QString uiTextIn(const QString& code, const char* key) {
    const int language = codeIndex(code);
    if (language < 0 || !key)
        return {};
    const QString* text = findText(language, key);
    return text ? *text : QString();
}
