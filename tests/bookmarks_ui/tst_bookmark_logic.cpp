// The bookmarks UI's decisions without a window: which pins a new-tab page gets, and what a bookmarks file offers
// for import.

#include "bookmarks_ui/bookmark_pins.h"
#include "bookmarks_ui/bookmarks_transfer.h"
#include "bookmarks_ui/bookmarks_ui.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

QList<Bookmark> httpBookmarks(int count) {
    QList<Bookmark> list;
    for (int i = 0; i < count; ++i)
        list.append({QStringLiteral("Site %1").arg(i), QStringLiteral("https://site%1.example/").arg(i)});
    return list;
}

QByteArray importFile(int count) {
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(QJsonObject{{QStringLiteral("title"), QStringLiteral("t%1").arg(i)},
                                 {QStringLiteral("url"), QStringLiteral("https://s%1.example/").arg(i)}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

class TestBookmarkLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pinRows_data();
    void pinRows();
    void pinScriptCarriesTheRows();
    void readBookmarksImport_data();
    void readBookmarksImport();
    void isBookmarkOf_data();
    void isBookmarkOf();
};

// Each row gives bookmarks as parallel title and address lists, whether the vault is locked, and
// the exact texts and links expected from pinRows, in order.
void TestBookmarkLogic::pinRows_data() {
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("links");
    QStringList titles, urls, texts, links;
    // Twenty entries is more than the sixteen pins a page gets, so the first row checks that the
    // cut keeps the first sixteen in order.
    for (const Bookmark& b : httpBookmarks(20)) {
        titles << b.title;
        urls << b.url;
    }
    QTest::newRow("twenty bookmarks give sixteen pins")
        << titles << urls << false << titles.mid(0, 16) << urls.mid(0, 16);
    // When locked, no bookmarks are passed in, and the single row is the unlock pin built from the
    // label given to pinRows.
    QTest::newRow("locked: the unlock pin alone")
        << QStringList() << QStringList() << true << QStringList{"Unlock to see bookmarks"}
        << QStringList{"ruvo://unlock"};
    // The unlock pin takes one of the sixteen places: 1 unlock pin plus 15 bookmarks is 16.
    QTest::newRow("unlock pin counts towards sixteen")
        << titles << urls << true << QStringList{"Unlock to see bookmarks"} + titles.mid(0, 15)
        << QStringList{"ruvo://unlock"} + urls.mid(0, 15);
    // Forty characters are cut to their first 32.
    const QString forty = QString(40, QLatin1Char('x'));
    QTest::newRow("title cut to 32 characters") << QStringList{forty} << QStringList{"https://a.example/"} << false
                                                << QStringList{forty.left(32)} << QStringList{"https://a.example/"};
    // An empty title falls back to the address as the visible text, while the link stays the full
    // address.
    QTest::newRow("no title shows the address")
        << QStringList{""} << QStringList{"https://a.example/x"} << false << QStringList{"https://a.example/x"}
        << QStringList{"https://a.example/x"};
    QTest::newRow("long address cut too")
        << QStringList{""} << QStringList{"https://a.example/a-very-long-path-name"} << false
        << QStringList{"https://a.example/a-very-long-pa"} << QStringList{"https://a.example/a-very-long-path-name"};
    // The key emoji is two UTF-16 units at positions 32 and 33. A 32-unit cut would keep only its
    // first half, so the whole pair is dropped and the text is the 31 a's alone.
    QTest::newRow("no half of a surrogate pair")
        << QStringList{QString(31, QLatin1Char('a')) + QStringLiteral("🔑b")} << QStringList{"https://a.example/"}
        << false << QStringList{QString(31, QLatin1Char('a'))} << QStringList{"https://a.example/"};
    // Of five schemes, only the http and https entries become rows. The others are dropped rather
    // than kept with a warning, so later rows move up.
    QTest::newRow("only http and https are pinned")
        << QStringList{"f", "j", "d", "h", "s"}
        << QStringList{"ftp://a.example/", "javascript:alert(1)", "data:text/html,x", "http://b.example/",
                       "https://c.example/"}
        << false << QStringList{"h", "s"} << QStringList{"http://b.example/", "https://c.example/"};
}

void TestBookmarkLogic::pinRows() {
    QFETCH(QStringList, titles);
    QFETCH(QStringList, urls);
    QFETCH(bool, locked);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, links);
    QList<Bookmark> bookmarks;
    // Titles and addresses are paired by index. Every row gives both lists the same length.
    for (int i = 0; i < titles.size(); ++i)
        bookmarks.append({titles.at(i), urls.at(i)});
    // The last argument is the unlock label that the locked rows expect as their first text.
    const QJsonArray rows = ::pinRows(bookmarks, locked, QStringLiteral("Unlock to see bookmarks"));
    QStringList gotTexts, gotLinks;
    for (const QJsonValue& row : rows) {
        // Each row is a JSON object whose "t" holds the visible text and whose "u" holds the link.
        gotTexts << row.toObject().value(QStringLiteral("t")).toString();
        gotLinks << row.toObject().value(QStringLiteral("u")).toString();
    }
    QCOMPARE(gotTexts, texts);
    QCOMPARE(gotLinks, links);
}

void TestBookmarkLogic::pinScriptCarriesTheRows() {
    // The rows reach the page as a JSON literal: quotes and script end tags in titles stay text.
    const QJsonArray rows{QJsonObject{{QStringLiteral("u"), QStringLiteral("https://a.example/")},
                                      {QStringLiteral("t"), QStringLiteral("\"</script><b>")}}};
    const QString script = ::pinScript(rows);
    // The expected tail is the compact JSON of the rows, with keys in QJsonObject's sorted order
    // (t before u), passed straight as the argument of the function the script opens with. The
    // title's quote appears escaped as \", and the rest of the title stays as written.
    QVERIFY(script.endsWith(QStringLiteral("})([{\"t\":\"\\\"</script><b>\",\"u\":\"https://a.example/\"}]);")));
    QVERIFY(script.startsWith(QStringLiteral("(function(rows){const e=document.getElementById('pins');")));
}

// A row lists the file bytes, the refusal key expected (empty when the file is accepted) and how
// many bookmarks are offered.
void TestBookmarkLogic::readBookmarksImport_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("count");
    QTest::newRow("exported list") << QByteArray(R"([{"title":"A","url":"https://a.example/"},)"
                                                 R"({"title":"","url":"http://b.example/x"}])")
                                   << "" << 2;
    // Title is optional: an entry with only an address still counts.
    QTest::newRow("title may be missing") << QByteArray(R"([{"url":"https://a.example/"}])") << "" << 1;
    // Unsupported schemes are skipped one by one without refusing the file, so one of three
    // entries is offered.
    QTest::newRow("other schemes left out")
        << QByteArray(R"j([{"url":"javascript:alert(1)"},{"url":"file:///etc/passwd"},{"url":"https://a.example/"}])j")
        << "" << 1;
    QTest::newRow("empty list") << QByteArray("[]") << "" << 0;
    // The closing bracket of the array is missing, so parsing fails.
    QTest::newRow("broken JSON") << QByteArray(R"([{"title":"A","url":"https://a.example/"})") << "bm.import.bad" << 0;
    QTest::newRow("an object, not a list") << QByteArray(R"({"url":"https://a.example/"})") << "bm.import.bad" << 0;
    QTest::newRow("list of numbers") << QByteArray("[1,2,3]") << "bm.import.bad" << 0;
    // Wrong types inside an entry refuse the whole file, not just that entry: count is 0.
    QTest::newRow("address not a string") << QByteArray(R"([{"url":42}])") << "bm.import.bad" << 0;
    QTest::newRow("title not a string") << QByteArray(R"([{"title":[],"url":"https://a.example/"}])") << "bm.import.bad"
                                        << 0;
    // Binary bytes, with an explicit length so the embedded zero-free bytes are all taken.
    QTest::newRow("not JSON at all") << QByteArray("\x89PNG\r\n\x1a\n", 8) << "bm.import.bad" << 0;
    QTest::newRow("at the limit") << importFile(kMaxImportedBookmarks) << "" << kMaxImportedBookmarks;
    // One entry past the limit refuses the file outright rather than offering the first
    // kMaxImportedBookmarks, so count is 0.
    QTest::newRow("one over the limit") << importFile(kMaxImportedBookmarks + 1) << "bm.import.toomany" << 0;
    QTest::newRow("100,000 entries") << importFile(100000) << "bm.import.toomany" << 0;
}

void TestBookmarkLogic::readBookmarksImport() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    QFETCH(int, count);
    const BookmarksImport offer = ::readBookmarksImport(bytes);
    // Refusal is a Latin-1 key. An accepted file gives a null pointer, which QString::fromLatin1
    // turns into an empty string equal to the rows' "".
    QCOMPARE(QString::fromLatin1(offer.refusal), refusal);
    QCOMPARE(offer.bookmarks.size(), count);
}

void TestBookmarkLogic::isBookmarkOf_data() {
    QTest::addColumn<QString>("bookmark");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("same");
    QTest::newRow("same text") << "https://a.example/x?y=1"
                               << "https://a.example/x?y=1" << true;
    // The host's letter case does not decide sameness, but the path's does, as the next rows show.
    QTest::newRow("another spelling of the address") << "https://A.EXAMPLE/x"
                                                     << "https://a.example/x" << true;
    QTest::newRow("another path") << "https://a.example/x"
                                  << "https://a.example/y" << false;
    QTest::newRow("letter case of the path counts") << "https://a.example/X"
                                                    << "https://a.example/x" << false;
}

void TestBookmarkLogic::isBookmarkOf() {
    QFETCH(QString, bookmark);
    QFETCH(QString, page);
    QFETCH(bool, same);
    // The bookmark is passed as text and the page as a QUrl.
    QCOMPARE(::isBookmarkOf(bookmark, QUrl(page)), same);
}

// A GUI-less main suffices because none of these functions needs a window.
QTEST_GUILESS_MAIN(TestBookmarkLogic)
#include "tst_bookmark_logic.moc"
