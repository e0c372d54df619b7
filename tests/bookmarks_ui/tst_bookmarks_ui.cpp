// Bookmarks in a real window (offscreen) on a real engine: the star, the shortcut with bookmarks off, the pins of
// the new-tab page (sealed, unlocked from the pin, switched off), the dialog's add rules, export and import, and a
// private window that never writes a bookmark.

#include "app/run_mode.h"
#include "bookmarks_ui/bookmarks_transfer.h"
#include "bookmarks_ui/bookmarks_ui.h"
#include "i18n/ui_text.h"
#include "storage/bookmarks_store.h"
#include "tests/vault_ui/vault_test_util.h"
#include "vault_ui/vault_controller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QShortcut>
#include <QTabWidget>
#include <QToolBar>
#include <QWebEngineView>
#include <QtTest>

using namespace vault_test;

namespace {

// The vault password used both to seal bookmarks in a first session and to answer every later
// prompt. Both must match for unlocking to work.
const QString kPassword = QStringLiteral("correct horse");

// Finds a button by its tooltip in the current UI language, which init sets to English. Returns
// nullptr when no button has that tooltip.
QAbstractButton* toolButton(MainWindow& window, const char* tipKey) {
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        if (b->toolTip() == uiText(tipKey))
            return b;
    }
    return nullptr;
}

// A toolbar widget is shown and hidden through the QAction holding it, so the visibility is read
// from that action. The result is false when no action of the parent toolbar holds the button.
bool shownInToolbar(QWidget* button) {
    auto* toolbar = qobject_cast<QToolBar*>(button->parentWidget());
    for (QAction* action : toolbar->actions()) {
        if (toolbar->widgetForAction(action) == button)
            return action->isVisible();
    }
    return false;
}

// Re-reads the unsealed store from disk on every call, so each comparison sees what has actually
// been written.
QList<Bookmark> plainBookmarks() {
    return BookmarksStore(BookmarksStore::defaultPlainPath()).bookmarks();
}

void writePlainBookmarks(int count) {
    BookmarksStore store(BookmarksStore::defaultPlainPath());
    QList<Bookmark> list;
    for (int i = 0; i < count; ++i)
        list.append({QStringLiteral("Site %1").arg(i), QStringLiteral("https://site%1.example/").arg(i)});
    int added = 0;
    QVERIFY(store.addAll(list, &added));
}

// The pins as the page shows them: [href, text] per link, read after the window's own work on the page.
QList<QStringList> pinsOf(QWebEngineView* view) {
    QList<QStringList> result;
    const QVariantList links = evaluate(view, QStringLiteral("Array.from(document.querySelectorAll('#pins a'))"
                                                             ".map(function(a){return [a.href, a.textContent];})"))
                                   .toList();
    for (const QVariant& link : links)
        result << link.toStringList();
    return result;
}

// Reloads the new-tab page and waits until the window has answered its end of loading (pins included).
bool reloadNewTab(QWebEngineView* view) {
    return load(view, QUrl(QStringLiteral("qrc:/newtab.html")));
}

// Runs the window's shortcut for the keys. A simulated key press would also end the message box the shortcut
// opens before the script could read it; what is under test is what the shortcut is bound to.
bool activateShortcut(MainWindow& window, const QKeySequence& keys) {
    for (QShortcut* shortcut : window.findChildren<QShortcut*>()) {
        if (shortcut->key() == keys)
            return QMetaObject::invokeMethod(shortcut, "activated");
    }
    return false;
}

// The star's state is read from the icon path kept in the button's ruvoIcon property.
QString iconOf(QAbstractButton* button) {
    return button->property("ruvoIcon").toString();
}

} // namespace

// Every slot starts from init's state: English text, a reset profile and bookmarks switched on.
class TestBookmarksUi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void starTogglesTheBookmark();
    void bookmarksOffExplains();
    void pins_data();
    void pins();
    void unlockPinOpensTheVault();
    void dialogAddsOnlyFullAddresses();
    void importRefusals_data();
    void importRefusals();
    void importAndExport();
    void privateWindowWritesNoBookmark();
};

void TestBookmarksUi::init() {
    // Qt warnings about objects left undeleted or page scripts that did not finish fail the test
    // instead of passing by unnoticed.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted|script did not finish")));
    setUiLanguage(QStringLiteral("en"));
    // The profile is reset before the settings change, so bookmarksEnabled is set on the fresh
    // settings. Tests that need other settings change them afterwards.
    resetProfile();
    changeSettings([](Settings& s) { s.bookmarksEnabled = true; });
}

