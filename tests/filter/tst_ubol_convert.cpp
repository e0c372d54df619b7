// The list converter on lines of real filter-list syntax (taken from the shapes found in EasyList, EasyPrivacy,
// the uBlock filters and URLhaus), and its whole-list behaviour: "!#if" blocks, badfilter, duplicates, the file.
#include "tools/filter/ubol_convert_lib.h"
#include "web/ublock_rule_set.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

class TestUbolConvert : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Any warning the converter or the rule set prints fails the test function that caused it.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void line_data();
    void line();
    void badfilterMatchesAnySpelling_data();
    void badfilterMatchesAnySpelling();
    void wholeList();
};

void TestUbolConvert::line_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("rule");   // empty: skipped
    QTest::addColumn<QString>("reason"); // the skip reason
    // clang-format off
    QTest::newRow("host anchor") << "||adserver.example^" << "adserver.example" << "";
    // The end anchor "^|" is accepted like "^", and the host is lowercased in the next row.
    QTest::newRow("host anchor with end anchor") << "||adserver.example^|" << "adserver.example" << "";
    QTest::newRow("host in capitals") << "||AdServer.Example^" << "adserver.example" << "";
    QTest::newRow("third-party") << "||metrics.example^$third-party" << "metrics.example third-party" << "";
    // Aliases are expanded (xhr to xmlhttprequest, 3p to third-party), and the types= list comes
    // before the party flag.
    QTest::newRow("3p and types") << "||metrics.example^$script,xhr,3p" << "metrics.example types=script,xmlhttprequest third-party" << "";
    QTest::newRow("first-party spellings") << "||metrics.example^$~third-party" << "metrics.example first-party" << "";
    // Negated types become not-types=, written in the converter's own order, stylesheet before
    // image, not in input order.
    QTest::newRow("negated types") << "||metrics.example^$~image,~css" << "metrics.example not-types=stylesheet,image" << "";
    // doc and document expand to both frame types.
    QTest::newRow("document means both frames") << "||badware.example^$doc" << "badware.example types=main_frame,sub_frame" << "";
    QTest::newRow("subdocument") << "||widgets.example^$subdocument,3p" << "widgets.example types=sub_frame third-party" << "";
    // The domain= list splits on "|": plain entries go to sites= and entries marked "~" go to
    // not-sites=.
    QTest::newRow("domain list") << "||cdn.example^$script,domain=news.example|~live.news.example" << "cdn.example types=script sites=news.example not-sites=live.news.example" << "";
    QTest::newRow("from is domain") << "||cdn.example^$from=news.example" << "cdn.example sites=news.example" << "";
    // $important becomes priority=30, for blocks and exceptions alike.
    QTest::newRow("important") << "||tracker.example^$important" << "tracker.example priority=30" << "";
    QTest::newRow("exception") << "@@||cdn.example^$script,domain=shop.example" << "@@cdn.example types=script sites=shop.example" << "";
    QTest::newRow("important exception") << "@@||cdn.example^$important" << "@@cdn.example priority=30" << "";
    // popup is dropped when other types remain; on its own it makes the converter skip the line,
    // as the "popup only" row shows.
    QTest::newRow("popup dropped from mixed types") << "||ads.example^$script,popup" << "ads.example types=script" << "";
    QTest::newRow("match-case has no effect on hosts") << "||ads.example^$match-case" << "ads.example" << "";
    // Lines without "||" are kept when they look like a host: a bare name, an IPv4 address, or the
    // name in a hosts-file line.
    QTest::newRow("bare host (URLhaus)") << "malware.example.net" << "malware.example.net" << "";
    QTest::newRow("bare IPv4 (URLhaus)") << "1.15.230.7" << "1.15.230.7" << "";
    QTest::newRow("hosts-file line") << "0.0.0.0 ads.example" << "ads.example" << "";
    QTest::newRow("comment") << "! Title: EasyList" << "" << "comment";
    QTest::newRow("header") << "[Adblock Plus 2.0]" << "" << "comment";
    QTest::newRow("cosmetic") << "example.com##.ad-banner" << "" << "cosmetic filter";
    QTest::newRow("scriptlet") << "example.com##+js(set-constant, adsOn, false)" << "" << "cosmetic filter";
    // Anything that needs a URL path or substring is skipped, including "||host" without the "^"
    // separator and a "*" inside the host.
    QTest::newRow("path") << "||ads.example/banner/*.gif" << "" << "path or pattern";
    QTest::newRow("host prefix without separator") << "||ads.example" << "" << "path or pattern";
    QTest::newRow("wildcard host") << "||ads.*.example^" << "" << "path or pattern";
    QTest::newRow("substring pattern") << "-ad-banner." << "" << "path or pattern";
    QTest::newRow("file name is not a host") << "adframe.js" << "" << "path or pattern";
    QTest::newRow("regular expression") << "/^https?:\\/\\/[a-z]{8}\\.com\\//$script" << "" << "regular expression";
    // An option the rule grammar lacks makes the converter skip the line, and the reason names
    // that option.
    QTest::newRow("redirect") << "||google-analytics.example^$script,redirect=noopjs" << "" << "option redirect";
    QTest::newRow("popup only") << "||popads.example^$popup" << "" << "option popup";
    QTest::newRow("removeparam") << "||shop.example^$removeparam=utm_source" << "" << "option removeparam";
    // A domain entry containing "*" cannot be listed as a site, so the whole line is skipped.
    QTest::newRow("entity site") << "||cdn.example^$domain=google.*" << "" << "site list with patterns";
    // An exception covering the whole document gets its own skip reason instead of an option
    // reason.
    QTest::newRow("document exception") << "@@||shop.example^$document" << "" << "document exception";
    QTest::newRow("cosmetic exception option") << "@@||shop.example^$generichide" << "" << "option generichide";
    // clang-format on
}

