// The browser's own pages in a real engine: their language entry point as the shell calls it, the Onionize switch,
// the bookmarks section, complete text tables, and that they load nothing from outside the program.
#include "app/run_mode.h"
#include "i18n/ui_text.h"
#include "window/main_window.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QtTest>

#include <algorithm>

namespace {

// Every wait in this file uses this bound: page loads, scripts and polled checks.
constexpr int kTimeout = 15000;

// Records every URL the engine asks for, so a test can see what a page fetched.
class RequestRecorder : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // URLs pile up for the profile's whole lifetime. init makes a new profile before each test
    // function and data row, so the list covers one row.
    QList<QUrl> urls;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override { urls << info.requestUrl(); }
};

// Runs a script in the page's main world and waits for its result.
QVariant evaluate(QWebEnginePage& page, const QString& script) {
    // runJavaScript answers through a callback, so the flag is polled. On a timeout a warning is
    // printed and an invalid QVariant is returned.
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kTimeout))
        qWarning("script did not finish: %s", qPrintable(script.left(80)));
    return result;
}

} // namespace

// Each test drives a bare page in a fresh profile, without a window, and calls the page scripts
// the shell would call.
class TestPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void langScriptSetsNewTabLanguage_data();
    void langScriptSetsNewTabLanguage();
    void onionSwitch_data();
    void onionSwitch();
    void pinsSectionHiddenWhileEmpty();
    void everyKeyInEveryTable_data();
    void everyKeyInEveryTable();
    void privatePageShowsLinuxTexts();
    void themeClassesSelectColours_data();
    void themeClassesSelectColours();
    void quoteBubbleSpeaksThePageLanguage();
    void motion();

private:
    // Returns true only if loadFinished arrives within kTimeout and reports success.
    bool load(const QUrl& url);

    // Declared before m_page, so it is destroyed after it: a page must not outlive its profile.
    std::unique_ptr<QWebEngineProfile> m_profile;
    // Owned by the profile as its parent; this pointer only reads the recorded URLs.
    RequestRecorder* m_recorder = nullptr;
    std::unique_ptr<QWebEnginePage> m_page;
};

void TestPages::init() {
    setUiLanguage(QStringLiteral("en"));
    // The old page is dropped first because replacing the profile destroys the old one, and a page
    // must not outlive its profile.
    m_page.reset();
    m_profile = std::make_unique<QWebEngineProfile>();
    m_recorder = new RequestRecorder(m_profile.get());
    m_profile->setUrlRequestInterceptor(m_recorder);
    m_page = std::make_unique<QWebEnginePage>(m_profile.get());
}

bool TestPages::load(const QUrl& url) {
    // The spy is created before load is called, so a load that finishes very fast is still caught.
    QSignalSpy finished(m_page.get(), &QWebEnginePage::loadFinished);
    m_page->load(url);
    return finished.wait(kTimeout) && finished.first().first().toBool();
}

// The last row gives a code no table knows; the page must fall back to English text and set its
// root lang to "en".
void TestPages::langScriptSetsNewTabLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("rootLang");

    QTest::newRow("chinese") << "zh" << QStringLiteral("新标签页") << QStringLiteral("私密搜索或输入网址") << "zh";
    QTest::newRow("german") << "de"
                            << "Neuer Tab"
                            << "Privat suchen oder Adresse eingeben"
                            << "de";
    QTest::newRow("french") << "fr"
                            << "Nouvel onglet" << QStringLiteral("Rechercher en privé ou saisir une adresse") << "fr";
    QTest::newRow("italian") << "it"
                             << "Nuova scheda"
                             << "Cerca in modo privato o inserisci un indirizzo"
                             << "it";
    QTest::newRow("unknown code gives english") << "xx"
                                                << "New Tab"
                                                << "Search privately or enter an address"
                                                << "en";
}

void TestPages::langScriptSetsNewTabLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, placeholder);
    QFETCH(QString, rootLang);

    QVERIFY(load(QUrl(QStringLiteral("qrc:/newtab.html"))));
    // The shell's language may be any code here: setUiLanguage would refuse an unknown one, so the script is
    // formed from the shell's template with the code put in.
    setUiLanguage(language);
    // For "xx", setUiLanguage refuses the code and uiLanguage() stays "en". The script's 'en' is
    // then replaced by 'xx', so the page receives exactly the unknown code.
    QString script = MainWindow::langScript();
    if (uiLanguage() != language)
        script.replace(QStringLiteral("'%1'").arg(uiLanguage()), QStringLiteral("'%1'").arg(language));
    // The call must pass the language and the "linux" platform as its two arguments.
    QVERIFY2(script.contains(QStringLiteral("'%1','linux'").arg(language)), qPrintable(script));

    // Go through a different language first, so a page that ignored the call would be caught.
    evaluate(*m_page, QStringLiteral("window.ruvoApplyLang('it','linux')"));
    evaluate(*m_page, script);
    QTRY_COMPARE_WITH_TIMEOUT(m_page->title(), title, kTimeout);
    QCOMPARE(evaluate(*m_page, QStringLiteral("document.querySelector('input[name=q]').placeholder")).toString(),
             placeholder);
    QCOMPARE(evaluate(*m_page, QStringLiteral("document.documentElement.lang")).toString(), rootLang);
}