void TestBookmarksUi::starTogglesTheBookmark() {
    // A normal window; the private-window test passes true as the first argument.
    MainWindow window(false, false);
    QAbstractButton* star = toolButton(window, "bookmark.page");
    QVERIFY(star && shownInToolbar(star));
    QCOMPARE(iconOf(star), QStringLiteral(":/icons/star.svg"));
    // A data: address loads without network, and its title becomes the bookmark's title.
    const QUrl page(QStringLiteral("data:text/html,<title>Starred page</title>x"));
    QVERIFY(load(window.currentView(), page));

    // The first click adds the page, the second removes it. The stored address is page.toString()
    // exactly.
    star->click();
    QCOMPARE(plainBookmarks().size(), 1);
    QCOMPARE(plainBookmarks().first().title, QStringLiteral("Starred page"));
    QCOMPARE(plainBookmarks().first().url, page.toString());
    QCOMPARE(iconOf(star), QStringLiteral(":/icons/star-fill.svg"));

    star->click();
    QVERIFY(plainBookmarks().isEmpty());
    QCOMPARE(iconOf(star), QStringLiteral(":/icons/star.svg"));

    // The new-tab page itself cannot be bookmarked.
    QVERIFY(reloadNewTab(window.currentView()));
    // The store must still be empty after a click on the new-tab page.
    star->click();
    QVERIFY(plainBookmarks().isEmpty());
}

void TestBookmarksUi::bookmarksOffExplains() {
    // Bookmarks are switched off before the window is built, so the window is built without them.
    changeSettings([](Settings& s) { s.bookmarksEnabled = false; });
    MainWindow window(false, false);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(!shownInToolbar(toolButton(window, "bookmark.page")));
    QVERIFY(!shownInToolbar(toolButton(window, "bookmarks")));
    // Both shortcuts must open the same "bookmarks.off" message. A new ModalScript per key expects
    // exactly one message each time.
    for (const char* keys : {"Ctrl+D", "Ctrl+Shift+B"}) {
        ModalScript script;
        script.expectMessage("bookmarks.off");
        QVERIFY(activateShortcut(window, QKeySequence(QLatin1String(keys))));
        QVERIFY2(script.done(), qPrintable(script.failure()));
    }
    // Neither shortcut may have written anything.
    QVERIFY(plainBookmarks().isEmpty());
}

void TestBookmarksUi::pins_data() {
    QTest::addColumn<int>("bookmarks");
    QTest::addColumn<bool>("sealed");
    QTest::addColumn<bool>("showOnHome");
    QTest::addColumn<int>("links");
    QTest::addColumn<QString>("firstLink");
    // Twenty stored bookmarks give sixteen pins, the first of them the first stored.
    QTest::newRow("twenty bookmarks, sixteen pins") << 20 << false << true << 16 << "https://site0.example/";
    // A sealed list shows only the unlock pin, whose text is checked below.
    QTest::newRow("sealed: the unlock pin") << 3 << true << true << 1 << "ruvo://unlock/";
    QTest::newRow("pins switched off") << 3 << false << false << 0 << "";
}

void TestBookmarksUi::pins() {
    QFETCH(int, bookmarks);
    QFETCH(bool, sealed);
    QFETCH(bool, showOnHome);
    QFETCH(int, links);
    QFETCH(QString, firstLink);
    changeSettings([&](Settings& s) { s.showBookmarksOnHome = showOnHome; });
    // The bookmarks are written unsealed first, so the optional first session has a list to seal.
    writePlainBookmarks(bookmarks);
    if (sealed) {
        // A first session seals the list under a new vault.
        MainWindow first(false, false);
        QVERIFY(unlockThroughPrompt(first, kPassword));
    }
    // The second window starts with the vault locked, so sealed bookmarks cannot be read for the
    // pins.
    MainWindow window(false, false);
    QWebEngineView* view = window.currentView();
    QVERIFY(reloadNewTab(view));
    const QList<QStringList> shown = pinsOf(view);
    QCOMPARE(shown.size(), links);
    // Only looked at when there is a link, since first() on an empty list is undefined.
    if (links > 0)
        QCOMPARE(shown.first().first(), firstLink);
    if (sealed)
        QCOMPARE(shown.first().last(), uiText("bookmarks.locked"));
    // The page hides its bookmarks section while it holds no link.
    QCOMPARE(evaluate(view, QStringLiteral("document.getElementById('pins').parentNode.classList.contains('empty')"))
                 .toBool(),
             links == 0);
}