void TestUbolConvert::line() {
    QFETCH(QString, input);
    QFETCH(QString, rule);
    QFETCH(QString, reason);
    std::string why;
    // convertLine is called without a converter object; why receives the skip reason, which is
    // only compared when nothing was written.
    const std::string out = UbolConverter::convertLine(input.toStdString(), &why);
    QCOMPARE(QString::fromStdString(out), rule);
    if (rule.isEmpty()) {
        QCOMPARE(QString::fromStdString(why), reason);
        return;
    }
    // Whatever the converter writes, the browser's parser takes.
    UblockRuleSet set;
    // Each written rule must also pass UblockRuleSet::addLine, which keeps the converter's output
    // and the browser's grammar in step.
    QVERIFY(set.addLine(out));
}

void TestUbolConvert::badfilterMatchesAnySpelling_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("badfilter");
    // cancelled: whether the badfilter removes the filter, leaving no rule at all.
    QTest::addColumn<bool>("cancelled");
    // clang-format off
    QTest::newRow("3p cancels third-party") << "||cedexis.com^$third-party" << "||cedexis.com^$3p,badfilter" << true;
    QTest::newRow("third-party cancels 3p") << "||sumo.example^$3p" << "||sumo.example^$third-party,badfilter" << true;
    QTest::newRow("1p and xhr, in another order") << "||metrics.example^$xhr,1p" << "||metrics.example^$first-party,xmlhttprequest,badfilter" << true;
    QTest::newRow("~third-party is 1p") << "||metrics.example^$~third-party" << "||metrics.example^$1p,badfilter" << true;
    QTest::newRow("css is stylesheet") << "||cdn.example^$css,3p" << "||cdn.example^$stylesheet,third-party,badfilter" << true;
    QTest::newRow("frame is subdocument") << "||widgets.example^$frame" << "||widgets.example^$subdocument,badfilter" << true;
    QTest::newRow("doc is document") << "||popads.example^$document" << "||popads.example^$doc,badfilter" << true;
    QTest::newRow("from is domain") << "||cdn.example^$script,from=news.example" << "||cdn.example^$domain=news.example,script,badfilter" << true;
    QTest::newRow("same spelling") << "||tracker.example^$script" << "||tracker.example^$script,badfilter" << true;
    // The rows from here on must stay: the opposite party, another type, another site, a badfilter
    // with fewer options, or an exception facing a block badfilter.
    QTest::newRow("opposite party stays") << "||metrics.example^$3p" << "||metrics.example^$1p,badfilter" << false;
    QTest::newRow("other type stays") << "||cdn.example^$script" << "||cdn.example^$css,badfilter" << false;
    QTest::newRow("other site stays") << "||cdn.example^$domain=a.example" << "||cdn.example^$from=b.example,badfilter" << false;
    QTest::newRow("fewer options stay") << "||cdn.example^$script,3p" << "||cdn.example^$script,badfilter" << false;
    QTest::newRow("exception is not the block") << "@@||cdn.example^$script" << "||cdn.example^$script,badfilter" << false;
    // clang-format on
}

