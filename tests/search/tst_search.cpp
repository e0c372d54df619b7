/*
 * Table-driven checks of the search helpers. They cover which templates are usable and which
 * engine identifier each maps to, and which template is in force for a stored engine and template.
 * They also cover how a query is percent-encoded into a template and how the RUVO_SEARCH override
 * is read. Each test slot takes its rows from the matching _data slot. The override test clears
 * the override before and after each row, so no row sees a value left by the one before.
 */
#include "storage/settings.h"
#include "web/search.h"

#include <QtTest>

class TestSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void templates_data();
    void templates();
    void effectiveTemplate_data();
    void effectiveTemplate();
    void buildSearchUrl_data();
    void buildSearchUrl();
    void overrideFromEnvironment_data();
    void overrideFromEnvironment();
};

void TestSearch::templates_data() {
    QTest::addColumn<QString>("searchTemplate");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("engine");
    // The engine column is what both classifySearchTemplate and normaliseSearchEngine with no
    // engine must return; a ddg result needs https, the duckduckgo.com host with or without www in
    // any case, and the root path.
    QTest::newRow("duckduckgo") << kDuckDuckGoTemplate << true << "ddg";
    QTest::newRow("duckduckgo with www, no slash") << "https://www.duckduckgo.com?q=%s" << true << "ddg";
    QTest::newRow("duckduckgo upper-case host") << "https://DuckDuckGo.com/?q=%s" << true << "ddg";
    // Plain http or another path turns an otherwise DuckDuckGo template into custom, though it
    // stays usable.
    QTest::newRow("duckduckgo over http") << "http://duckduckgo.com/?q=%s" << true << "custom";
    QTest::newRow("duckduckgo other path") << "https://duckduckgo.com/html/?q=%s" << true << "custom";
    QTest::newRow("startpage") << kStartpageTemplate << true << "startpage";
    QTest::newRow("startpage /sp/search") << "https://startpage.com/sp/search?q=%s" << true << "startpage";
    QTest::newRow("startpage /search") << "https://www.startpage.com/search?q=%s" << true << "startpage";
    // Startpage is recognised on its known paths with q as the only query item; an extra
    // parameter, an explicit port or a fragment each make it custom.
    QTest::newRow("startpage second parameter")
        << "https://www.startpage.com/do/search?q=%s&lang=en" << true << "custom";
    QTest::newRow("startpage explicit port") << "https://www.startpage.com:443/do/search?q=%s" << true << "custom";
    QTest::newRow("startpage with fragment") << "https://www.startpage.com/do/search?q=%s#top" << true << "custom";
    QTest::newRow("lookalike host") << "https://notduckduckgo.com/?q=%s" << true << "custom";
    QTest::newRow("other https host") << "https://search.example/find?query=%s" << true << "custom";
    // A template without %s is still usable, because buildSearchUrl then appends the query (see
    // buildSearchUrl_data), and it classifies as custom.
    QTest::newRow("no placeholder") << "https://search.example/?q=" << true << "custom";
    QTest::newRow("surrounding blanks") << "  https://duckduckgo.com/?q=%s  " << true << "ddg";
    // Blank templates are unusable yet classify as ddg, so an empty setting resolves to the
    // default engine; the unusable non-blank rows below classify as custom instead.
    QTest::newRow("empty") << "" << false << "ddg";
    QTest::newRow("only blanks") << "   " << false << "ddg";
    QTest::newRow("ftp") << "ftp://search.example/?q=%s" << false << "custom";
    QTest::newRow("no host") << "https:///?q=%s" << false << "custom";
    QTest::newRow("not a url") << "search for %s" << false << "custom";
}

void TestSearch::templates() {
    QFETCH(QString, searchTemplate);
    QFETCH(bool, usable);
    QFETCH(QString, engine);
    QCOMPARE(isUsableSearchTemplate(searchTemplate), usable);
    QCOMPARE(classifySearchTemplate(searchTemplate), engine);
    // With an empty engine, or with "Startpage" in a case that is no identifier, the engine is
    // taken from the template's classification; an explicit "custom" is kept whatever the template
    // holds.
    QCOMPARE(normaliseSearchEngine(QString(), searchTemplate), engine);
    QCOMPARE(normaliseSearchEngine("Startpage", searchTemplate), engine); // other case is not an identifier
    QCOMPARE(normaliseSearchEngine("custom", searchTemplate), QString("custom"));
}