void TestBookmarksUi::unlockPinOpensTheVault() {
    // Two plain bookmarks are sealed by the first window's vault.
    writePlainBookmarks(2);
    {
        MainWindow first(false, false);
        QVERIFY(unlockThroughPrompt(first, kPassword));
    }
    MainWindow window(false, false);
    QWebEngineView* view = window.currentView();
    QVERIFY(reloadNewTab(view));
    QCOMPARE(pinsOf(view).size(), 1);
    ModalScript script;
    script.expectPrompt({{QStringLiteral("vaultPassword"), kPassword}});
    // The click comes from the page's own script. The password prompt it opens is answered by the
    // ModalScript set up above.
    evaluate(view, QStringLiteral("document.querySelector('#pins a').click();"));
    // The prompt appears asynchronously after the click, hence the wait rather than a single
    // check.
    QTRY_VERIFY2_WITH_TIMEOUT(script.done(), qPrintable(script.failure()), kLoadTimeout);
    // After unlocking, the pins are replaced in the page already loaded, without a reload, so the
    // count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(pinsOf(view).size(), 2, kLoadTimeout);
    QCOMPARE(pinsOf(view).first(), (QStringList{"https://site0.example/", "Site 0"}));
    // Locking again brings the unlock pin back.
    window.vaultUi()->lockVault(true);
    QTRY_COMPARE_WITH_TIMEOUT(pinsOf(view).size(), 1, kLoadTimeout);
    QCOMPARE(pinsOf(view).first().first(), QStringLiteral("ruvo://unlock/"));
}

void TestBookmarksUi::dialogAddsOnlyFullAddresses() {
    MainWindow window(false, false);
    ModalScript script;
    // The callback drives the dialog while it is open and ends it with Close.
    script.expectDialog(QStringLiteral("bookmarksDialog"), {}, [](QWidget* dialog) {
        auto* title = dialog->findChild<QLineEdit*>(QStringLiteral("bookmarkTitle"));
        auto* url = dialog->findChild<QLineEdit*>(QStringLiteral("bookmarkUrl"));
        // Tolerant parsing gives a bare host no scheme: ignored, and the fields keep what was typed.
        url->setText(QStringLiteral("example.com"));
        // This add must store nothing.
        ModalScript::clickButton(dialog, QStringLiteral("bookmarkAdd"));
        // A full address with no title is titled by its host.
        url->setText(QStringLiteral("  https://www.example.org/a?b=1 "));
        title->clear();
        ModalScript::clickButton(dialog, QStringLiteral("bookmarkAdd"));
        // The title is trimmed too, so " Mine " is stored as "Mine".
        title->setText(QStringLiteral(" Mine "));
        url->setText(QStringLiteral("http://mine.example/"));
        ModalScript::clickButton(dialog, QStringLiteral("bookmarkAdd"));
        ModalScript::clickButton(dialog, QStringLiteral("bookmarkClose"));
    });
    window.bookmarksUi()->showDialog();
    QVERIFY2(script.done(), qPrintable(script.failure()));
    const QList<Bookmark> list = plainBookmarks();
    // Only two entries, because the bare host was rejected.
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).title, QStringLiteral("www.example.org"));
    QCOMPARE(list.at(0).url, QStringLiteral("https://www.example.org/a?b=1"));
    QCOMPARE(list.at(1).title, QStringLiteral("Mine"));
}

void TestBookmarksUi::importRefusals_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // A hundred thousand entries, indented JSON rather than compact, far past
    // kMaxImportedBookmarks.
    QJsonArray many;
    for (int i = 0; i < 100000; ++i)
        many.append(QJsonObject{{QStringLiteral("title"), QStringLiteral("t%1").arg(i)},
                                {QStringLiteral("url"), QStringLiteral("https://s%1.example/").arg(i)}});
    QTest::newRow("broken JSON") << QByteArray("[{\"title\":\"A\",\"url\":\"https://a.example/\"},")
                                 << uiText("bm.import.bad");
    // The refusal message names the limit, filled into the text with arg.
    QTest::newRow("100,000 entries") << QJsonDocument(many).toJson()
                                     << uiText("bm.import.toomany").arg(kMaxImportedBookmarks);
    // Bytes that are not JSON, whatever their header, are refused as bad.
    QTest::newRow("a vault file") << QByteArray("RUVO2\x02") + QByteArray(200, 'v') << uiText("bm.import.bad");
}

void TestBookmarksUi::importRefusals() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    writePlainBookmarks(2);
    // A snapshot of the store file: a refused import must leave it byte for byte unchanged.
    const QByteArray before = readFileBytes(BookmarksStore::defaultPlainPath());
    const QString file = QDir::home().filePath(QStringLiteral("import.json"));
    QVERIFY(writePrivateFile(file, content));
    MainWindow window(false, false);
    ModalScript script;
    // The steps must come in this order: the dialog opens, Import is clicked, the file is chosen,
    // the message appears, and the dialog is shown again.
    script.expectDialog(QStringLiteral("bookmarksDialog"), {},
                        [](QWidget* w) { ModalScript::clickButton(w, QStringLiteral("bookmarkImport")); });
    script.expectFile(file);
    script.expectMessageText(message);
    script.expectDialogAgain(QStringLiteral("bookmarksDialog"), [](QWidget* dialog) {
        // The list still shows the two bookmarks there were.
        if (dialog->findChild<QListWidget*>(QStringLiteral("dialogList"))->count() == 2)
            ModalScript::clickButton(dialog, QStringLiteral("bookmarkClose"));
    });
    window.bookmarksUi()->showDialog();
    QVERIFY2(script.done(), qPrintable(script.failure()));
    QCOMPARE(readFileBytes(BookmarksStore::defaultPlainPath()), before);
}

