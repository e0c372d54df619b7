// The theme functions: colour mapping of the three themes, themed icons and style sheets re-made from their
// remembered sources, the page script and the profile script.

#include "theme/theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QtTest>

namespace {

// The colour of the icon's strokes: the most frequent opaque colour of its 18-pixel rendering.
QColor inkOf(const QIcon& icon) {
    // Renders the icon at 18 by 18 and converts to ARGB32 so that pixel() gives plain comparable
    // values; only fully opaque pixels are counted, so the half-transparent edges of strokes never
    // outvote the solid stroke colour.
    const QImage image = icon.pixmap(18, 18).toImage().convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255)
                ++counts[pixel];
        }
    }
    // The start value 0 has alpha 0, so it is never among the counted opaque colours and counts as
    // 0. Any counted colour replaces it, and on a tie the colour met first in hash order stays. An
    // icon with no opaque pixel gives back this transparent value.
    QRgb best = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(best))
            best = it.key();
    }
    return QColor::fromRgba(best);
}

} // namespace

// QtTest runs the private slots in the order they are declared, and startupThemeStaysFirst depends
// on being first, before any other test has set a theme.
class TestTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startupThemeStaysFirst();
    void normalizeThemeName_data();
    void normalizeThemeName();
    void lightThemeColor_data();
    void lightThemeColor();
    void qss_data();
    void qss();
    void themedIconsAndSheetsFollowTheTheme();
    void pageScriptAndProfileScript();
    void cleanup();
};

// Runs after every test function and every data row, so each one starts from the ruvo theme
// whatever the previous one switched to.
void TestTheme::cleanup() {
    setActiveTheme(QStringLiteral("ruvo"));
}

// startupTheme keeps the first theme ever set and ignores later calls. Tracing the calls here:
// light, then system, then ruvo leaves startupTheme at light while activeTheme ends at ruvo.
void TestTheme::startupThemeStaysFirst() {
    // Runs first: nothing has set a theme yet.
    QCOMPARE(activeTheme(), QStringLiteral("ruvo"));
    QCOMPARE(startupTheme(), QString());
    setActiveTheme(QStringLiteral("light"));
    setActiveTheme(QStringLiteral("system"));
    setActiveTheme(QStringLiteral("ruvo"));
    QCOMPARE(startupTheme(), QStringLiteral("light"));
    QCOMPARE(activeTheme(), QStringLiteral("ruvo"));
}

// Only the three exact lower-case names survive. Anything else falls back to ruvo, including
// "dark", "Light" and the empty string.
void TestTheme::normalizeThemeName_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("theme");
    QTest::newRow("ruvo") << "ruvo"
                          << "ruvo";
    QTest::newRow("system") << "system"
                            << "system";
    QTest::newRow("light") << "light"
                           << "light";
    QTest::newRow("dark is the default design") << "dark"
                                                << "ruvo";
    QTest::newRow("other case is unknown") << "Light"
                                           << "ruvo";
    QTest::newRow("empty") << ""
                           << "ruvo";
}

void TestTheme::normalizeThemeName() {
    QFETCH(QString, stored);
    QFETCH(QString, theme);
    QCOMPARE(Theme::normalizeThemeName(stored), theme);
    // The same fallback has to hold when the raw stored value goes straight to setActiveTheme, not
    // only in the pure function.
    setActiveTheme(stored);
    QCOMPARE(activeTheme(), theme);
}