void TestUbolConvert::badfilterMatchesAnySpelling() {
    QFETCH(QString, filter);
    QFETCH(QString, badfilter);
    QFETCH(bool, cancelled);
    UbolConverter converter;
    // The lists put the badfilter in another list than the filter it cancels, before or after it.
    converter.addListText("unbreak.txt", badfilter.toStdString() + "\n");
    converter.addListText("privacy.txt", filter.toStdString() + "\n");
    // convert returns the rule lines; skipped() maps a reason text to how many lines were skipped
    // for it.
    const std::vector<std::string> rules = converter.convert();
    QCOMPARE(rules.size(), size_t(cancelled ? 0 : 1));
    QCOMPARE(converter.skipped().count("cancelled by badfilter"), size_t(cancelled ? 1 : 0));
}

void TestUbolConvert::wholeList() {
    // Of these lines only tracker.example, chromium-too.example from the !#else branch and the
    // exception survive, three rules: one duplicate, one line cancelled by its badfilter, and two
    // lines in !#if blocks that do not apply.
    const char* list = "! Title: fixture\n"
                       "||tracker.example^\n"
                       "||tracker.example^\n"
                       "||mistake.example^$script\n"
                       "||mistake.example^$script,badfilter\n"
                       "!#if env_firefox\n"
                       "||firefox-only.example^\n"
                       "!#else\n"
                       "||chromium-too.example^\n"
                       "!#endif\n"
                       "!#if !ext_ubol\n"
                       "||full-blocker-only.example^\n"
                       "!#endif\n"
                       "@@||cdn.tracker.example^$image\n";
    UbolConverter converter;
    converter.addListText("fixture.txt", list);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("filter-ubol.txt")).toStdString();
    std::string error;
    // writeRules converts the added lists and writes the rule file; on failure it returns false
    // and describes why in error.
    QVERIFY2(converter.writeRules(path, &error), error.c_str());
    QCOMPARE(converter.convertedCount(), size_t(3));
    QCOMPARE(converter.skipped().at("duplicate"), size_t(1));
    QCOMPARE(converter.skipped().at("cancelled by badfilter"), size_t(1));
    QCOMPARE(converter.skipped().at("other platform (!#if)"), size_t(2));
    QVERIFY(QString::fromStdString(converter.report()).contains(QStringLiteral("converted 3 rules")));

    UblockRuleSet set;
    QVERIFY(set.loadFile(QString::fromStdString(path)));
    QCOMPARE(set.droppedLineCount(), size_t(0));
    QVERIFY(set.matches("a.tracker.example", "", ResourceType::Script));
    // The exception @@cdn.tracker.example types=image beats the plain tracker.example rule for
    // images on that subdomain.
    QVERIFY(!set.matches("cdn.tracker.example", "", ResourceType::Image));
    QVERIFY(set.matches("chromium-too.example", "", ResourceType::Image));
    QVERIFY(!set.matches("firefox-only.example", "", ResourceType::Image));
    QVERIFY(!set.matches("full-blocker-only.example", "", ResourceType::Image));
    // mistake.example was cancelled by its badfilter, so no rule names it.
    QVERIFY(!set.matches("mistake.example", "", ResourceType::Script));

    // A failed write leaves the previous file as it was: here the temporary name is taken by a folder.
    QVERIFY(QDir().mkpath(QString::fromStdString(path + ".tmp")));
    UbolConverter other;
    other.addListText("other.txt", "||other.example^\n");
    // The write fails with a message, and the file from the first converter still loads:
    // tracker.example stays blocked and other.example never appears.
    QVERIFY(!other.writeRules(path, &error));
    QVERIFY(!error.empty());
    UblockRuleSet again;
    QVERIFY(again.loadFile(QString::fromStdString(path)));
    QVERIFY(again.matches("tracker.example", "", ResourceType::Script));
    QVERIFY(!again.matches("other.example", "", ResourceType::Script));
}

QTEST_GUILESS_MAIN(TestUbolConvert)
#include "tst_ubol_convert.moc"
