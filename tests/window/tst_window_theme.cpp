// Re-theming a whole window on a real engine (offscreen): the shell, every themed widget and an open new-tab page
// switch at once, later pages get the theme from the profile script, and switching back restores the first look
// exactly; disabled toolbar buttons recede in every theme.

#include "app/run_mode.h"
#include "i18n/ui_text.h"
#include "tests/support/engine_test.h"
#include "theme/theme.h"
#include "window/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTabWidget>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Page loads on a real engine can be slow, so each wait below on page state allows 20 seconds.
constexpr int kLoadTimeout = 20000;

// Everything a theme change may touch in the shell: every widget's style sheet and every button's icon.
struct ShellLook {
    QString windowSheet;
    // Keyed by the widget itself, so a look can only be compared with another taken from the same
    // window.
    QHash<QWidget*, QString> sheets;
    QHash<QAbstractButton*, QImage> icons;
};

// Icons are compared as rendered 18 px images rather than as QIcon objects, because themed icons
// are rebuilt as new objects on every theme change.
ShellLook lookOf(MainWindow& window) {
    ShellLook look;
    look.windowSheet = window.styleSheet();
    const auto widgets = window.findChildren<QWidget*>();
    for (QWidget* widget : widgets)
        look.sheets.insert(widget, widget->styleSheet());
    const auto buttons = window.findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons)
        look.icons.insert(button, button->icon().pixmap(18, 18).toImage());
    return look;
}

QString rootClasses(QWebEngineView* view) {
    return evaluate(view, QStringLiteral("document.documentElement.className")).toString();
}

QString pageBackground(QWebEngineView* view) {
    return evaluate(view, QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString();
}

QWebEngineView* viewAt(MainWindow& window, int index) {
    return qobject_cast<QWebEngineView*>(window.tabs()->widget(index));
}

} // namespace

class TestWindowTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void switchingThemesRethemesShellAndOpenPages();
    void disabledToolbarButtonsLookDimmed_data();
    void disabledToolbarButtonsLookDimmed();
};

void TestWindowTheme::init() {
    // Warnings about leftover objects or unfinished scripts fail the test instead of passing
    // unnoticed.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted|script did not finish")));
    setUiLanguage(QStringLiteral("en"));
}