void TestBookmarksUi::importAndExport() {
    // Sealed bookmarks: the dialog asks for the vault first, and the import is sealed too.
    writePlainBookmarks(1);
    {
        MainWindow first(false, false);
        QVERIFY(unlockThroughPrompt(first, kPassword));
    }
    const QString source = QDir::home().filePath(QStringLiteral("import.json"));
    const QByteArray offered = "[{\"title\":\"Site 0\",\"url\":\"https://site0.example/\"},"
                               "{\"title\":\"New\",\"url\":\"https://new.example/\"},"
                               "{\"url\":\"ftp://old.example/\"}]";
    QVERIFY(writePrivateFile(source, offered));
    const QString target = QDir::home().filePath(QStringLiteral("export.json"));
    MainWindow window(false, false);
    ModalScript script;
    // The prompt is expected before the dialog, because sealed bookmarks must be opened before the
    // dialog can list them.
    script.expectPrompt({{QStringLiteral("vaultPassword"), kPassword}});
    script.expectDialog(QStringLiteral("bookmarksDialog"), {},
                        [](QWidget* w) { ModalScript::clickButton(w, QStringLiteral("bookmarkImport")); });
    script.expectFile(source);
    // Only the address not there yet is added; the ftp one is left out.
    script.expectMessageText(uiText("bm.import.ok").arg(1));
    script.expectDialogAgain(QStringLiteral("bookmarksDialog"),
                             [](QWidget* w) { ModalScript::clickButton(w, QStringLiteral("bookmarkExport")); });
    script.expectFile(target);
    script.expectMessage("bm.export.ok");
    script.expectDialogAgain(QStringLiteral("bookmarksDialog"),
                             [](QWidget* w) { ModalScript::clickButton(w, QStringLiteral("bookmarkClose")); });
    window.bookmarksUi()->showDialog();
    QVERIFY2(script.done(), qPrintable(script.failure()));

    // No plain file appears: the import went into the sealed store.
    QVERIFY(!QFile::exists(BookmarksStore::defaultPlainPath()));
    // The export is read back with the import parser: two entries, the old site and then the new
    // one.
    const BookmarksImport exported = readBookmarksImport(readFileBytes(target));
    QVERIFY(!exported.refusal);
    QCOMPARE(exported.bookmarks.size(), 2);
    QCOMPARE(exported.bookmarks.at(1).url, QStringLiteral("https://new.example/"));
    // The new-tab page shows both.
    QVERIFY(reloadNewTab(window.currentView()));
    // With the vault open in this window, the reloaded page shows both pins.
    QCOMPARE(pinsOf(window.currentView()).size(), 2);
}

void TestBookmarksUi::privateWindowWritesNoBookmark() {
    MainWindow window(true, false);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(load(window.currentView(), QUrl(QStringLiteral("data:text/html,<title>p</title>x"))));
    bool anyDialog = false;
    // Every 20 ms, any modal widget is recorded and closed. A dialog therefore neither blocks the
    // nested event loop nor goes unnoticed.
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            anyDialog = true;
            modal->close();
        }
    });
    watch.start(20);
    QVERIFY(activateShortcut(window, QKeySequence(QStringLiteral("Ctrl+D"))));
    QVERIFY(activateShortcut(window, QKeySequence(QStringLiteral("Ctrl+Shift+B"))));
    // The direct call must stay silent too, not only the shortcuts.
    window.bookmarksUi()->toggleBookmark();
    QVERIFY(!anyDialog);
    // A private window must not create the plain store file.
    QVERIFY(!QFile::exists(BookmarksStore::defaultPlainPath()));
    QVERIFY(!shownInToolbar(toolButton(window, "bookmark.page")));
}

int main(int argc, char* argv[]) {
    // The organization name, application name and INI format are set before the application
    // exists, so settings locations come from them.
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // The custom scheme is registered before QApplication and before any engine is created, which
    // Qt WebEngine requires for custom schemes.
    registerRuvoScheme();
    QApplication app(argc, argv);
    TestBookmarksUi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bookmarks_ui.moc"