void TestPages::onionSwitch_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("on");

    // The "#onion" fragment is what turns the switch on at load; without it the switch starts off.
    QTest::newRow("normal window") << "qrc:/newtab.html" << false;
    QTest::newRow("private window") << "qrc:/newtab.html#onion" << true;
}

void TestPages::onionSwitch() {
    QFETCH(QString, url);
    QFETCH(bool, on);

    QVERIFY(load(QUrl(url)));
    // One script reads all three states of the switch, returning its "on" class, its aria-checked
    // value and its role as a map.
    const QVariantMap state =
        evaluate(*m_page, QStringLiteral("(function(){var o=document.querySelector('.onion');"
                                         "return {on:o.classList.contains('on'),checked:o.getAttribute('aria-checked'),"
                                         "role:o.getAttribute('role')};})()"))
            .toMap();
    QCOMPARE(state.value(QStringLiteral("on")).toBool(), on);
    QCOMPARE(state.value(QStringLiteral("checked")).toString(), on ? QStringLiteral("true") : QStringLiteral("false"));
    QCOMPARE(state.value(QStringLiteral("role")).toString(), QStringLiteral("switch"));

    // Each click is a fresh title command; the link itself goes nowhere.
    QSignalSpy titles(m_page.get(), &QWebEnginePage::titleChanged);
    evaluate(*m_page, QStringLiteral("document.querySelector('.onion').click()"));
    // A click shows up as a title made of a fixed prefix and a number. The number is parsed below
    // to prove the suffix is numeric.
    QTRY_VERIFY_WITH_TIMEOUT(m_page->title().startsWith(QLatin1String("ruvo-onion-toggle-")), kTimeout);
    const QString first = m_page->title();
    bool isNumber = false;
    first.mid(int(qstrlen("ruvo-onion-toggle-"))).toLongLong(&isNumber);
    QVERIFY2(isNumber, qPrintable(first));
    QTest::qWait(5); // the title carries milliseconds; make sure the clock has moved
    evaluate(*m_page, QStringLiteral("document.querySelector('.onion').click()"));
    // A second click must produce a different title, so the shell can tell a new command from the
    // old one.
    QTRY_VERIFY_WITH_TIMEOUT(m_page->title() != first, kTimeout);
    QVERIFY(m_page->title().startsWith(QLatin1String("ruvo-onion-toggle-")));
    // The URL is unchanged, which proves the click did not navigate.
    QCOMPARE(m_page->url(), QUrl(url));
}

// The pins section's computed display tells whether it is shown. It is hidden on load, shown with
// one row, and hidden again once the rows are empty.
void TestPages::pinsSectionHiddenWhileEmpty() {
    QVERIFY(load(QUrl(QStringLiteral("qrc:/newtab.html"))));
    const QString sectionShown =
        QStringLiteral("getComputedStyle(document.getElementById('pins').closest('section')).display !== 'none'");
    QCOMPARE(evaluate(*m_page, sectionShown).toBool(), false);

    // The shell's pin script, as the bookmarks code runs it.
    const QString pinScript =
        QStringLiteral("(function(rows){const e=document.getElementById('pins'); if(!e) return;e.textContent='';"
                       "rows.forEach(function(r,i){const a=document.createElement('a');a.href=r.u; a.textContent=r.t; "
                       "a.style.animationDelay=(i*25)+'ms';e.appendChild(a);});})(%1);");
    evaluate(*m_page, pinScript.arg(QStringLiteral("[{\"u\":\"https://example.org/\",\"t\":\"Example\"}]")));
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(*m_page, sectionShown).toBool(), kTimeout);
    QCOMPARE(evaluate(*m_page, QStringLiteral("document.querySelectorAll('#pins a').length")).toInt(), 1);

    // The pin script clears the list before it adds rows, so an empty array leaves no links and
    // the section hides again.
    evaluate(*m_page, pinScript.arg(QStringLiteral("[]")));
    QTRY_VERIFY_WITH_TIMEOUT(!evaluate(*m_page, sectionShown).toBool(), kTimeout);
}

