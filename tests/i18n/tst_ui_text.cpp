/*
 * Checks the UI text tables and the language switch. Every translated table must carry the English
 * keys in English order, and keep the placeholders, line breaks, leading spaces and product names
 * of its English text. setUiLanguage must resolve a setting against the default locale, install,
 * replace or remove the toolkit's base translator, and make uiText follow the chosen language.
 * cleanup puts the default locale back to C and the language back to English after every test
 * function and data row, so each starts from the same state. The toolkit's own Cancel text shows
 * which base translation is actually in effect.
 */
#include "i18n/ui_text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTranslator>

#include <algorithm>

namespace {

// Placeholders and literal format markers ("%1", "%s") must survive translation, as the callers fill them in.
QStringList placeholders(const QString& text) {
    // Matches "%" followed by digits or by "s". For "Version %1 of %2" the result is ["%1", "%2"].
    // Sorting lets a translation reorder its markers but not drop, add or change one. Duplicates
    // are kept, so "%1 %1" only matches a text that also has two.
    static const QRegularExpression marker(QStringLiteral("%(\\d+|s)"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found.append(it.next().captured(0));
    std::sort(found.begin(), found.end());
    return found;
}

// A text of the toolkit's own dialogs, as the installed base translation renders it.
QString toolkitCancel() {
    // This context only changes from English when a base translator for the toolkit is installed,
    // so the result shows which base file took effect.
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

} // namespace

class TstUiText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void englishTable();
    void translatedTable_data();
    void translatedTable();
    void setUiLanguage_data();
    void setUiLanguage();
    void switchingToEnglishRemovesBaseTranslator();
    void lookupFollowsLanguage();
    void missingKeyShowsItself();
};

// From here on, any warning during any test fails it, for example a translator file that cannot be
// loaded.
void TstUiText::initTestCase() {
    // Any warning from the toolkit (locale, translator) is a fault here.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// Runs after every test function and every data row, so a row that ends in German does not carry
// over into the next one.
void TstUiText::cleanup() {
    QLocale::setDefault(QLocale::c());
    ::setUiLanguage(QStringLiteral("en"));
}

void TstUiText::englishTable() {
    const QByteArrayList keys = uiTextKeys(QStringLiteral("en"));
    // The first 231 keys are the shell's original set; features append theirs after it.
    QVERIFY(keys.size() >= 231);
    // The set drops duplicates, so equal sizes mean no key appears twice.
    QCOMPARE(QSet<QByteArray>(keys.begin(), keys.end()).size(), keys.size());
    // Keys are lower-case letters and digits in dot-separated parts. "app.name" passes, while
    // "App.Name", ".x" and "a..b" fail.
    static const QRegularExpression keyForm(QStringLiteral("^[a-z0-9]+(\\.[a-z0-9]+)*$"));
    for (const QByteArray& key : keys) {
        QVERIFY2(keyForm.match(QString::fromLatin1(key)).hasMatch(), key.constData());
        // The English text is the reference every translation is compared with, so none may be
        // empty.
        QVERIFY2(!uiTextIn(QStringLiteral("en"), key.constData()).isEmpty(), key.constData());
    }
    QCOMPARE(keys.first(), QByteArray("app.name"));
    // Index 230 is the 231st key. A key inserted before it, rather than appended after it, shifts
    // this entry and fails.
    QCOMPARE(keys.at(230), QByteArray("vault.import.restored"));
}

// One row for each shipped translation. The base file each code maps to is checked in
// setUiLanguage_data.
void TstUiText::translatedTable_data() {
    QTest::addColumn<QString>("code");
    QTest::newRow("German") << QStringLiteral("de");
    QTest::newRow("French") << QStringLiteral("fr");
    QTest::newRow("Italian") << QStringLiteral("it");
    QTest::newRow("Simplified Chinese") << QStringLiteral("zh");
}

void TstUiText::translatedTable() {
    QFETCH(QString, code);
    const QString en = QStringLiteral("en");
    // Same keys in the same order: nothing missing, nothing extra or misspelt, no duplicates.
    QCOMPARE(uiTextKeys(code), uiTextKeys(en));

    // A translation must keep each of these names wherever its English text contains one. The
    // check is a case-sensitive substring match.
    static const QStringList keptNames = {QStringLiteral("Ruvo"),       QStringLiteral("Onionize"),
                                          QStringLiteral("Tor"),        QStringLiteral("GitHub"),
                                          QStringLiteral("DuckDuckGo"), QStringLiteral("uBlock Origin")};
    for (const QByteArray& key : uiTextKeys(en)) {
        const QString english = uiTextIn(en, key.constData());
        const QString text = uiTextIn(code, key.constData());
        // Prefixes each failure message, for example "de settings", so the failing language and
        // key are named.
        const QByteArray where = code.toLatin1() + ' ' + key;
        // trimmed() rejects a text made only of spaces as well as an empty one.
        QVERIFY2(!text.trimmed().isEmpty(), where.constData());
        QVERIFY2(placeholders(text) == placeholders(english), where.constData());
        // A translation may not merge or split lines: an English "a\nb" needs exactly one newline
        // in the translation as well.
        QVERIFY2(text.count(QLatin1Char('\n')) == english.count(QLatin1Char('\n')), where.constData());
        // Suffixes such as " min" are glued to a number by the caller.
        QVERIFY2(text.startsWith(QLatin1Char(' ')) == english.startsWith(QLatin1Char(' ')), where.constData());
        for (const QString& name : keptNames) {
            if (english.contains(name))
                QVERIFY2(text.contains(name), (where + " lost " + name.toLatin1()).constData());
        }
    }
}

// Each row gives the stored setting, the default locale it is resolved against, the expected code,
// the base translation file name without its suffix (empty when none may be installed) and the
// Cancel text that results. The rows show that settings match case-insensitively, that "system" or
// empty follows the locale's language, and that anything else unsupported gives English.
void TstUiText::setUiLanguage_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("systemLocale");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("baseFile");
    QTest::addColumn<QString>("cancel");

    const QString none;
    QTest::newRow("system with Swiss German locale") << "system"
                                                     << "de_CH"
                                                     << "de"
                                                     << "qtbase_de" << QString::fromUtf8("Abbrechen");
    // No Portuguese table exists, so a "system" setting with this locale ends in English with no
    // base translator.
    QTest::newRow("system with Brazilian Portuguese locale") << "system"
                                                             << "pt_BR"
                                                             << "en" << none << "Cancel";
    // A Traditional-script locale still maps to the single "zh" table, which loads the Simplified
    // Chinese base file.
    QTest::newRow("system with Taiwanese Chinese locale") << "system"
                                                          << "zh_TW"
                                                          << "zh"
                                                          << "qtbase_zh_CN" << QString::fromUtf8("取消");
    QTest::newRow("empty setting follows the locale") << ""
                                                      << "it_IT"
                                                      << "it"
                                                      << "qtbase_it" << QString::fromUtf8("Annulla");
    QTest::newRow("upper-case system") << "SYSTEM"
                                       << "fr_BE"
                                       << "fr"
                                       << "qtbase_fr" << QString::fromUtf8("Annuler");
    QTest::newRow("upper-case FR ignores the locale") << "FR"
                                                      << "de_DE"
                                                      << "fr"
                                                      << "qtbase_fr" << QString::fromUtf8("Annuler");
    QTest::newRow("unsupported es falls back to English") << "es"
                                                          << "de_DE"
                                                          << "en" << none << "Cancel";
    // A setting with a region is not read as its language, and the French locale is not consulted
    // either, so the result is English.
    QTest::newRow("region code is not a language") << "de_DE"
                                                   << "fr_FR"
                                                   << "en" << none << "Cancel";
    QTest::newRow("zh loads the Simplified Chinese base file") << "zh"
                                                               << "en_US"
                                                               << "zh"
                                                               << "qtbase_zh_CN" << QString::fromUtf8("取消");
    // The C locale names no supported language, so "system" resolves to English.
    QTest::newRow("C locale is English") << "system"
                                         << "C"
                                         << "en" << none << "Cancel";
}

void TstUiText::setUiLanguage() {
    QFETCH(QString, setting);
    QFETCH(QString, systemLocale);
    QFETCH(QString, code);
    QFETCH(QString, baseFile);
    QFETCH(QString, cancel);

    // Start from another language, so that each row also replaces an installed translator.
    ::setUiLanguage(QStringLiteral("it"));
    // Italian installs a base translator, so every row then has to replace or remove one rather
    // than start from none.
    QVERIFY(uiBaseTranslator());

    // A "system" or empty setting is resolved against this default locale.
    QLocale::setDefault(QLocale(systemLocale));
    ::setUiLanguage(setting);
    QCOMPARE(uiLanguage(), code);
    if (baseFile.isEmpty()) {
        QVERIFY(!uiBaseTranslator());
    } else {
        QVERIFY(uiBaseTranslator());
        // Only the name before the last suffix is compared, so the directory the file was
        // installed from does not matter.
        QCOMPARE(QFileInfo(uiBaseTranslator()->filePath()).completeBaseName(), baseFile);
    }
    // A matching Cancel text shows the translator is installed and active, not only loaded.
    QCOMPARE(toolkitCancel(), cancel);
}

void TstUiText::switchingToEnglishRemovesBaseTranslator() {
    ::setUiLanguage(QStringLiteral("de"));
    // A QPointer becomes null only when the object is destroyed, which lets the test tell deletion
    // apart from mere uninstalling.
    QPointer<const QTranslator> german = uiBaseTranslator();
    QVERIFY(german);
    // The translator is parented to the application, so if it were only uninstalled it would live
    // on until exit.
    QCOMPARE(german->parent(), QCoreApplication::instance());
    QCOMPARE(toolkitCancel(), QStringLiteral("Abbrechen"));

    ::setUiLanguage(QStringLiteral("en"));
    QCOMPARE(uiLanguage(), QStringLiteral("en"));
    QVERIFY(!uiBaseTranslator());
    QVERIFY(!german); // destroyed, not just uninstalled
    QCOMPARE(toolkitCancel(), QStringLiteral("Cancel"));
}

void TstUiText::lookupFollowsLanguage() {
    // The language is English here, as cleanup left it.
    QCOMPARE(uiText("settings"), QStringLiteral("Settings"));
    ::setUiLanguage(QStringLiteral("de"));
    // uiText reads the current language's table, so after the switch it matches the German entry.
    QCOMPARE(uiText("settings"), uiTextIn(QStringLiteral("de"), "settings"));
    QVERIFY(uiText("settings") != QStringLiteral("Settings"));
    // Names every language shares stay as they are.
    QCOMPARE(uiText("lang.zh"), QString::fromUtf8("中文"));
    ::setUiLanguage(QStringLiteral("zh"));
    // The Chinese text must keep its "%1" so that arg() inserts the version. QString::arg on a
    // text without a marker issues a warning, and failOnWarning turns that into a failure.
    QCOMPARE(uiText("about.version").arg(QStringLiteral("1.2.0")),
             uiTextIn(QStringLiteral("zh"), "about.version").arg(QStringLiteral("1.2.0")));
    QVERIFY(uiText("about.version").arg(QStringLiteral("1.2.0")).contains(QStringLiteral("1.2.0")));
}

void TstUiText::missingKeyShowsItself() {
    // An unknown key comes back as the key itself, in English and in French alike, so a missing
    // entry stays visible.
    QCOMPARE(uiText("no.such.key"), QStringLiteral("no.such.key"));
    ::setUiLanguage(QStringLiteral("fr"));
    QCOMPARE(uiText("no.such.key"), QStringLiteral("no.such.key"));
    // An empty key and a null key both give an empty string, not the key.
    QCOMPARE(uiText(""), QString());
    QCOMPARE(uiText(nullptr), QString());
}

QTEST_GUILESS_MAIN(TstUiText)
#include "tst_ui_text.moc"