// In the dark rows up to #5f5f5f, each channel and its light counterpart add up to 269, for
// example 0x15 + 0xf8 and 0x2a + 0xe3. For #000000 that sum would give 269, so the result is held
// at white. Named accents come from a lookup that ignores case. Strings that are not in the table,
// are not hex, or have no hash come back unchanged.
void TestTheme::lightThemeColor_data() {
    QTest::addColumn<QString>("design");
    QTest::addColumn<QString>("light");
    QTest::newRow("page black becomes white") << "#0e0e0e"
                                              << "#ffffff";
    QTest::newRow("near black clamps at white") << "#000000"
                                                << "#ffffff";
    QTest::newRow("card grey") << "#151515"
                               << "#f8f8f8";
    QTest::newRow("button grey") << "#1f1f1f"
                                 << "#eeeeee";
    QTest::newRow("line grey") << "#2a2a2a"
                               << "#e3e3e3";
    QTest::newRow("last dark level") << "#5f5f5f"
                                     << "#aeaeae";
    QTest::newRow("first light level") << "#606060"
                                       << "#717171";
    QTest::newRow("hint grey") << "#8a8a8a"
                               << "#5a5a5a";
    QTest::newRow("label grey") << "#d6d6d6"
                                << "#303030";
    QTest::newRow("text grey") << "#e8e8e8"
                               << "#262626";
    QTest::newRow("title grey") << "#f2f2f2"
                                << "#212121";
    QTest::newRow("white") << "#ffffff"
                           << "#1a1a1a";
    QTest::newRow("amber from the table") << "#e6c07b"
                                          << "#a8741a";
    QTest::newRow("table ignores case") << "#E6C07B"
                                        << "#a8741a";
    QTest::newRow("danger text from the table") << "#f2b8ab"
                                                << "#a8352a";
    QTest::newRow("colour outside the table") << "#123456"
                                              << "#123456";
    QTest::newRow("not hex") << "#zzzzzz"
                             << "#zzzzzz";
    QTest::newRow("no hash") << "0e0e0e"
                             << "0e0e0e";
}

void TestTheme::lightThemeColor() {
    QFETCH(QString, design);
    QFETCH(QString, light);
    QCOMPARE(Theme::lightThemeColor(design), light);
}

// One sheet holds a dark grey, an upper-case text grey, an amber and the close icon. Under light
// every colour is mapped and the icon gains the -ink suffix. Under system only greys up to #505050
// change, each lifted by 0x16 per channel: 0x0e to 0x24, 0x15 to 0x2b, 0x50 to 0x66. #515151 is
// left alone.
void TestTheme::qss_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("css");
    QTest::addColumn<QString>("themed");
    const QString sheet = QStringLiteral("QTabBar::close-button { image: url(:/icons/close.svg); background: #0e0e0e; "
                                         "color: #E8E8E8; border: 1px solid #e6c07b; }");
    QTest::newRow("ruvo leaves the sheet as written") << "ruvo" << sheet << sheet;
    QTest::newRow("light maps colours and the close icon")
        << "light" << sheet
        << "QTabBar::close-button { image: url(:/icons/close-ink.svg); background: #ffffff; color: #262626; "
           "border: 1px solid #a8741a; }";
    QTest::newRow("system lifts dark greys only")
        << "system" << sheet
        << "QTabBar::close-button { image: url(:/icons/close.svg); background: #242424; color: #E8E8E8; "
           "border: 1px solid #e6c07b; }";
    QTest::newRow("system: card grey") << "system"
                                       << "#151515"
                                       << "#2b2b2b";
    QTest::newRow("system: last lifted level") << "system"
                                               << "#505050"
                                               << "#666666";
    QTest::newRow("system: above the dark greys") << "system"
                                                  << "#515151"
                                                  << "#515151";
    QTest::newRow("light: chevron icon") << "light"
                                         << "image: url(:/icons/chevron-down.svg);"
                                         << "image: url(:/icons/chevron-down-ink.svg);";
    // A run of eight hex digits is not taken as a colour, so only the six-digit value after the
    // comma is mapped.
    QTest::newRow("longer hex run is not a colour") << "light"
                                                    << "#0e0e0e0e, #0e0e0e;"
                                                    << "#0e0e0e0e, #ffffff;";
}

void TestTheme::qss() {
    QFETCH(QString, theme);
    QFETCH(QString, css);
    QFETCH(QString, themed);
    // Theme::qss reads the active theme, so the theme has to be set before the call.
    setActiveTheme(theme);
    QCOMPARE(Theme::qss(css), themed);
}