// The Onionize page has no title key, so its title is expected to stay as the test set it.
void TestPages::everyKeyInEveryTable_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("titleKey");

    QTest::newRow("new tab") << "newtab.html"
                             << "page.title";
    QTest::newRow("private") << "about-private.html"
                             << "about.title";
    QTest::newRow("filter") << "about-filter.html"
                            << "filter.title";
    QTest::newRow("onionize") << "onionize.html" << QString();
    QTest::newRow("blocked") << "blocked.html"
                             << "blocked.title";
}

void TestPages::everyKeyInEveryTable() {
    QFETCH(QString, page);
    QFETCH(QString, titleKey);

    QVERIFY(load(QUrl(QStringLiteral("qrc:/") + page)));
    // Every translated element gets a marker; a language whose table lacks a key leaves the marker in place.
    const QString check = QStringLiteral(
        "(function(lang, platform){"
        "  var els = Array.prototype.slice.call(document.querySelectorAll('[data-i18n]'));"
        "  var mark = '@@missing@@';"
        "  var text = function(el){ return el.tagName === 'INPUT' ? el.placeholder : el.textContent; };"
        "  els.forEach(function(el){ if (el.tagName === 'INPUT') el.placeholder = mark; else el.textContent = mark; });"
        "  document.title = mark;"
        "  window.ruvoApplyLang(lang, platform);"
        "  var missing = els.filter(function(el){ return text(el) === mark; })"
        "                  .map(function(el){ return el.getAttribute('data-i18n'); });"
        "  return {missing: missing, lang: document.documentElement.lang, title: document.title, count: els.length};"
        "})('%1', '%2')");
    QStringList titles;
    // 5 languages times 2 platforms makes 10 runs on the same loaded page.
    for (const char* lang : {"en", "de", "fr", "it", "zh"}) {
        for (const char* platform : {"linux", "win"}) {
            const QVariantMap result =
                evaluate(*m_page, check.arg(QLatin1String(lang), QLatin1String(platform))).toMap();
            // A page without any data-i18n element would pass the missing check with nothing to
            // check, so the count must be positive.
            QVERIFY2(result.value(QStringLiteral("count")).toInt() > 0, qPrintable(page));
            QVERIFY2(result.value(QStringLiteral("missing")).toStringList().isEmpty(),
                     qPrintable(QLatin1String(lang) + QLatin1String(": ") +
                                result.value(QStringLiteral("missing")).toStringList().join(' ')));
            QCOMPARE(result.value(QStringLiteral("lang")).toString(), QLatin1String(lang));
            const QString title = result.value(QStringLiteral("title")).toString();
            // Pages with a title key retitle themselves; the Onionize page keeps its own title.
            QCOMPARE(title == QStringLiteral("@@missing@@"), titleKey.isEmpty());
            titles << title;
        }
    }
    // Ten titles must collapse to five distinct ones: both platforms share a title, and each
    // language's title differs from the others.
    if (!titleKey.isEmpty()) {
        titles.removeDuplicates();
        QCOMPARE(titles.size(), 5);
    }

    // The pages work without a network: everything they load comes from the program itself.
    for (const QUrl& url : std::as_const(m_recorder->urls))
        QVERIFY2(url.scheme() == QLatin1String("qrc") || url.scheme() == QLatin1String("data"),
                 qPrintable(url.toString()));
    // An empty list would make the scheme check above prove nothing.
    QVERIFY(!m_recorder->urls.isEmpty());
}