void TestSearch::effectiveTemplate_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("fellBack");
    QTest::newRow("ddg ignores stored") << "ddg"
                                        << "https://search.example/?q=%s" << kDuckDuckGoTemplate << false;
    QTest::newRow("startpage") << "startpage"
                               << "" << kStartpageTemplate << false;
    QTest::newRow("custom usable, trimmed") << "custom"
                                            << " https://search.example/?q=%s "
                                            << "https://search.example/?q=%s" << false;
    QTest::newRow("custom empty falls back") << "custom"
                                             << "" << kDuckDuckGoTemplate << true;
    QTest::newRow("custom unusable falls back") << "custom"
                                                << "ftp://x/?q=%s" << kDuckDuckGoTemplate << true;
    // In these rows the fallback flag is raised only for a custom engine whose template is blank
    // or unusable; an unknown engine gets the DuckDuckGo template with the flag left false.
    QTest::newRow("unknown engine") << "bing"
                                    << "https://search.example/?q=%s" << kDuckDuckGoTemplate << false;
}

void TestSearch::effectiveTemplate() {
    QFETCH(QString, engine);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QFETCH(bool, fellBack);
    Settings s;
    s.searchEngine = engine;
    s.searchTemplate = stored;
    // The flag starts at the opposite of the expected value, so the comparison below proves
    // effectiveSearchTemplate wrote it in every row instead of leaving it alone.
    bool flag = !fellBack;
    QCOMPARE(effectiveSearchTemplate(s, &flag), expected);
    QCOMPARE(flag, fellBack);
}

void TestSearch::buildSearchUrl_data() {
    QTest::addColumn<QString>("searchTemplate");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");
    // Each UTF-8 byte outside the unreserved set is percent-encoded, and space becomes %20 rather
    // than +; that is why "c++" below must come out as c%2B%2B to survive as a literal plus.
    QTest::newRow("space and ampersand") << kDuckDuckGoTemplate << "cats & dogs"
                                         << "https://duckduckgo.com/?q=cats%20%26%20dogs";
    QTest::newRow("plus sign") << kDuckDuckGoTemplate << "c++"
                               << "https://duckduckgo.com/?q=c%2B%2B";
    QTest::newRow("unreserved kept") << kDuckDuckGoTemplate << "a-b.c_d~e"
                                     << "https://duckduckgo.com/?q=a-b.c_d~e";
    // Slash, question mark and hash are encoded too, so the query cannot end the query string or
    // start a fragment; ü becomes its two UTF-8 bytes %C3%BC.
    QTest::newRow("utf-8 and slash") << kStartpageTemplate << QString::fromUtf8("grüße/?#")
                                     << "https://www.startpage.com/do/search?q=gr%C3%BC%C3%9Fe%2F%3F%23";
    // Without %s the encoded query is appended to the end of the template.
    QTest::newRow("no placeholder appends") << "https://search.example/?q="
                                            << "x y"
                                            << "https://search.example/?q=x%20y";
    QTest::newRow("every placeholder") << "https://search.example/?q=%s&again=%s"
                                       << "a"
                                       << "https://search.example/?q=a&again=a";
    // Only lower-case %s is replaced; the leftover %S is not a valid escape, so the fully encoded
    // URL shows its percent sign as %25S.
    QTest::newRow("upper-case %S is no placeholder") << "https://search.example/?q=%s&x=%S"
                                                     << "a"
                                                     << "https://search.example/?q=a&x=%25S";
}

void TestSearch::buildSearchUrl() {
    QFETCH(QString, searchTemplate);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    // The leading :: picks the free function over this slot of the same name; FullyEncoded makes
    // the expected strings exact down to each escape.
    QCOMPARE(::buildSearchUrl(searchTemplate, query).toString(QUrl::FullyEncoded), expected);
}

void TestSearch::overrideFromEnvironment_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("usable, trimmed") << QByteArray(" https://search.example/?q=%s ") << "https://search.example/?q=%s";
    QTest::newRow("only spaces") << QByteArray("   ") << "";
    QTest::newRow("unusable") << QByteArray("ftp://x/?q=%s") << "";
    // A null QByteArray marks the row where the variable is unset, as against set to spaces.
    QTest::newRow("unset") << QByteArray() << "";
}

void TestSearch::overrideFromEnvironment() {
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    // Reading removes RUVO_SEARCH from the environment, as the next check shows; only a usable
    // value, trimmed, becomes the override, and anything else leaves it empty.
    clearSearchOverride();
    if (value.isNull())
        qunsetenv("RUVO_SEARCH");
    else
        qputenv("RUVO_SEARCH", value);
    readSearchOverride();
    QVERIFY(!qEnvironmentVariableIsSet("RUVO_SEARCH"));
    QCOMPARE(searchOverride(), expected);
    clearSearchOverride();
    QVERIFY(searchOverride().isEmpty());
}

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