// setThemedIcon and setThemedStyleSheet remember their sources, so reapplyThemedWidgets can
// rebuild them from the original dark-design values on each theme change. A sheet set with plain
// setStyleSheet is not remembered and keeps its text.
void TestTheme::themedIconsAndSheetsFollowTheTheme() {
    QWidget root;
    auto* button = new QPushButton(&root);
    setThemedIcon(button, QStringLiteral(":/icons/back.svg"));
    auto* label = new QLabel(&root);
    setThemedStyleSheet(label, QStringLiteral("color:#e6c07b; background:#1a1510;"));
    auto* plain = new QLabel(&root);
    plain->setStyleSheet(QStringLiteral("color:#e6c07b;"));
    setThemedIcon(nullptr, QStringLiteral(":/icons/back.svg")); // null widgets are ignored
    setThemedStyleSheet(nullptr, QStringLiteral("color:#ffffff;"));

    // The icon carries one rendering for each of 18 times 1, 1.5, 2 and 3. The count check rules
    // out any extra size.
    const QList<int> sizes{18, 27, 36, 54};
    QCOMPARE(button->icon().availableSizes().size(), sizes.size());
    for (const int size : sizes)
        QVERIFY(button->icon().availableSizes().contains(QSize(size, size)));
    QCOMPARE(inkOf(button->icon()), QColor(QStringLiteral("#e8e8e8")));
    const QImage darkImage = button->icon().pixmap(18, 18).toImage();

    setActiveTheme(QStringLiteral("light"));
    reapplyThemedWidgets(&root);
    // The light ink #262626 is the same value that lightThemeColor gives for the text grey
    // #e8e8e8.
    QCOMPARE(inkOf(button->icon()), QColor(QStringLiteral("#262626")));
    QCOMPARE(label->styleSheet(), QStringLiteral("color:#a8741a; background:#fdf5e3;"));
    QCOMPARE(plain->styleSheet(), QStringLiteral("color:#e6c07b;"));

    setActiveTheme(QStringLiteral("ruvo"));
    reapplyThemedWidgets(&root);
    // Going back to ruvo has to give pixel-for-pixel the first rendering, which shows the icon is
    // rebuilt from its source path and not from the light version.
    QCOMPARE(button->icon().pixmap(18, 18).toImage(), darkImage);
    QCOMPARE(label->styleSheet(), QStringLiteral("color:#e6c07b; background:#1a1510;"));

    // A path that is no resource gives a plain icon of that path.
    QVERIFY(themedIcon(QStringLiteral(":/icons/missing.svg")).availableSizes().isEmpty());
}

void TestTheme::pageScriptAndProfileScript() {
    // Under ruvo both flags are baked in as false. The script acts only on qrc: pages. If the
    // document element does not exist yet at injection, a MutationObserver retries on each child
    // change and disconnects once the classes are set.
    QCOMPARE(themePageScript(),
             QStringLiteral("(function(){if (location.protocol !== 'qrc:') return;var gray = false, light = false;"
                            "function apply(){ var e = document.documentElement;  if (!e) return false;  "
                            "e.classList.toggle('theme-gray', gray); e.classList.toggle('theme-light', light);  "
                            "return true; }if (!apply()) new MutationObserver(function(m, o){ if (apply()) "
                            "o.disconnect(); })  .observe(document, {childList: true});})();"));
    QCOMPARE(themeBackgroundColor(), QColor(QStringLiteral("#0e0e0e")));
    setActiveTheme(QStringLiteral("system"));
    QVERIFY(themePageScript().contains(QLatin1String("var gray = true, light = false;")));
    // The offscreen platform's own palette is light, so "system" pages start white.
    QCOMPARE(themeBackgroundColor(), QColor(Qt::white));
    setActiveTheme(QStringLiteral("light"));
    QVERIFY(themePageScript().contains(QLatin1String("var gray = false, light = true;")));
    QCOMPARE(themeBackgroundColor(), QColor(Qt::white));

    // Installing twice, the second time under system, leaves one script named ruvo-theme, and its
    // source matches the current page script. A null profile adds nothing.
    QWebEngineProfile profile;
    installThemeScript(&profile);
    setActiveTheme(QStringLiteral("system"));
    installThemeScript(&profile);
    installThemeScript(nullptr);
    const auto scripts = profile.scripts()->find(QStringLiteral("ruvo-theme"));
    QCOMPARE(scripts.size(), 1);
    QCOMPARE(scripts.first().sourceCode(), themePageScript());
    // Injection at document creation is why the script has to cope with a missing document
    // element.
    QCOMPARE(scripts.first().injectionPoint(), QWebEngineScript::DocumentCreation);
    QCOMPARE(scripts.first().worldId(), quint32(QWebEngineScript::ApplicationWorld));
    QVERIFY(!scripts.first().runsOnSubFrames());
}

// QTEST_MAIN creates the QApplication and runs the slots in declaration order.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