void TestPages::privatePageShowsLinuxTexts() {
    QVERIFY(load(QUrl(QStringLiteral("qrc:/about-private.html"))));
    const QString texts = QStringLiteral("['about.paths','about.luks','about.cookiesdisk'].map(function(k){"
                                         "return document.querySelector('[data-i18n=\"'+k+'\"]').textContent;})");

    // The German title confirms that the shell's own language script reached the page before the
    // texts are read.
    setUiLanguage(QStringLiteral("de"));
    evaluate(*m_page, MainWindow::langScript());
    QTRY_COMPARE_WITH_TIMEOUT(m_page->title(), QStringLiteral("Was privat in Ruvo bedeutet"), kTimeout);
    const QStringList linux = evaluate(*m_page, texts).toStringList();
    QCOMPARE(linux.size(), 3);
    // The Linux storage text must name each of these locations.
    for (const char* path : {"~/.config/Ruvo/RuvoBrowser.ini", "~/.config/Ruvo/RuvoBrowser/",
                             "$XDG_RUNTIME_DIR/ruvo-browser", "~/.local/share/Ruvo/RuvoBrowser/runtime", "/tmp"})
        QVERIFY2(linux.at(0).contains(QLatin1String(path)), path);
    QVERIFY(linux.at(1).contains(QLatin1String("LUKS")));
    QVERIFY(linux.at(2).contains(QLatin1String("Linux")));

    // The Windows variants exist and differ, so a Windows shell would not show Linux paths.
    evaluate(*m_page, QStringLiteral("window.ruvoApplyLang('de','win')"));
    const QStringList win = evaluate(*m_page, texts).toStringList();
    QCOMPARE(win.size(), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(win.at(i) != linux.at(i), qPrintable(win.at(i)));
    QVERIFY(win.at(0).contains(QLatin1String("%APPDATA%")));
}

// An empty root class is the default theme; the other two rows each set one class.
void TestPages::themeClassesSelectColours_data() {
    QTest::addColumn<QString>("rootClass");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("amber");

    // The shell's colours for #0e0e0e, #151515 and #e6c07b in each theme.
    QTest::newRow("ruvo") << ""
                          << "rgb(14, 14, 14)"
                          << "rgb(21, 21, 21)"
                          << "rgb(230, 192, 123)";
    QTest::newRow("system") << "theme-gray"
                            << "rgb(36, 36, 36)"
                            << "rgb(43, 43, 43)"
                            << "rgb(230, 192, 123)";
    QTest::newRow("light") << "theme-light"
                           << "rgb(255, 255, 255)"
                           << "rgb(248, 248, 248)"
                           << "rgb(168, 116, 26)";
}

void TestPages::themeClassesSelectColours() {
    QFETCH(QString, rootClass);
    QFETCH(QString, page);
    QFETCH(QString, card);
    QFETCH(QString, amber);

    QVERIFY(load(QUrl(QStringLiteral("qrc:/about-private.html"))));
    // What the shell's theme script does: set the class on the root element of the open page.
    const QVariantMap colours =
        evaluate(*m_page, QStringLiteral("(function(c){var e=document.documentElement;"
                                         "e.classList.remove('theme-gray','theme-light'); if (c) e.classList.add(c);"
                                         "var s=function(q){return getComputedStyle(document.querySelector(q));};"
                                         "return {page:s('body').backgroundColor, card:s('.card').backgroundColor,"
                                         "amber:s('.card a').color};})('%1')")
                              .arg(rootClass))
            .toMap();
    QCOMPARE(colours.value(QStringLiteral("page")).toString(), page);
    QCOMPARE(colours.value(QStringLiteral("card")).toString(), card);
    QCOMPARE(colours.value(QStringLiteral("amber")).toString(), amber);
}

void TestPages::quoteBubbleSpeaksThePageLanguage() {
    QVERIFY(load(QUrl(QStringLiteral("qrc:/about-private.html"))));
    evaluate(*m_page, QStringLiteral("window.ruvoApplyLang('zh','linux')"));
    const QString shown = QStringLiteral("document.querySelector('.bubble').classList.contains('show')");
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(*m_page, shown).toBool(), kTimeout);
    const QString line = evaluate(*m_page, QStringLiteral("document.querySelector('.bubble').textContent")).toString();
    // At least one character must be at or above U+3000, where CJK punctuation and ideographs lie;
    // an English line would fail here.
    QVERIFY2(std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() >= 0x3000; }), qPrintable(line));
    // Each line stays for a moment only.
    QTRY_VERIFY_WITH_TIMEOUT(!evaluate(*m_page, shown).toBool(), kTimeout);
}

void TestPages::motion() {
    // The same tests run a second time with the engine told that the system asks for reduced motion.
    const bool reduced = qEnvironmentVariableIsSet("RUVO_EXPECT_REDUCED_MOTION");
    QVERIFY(load(QUrl(QStringLiteral("qrc:/newtab.html"))));
    QCOMPARE(evaluate(*m_page, QStringLiteral("matchMedia('(prefers-reduced-motion: reduce)').matches")).toBool(),
             reduced);
    const QStringList durations =
        evaluate(*m_page,
                 QStringLiteral("[getComputedStyle(document.querySelector('.home-column > form')).animationDuration,"
                                "getComputedStyle(document.querySelector('.ovur')).animationDuration,"
                                "getComputedStyle(document.querySelector('.bubble')).transitionDuration]"))
            .toStringList();
    const QStringList expected =
        reduced ? QStringList{"0.001s", "0.001s", "0.001s"} : QStringList{"0.22s", "9s", "0.3s, 0.3s"};
    QCOMPARE(durations, expected);
}

int main(int argc, char* argv[]) {
    // Custom URL schemes must be registered with the engine before the application object is
    // created.
    registerRuvoScheme();
    // WebEngine needs shared OpenGL contexts set before QApplication exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pages.moc"