void TestWindowTheme::switchingThemesRethemesShellAndOpenPages() {
    MainWindow window(false, false);
    QWebEngineView* home = viewAt(window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(home->title(), QStringLiteral("New Tab"), kLoadTimeout);
    // The ruvo theme sets no classes, and rgb(14, 14, 14) is the design's #0e0e0e.
    QCOMPARE(rootClasses(home), QString());
    QTRY_COMPARE_WITH_TIMEOUT(pageBackground(home), QStringLiteral("rgb(14, 14, 14)"), kLoadTimeout);
    window.openSettingsTab(); // a themed widget outside the views
    // The settings tab stays open, but the new-tab page is brought back to the front.
    window.tabs()->setCurrentIndex(0);
    const ShellLook first = lookOf(window);
    QVERIFY(first.windowSheet.contains(QLatin1String("url(:/icons/close.svg)")));
    // A reload would lose this marker.
    evaluate(home, QStringLiteral("window.ruvoMarker = 42;"));

    setActiveTheme(QStringLiteral("light"));
    window.applyTheme();
    // The shell's sheet is recomputed from its dark source, not from the previous theme's output.
    QCOMPARE(window.styleSheet(), Theme::qss(shellStyleSheet()));
    QVERIFY(window.styleSheet().contains(QLatin1String("url(:/icons/close-ink.svg)")));
    QVERIFY(window.styleSheet().startsWith(
        QLatin1String("QMainWindow, QDialog, QMessageBox, QInputDialog { background: #ffffff; color: #242424; }")));
    // With the light theme, the view behind the page turns white to match the page background.
    QCOMPARE(home->styleSheet(), QStringLiteral("background:#ffffff;"));
    QCOMPARE(home->page()->backgroundColor(), QColor(Qt::white));
    auto* onion = window.findChild<QAbstractButton*>(QStringLiteral("onionBtn"));
    QVERIFY(onion);
    int changedIcons = 0;
    // Counts only themed buttons (those with a remembered icon source) whose rendered icon
    // actually changed.
    for (auto it = first.icons.cbegin(); it != first.icons.cend(); ++it)
        changedIcons +=
            it.key()->property("ruvoIcon").isValid() && it.key()->icon().pixmap(18, 18).toImage() != it.value();
    QVERIFY(changedIcons >= 8);

    // Pages follow the change asynchronously, so these checks wait instead of comparing at once.
    QTRY_COMPARE_WITH_TIMEOUT(rootClasses(home), QStringLiteral("theme-light"), kLoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(pageBackground(home), QStringLiteral("rgb(255, 255, 255)"), kLoadTimeout);
    // The surviving marker shows that the open page was re-themed in place, not reloaded.
    QCOMPARE(evaluate(home, QStringLiteral("window.ruvoMarker")).toInt(), 42);

    // Pages loaded after the change carry it from their first paint; websites are left alone.
    window.openNewTabPage();
    QWebEngineView* later = viewAt(window, window.tabs()->count() - 1);
    QTRY_COMPARE_WITH_TIMEOUT(later->title(), QStringLiteral("New Tab"), kLoadTimeout);
    // This is compared straight after loading because the profile script already set the class at
    // document creation.
    QCOMPARE(rootClasses(later), QStringLiteral("theme-light"));
    later->setHtml(QStringLiteral("<title>web</title>web"));
    QTRY_COMPARE_WITH_TIMEOUT(later->title(), QStringLiteral("web"), kLoadTimeout);
    // The theme script returns early on any page whose protocol is not qrc:.
    QCOMPARE(rootClasses(later), QString());
    window.closeTab(window.tabs()->indexOf(later));

    setActiveTheme(QStringLiteral("system"));
    window.applyTheme();
    QTRY_COMPARE_WITH_TIMEOUT(rootClasses(home), QStringLiteral("theme-gray"), kLoadTimeout);
    // The system theme lifts dark greys by 22: #0e0e0e (14) becomes 36, which gives rgb(36, 36,
    // 36).
    QTRY_COMPARE_WITH_TIMEOUT(pageBackground(home), QStringLiteral("rgb(36, 36, 36)"), kLoadTimeout);

    setActiveTheme(QStringLiteral("ruvo"));
    window.applyTheme();
    const ShellLook back = lookOf(window);
    // Back on ruvo, every sheet and icon must match the first capture exactly. This shows that
    // each theme is recomputed from the sources and never layered on the previous one.
    QCOMPARE(back.windowSheet, first.windowSheet);
    for (auto it = first.sheets.cbegin(); it != first.sheets.cend(); ++it)
        QCOMPARE(back.sheets.value(it.key()), it.value());
    // On a mismatch, the failure message names the button's icon source.
    for (auto it = first.icons.cbegin(); it != first.icons.cend(); ++it)
        QVERIFY2(back.icons.value(it.key()) == it.value(), qPrintable(it.key()->property("ruvoIcon").toString()));
    QTRY_COMPARE_WITH_TIMEOUT(rootClasses(home), QString(), kLoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(pageBackground(home), QStringLiteral("rgb(14, 14, 14)"), kLoadTimeout);
    QCOMPARE(evaluate(home, QStringLiteral("window.ruvoMarker")).toInt(), 42);
}

void TestWindowTheme::disabledToolbarButtonsLookDimmed_data() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("ruvo") << QStringLiteral("ruvo");
    QTest::newRow("system") << QStringLiteral("system");
    QTest::newRow("light") << QStringLiteral("light");
}

void TestWindowTheme::disabledToolbarButtonsLookDimmed() {
    QFETCH(QString, theme);
    MainWindow window(false, false);
    setActiveTheme(theme);
    window.applyTheme();
    window.show();
    // Grabbing needs the window to be exposed, or its pixels would not be painted.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAbstractButton* back = nullptr;
    const auto buttons = window.findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        // The button is found by its tooltip, which is in English because init sets the interface
        // language.
        if (button->toolTip() == uiText("back"))
            back = button;
    }
    QVERIFY(back);
    // How far the button stands out from the toolbar around it: the summed lightness difference of its pixels.
    auto prominence = [back] {
        const QImage image = back->parentWidget()->grab(back->geometry()).toImage();
        // The top-left pixel is taken as the toolbar ground that the button sits on.
        const int ground = qGray(image.pixel(0, 0));
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += std::abs(qGray(image.pixel(x, y)) - ground);
        return sum;
    };
    QVERIFY(!back->isEnabled()); // a new tab has no history
    const qint64 disabled = prominence();
    back->setEnabled(true);
    const qint64 enabled = prominence();
    // A disabled button must stand out less than half as much as the same button does when
    // enabled.
    QVERIFY2(disabled * 2 < enabled, qPrintable(QStringLiteral("disabled %1, enabled %2").arg(disabled).arg(enabled)));
}

int main(int argc, char* argv[]) {
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // The application identity, the settings format and this registration all come before the
    // QApplication is built.
    registerRuvoScheme();
    QApplication app(argc, argv);
    TestWindowTheme test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_theme.moc"
