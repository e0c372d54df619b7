// fitToScreen on a screen of a chosen size, and the slide and fade helpers.

#include "window/window_motion.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

class TestWindowMotion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fittedGeometry_data();
    void fittedGeometry();
    void fitToScreenOnA1100x700Screen();
    void slideOpenAndClose();
    void fadeInRemovesItsEffect();
};

// Each row gives an available area, a wanted size and the expected geometry. Too small a screen
// keeps a 16 px margin on every side: 1100 − 2×16 = 1068 and 700 − 2×16 = 668. A roomy screen
// centres the wanted size: (1920 − 1280) / 2 = 320. The offset row shrinks only the width (1301 −
// 32 = 1269, placed at 100 + 16 = 116) and centres the height with the odd pixel dropped: 50 +
// (901 − 800) / 2 = 100.
void TestWindowMotion::fittedGeometry_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QRect>("expected");

    QTest::newRow("1100 x 700 screen") << QRect(0, 0, 1100, 700) << QSize(1280, 800) << QRect(16, 16, 1068, 668);
    QTest::newRow("large screen keeps the size")
        << QRect(0, 0, 1920, 1080) << QSize(1280, 800) << QRect(320, 140, 1280, 800);
    QTest::newRow("offset screen, odd remainder")
        << QRect(100, 50, 1301, 901) << QSize(1280, 800) << QRect(116, 100, 1269, 800);
    QTest::newRow("tiny screen takes all of it") << QRect(0, 0, 220, 180) << QSize(1280, 800) << QRect(0, 0, 220, 180);
}

void TestWindowMotion::fittedGeometry() {
    QFETCH(QRect, available);
    QFETCH(QSize, wanted);
    // The global qualifier is needed because inside this member the bare name would find the test
    // slot of the same name.
    QTEST(::fittedGeometry(available, wanted.width(), wanted.height()), "expected");
}

void TestWindowMotion::fitToScreenOnA1100x700Screen() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Holds only because main configures the offscreen platform with a single 1100 × 700 screen.
    QCOMPARE(area.size(), QSize(1100, 700));
    QWidget window;
    fitToScreen(&window, 1280, 800);
    QCOMPARE(window.size(), QSize(1068, 668));
    QCOMPARE(window.pos(), QPoint(16, 16));
}

void TestWindowMotion::slideOpenAndClose() {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* bar = new QWidget;
    bar->setMinimumHeight(30);
    layout->addWidget(bar);
    // Hidden before the host is shown, so the bar starts out closed.
    bar->hide();
    host.show();

    slideClose(bar, 50); // hidden already: nothing happens
    QVERIFY(!bar->property("motionHiding").toBool());
    slideOpen(bar, 50);
    QVERIFY(bar->isVisible());
    // An opening slide starts collapsed at height 0, and the height cap is lifted again once it
    // ends.
    QCOMPARE(bar->maximumHeight(), 0);
    QTRY_COMPARE(bar->maximumHeight(), QWIDGETSIZE_MAX);

    slideClose(bar, 50);
    QVERIFY(bar->property("motionHiding").toBool());
    // Opening while a close runs turns it around from the current height.
    slideOpen(bar, 50);
    QCOMPARE(bar->property("motionHiding").toBool(), false);
    // Turning a close around must not stack a second slide animation on the bar.
    QCOMPARE(bar->findChildren<QObject*>(QStringLiteral("motionSlide")).size(), 1);
    QTRY_COMPARE(bar->maximumHeight(), QWIDGETSIZE_MAX);
    QVERIFY(bar->isVisible());

    slideClose(bar, 50);
    QTRY_VERIFY(bar->isHidden());
    // A finished close leaves the bar hidden but uncapped, so a later open starts from a clean
    // state.
    QCOMPARE(bar->maximumHeight(), QWIDGETSIZE_MAX);
    QCOMPARE(bar->property("motionHiding").toBool(), false);
}

void TestWindowMotion::fadeInRemovesItsEffect() {
    QWidget widget;
    fadeIn(&widget, 30, 20);
    QVERIFY(widget.graphicsEffect());
    QVERIFY(widget.isVisible());
    QTRY_VERIFY(!widget.graphicsEffect());
    // A null widget must be tolerated without a crash.
    fadeIn(nullptr, 30, 0);
}

int main(int argc, char* argv[]) {
    // The offscreen platform reads its screens from a JSON file: one 1100 x 700 screen.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1100, "height": 700,
                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    // This is set before QApplication is built because the platform plugin is chosen while it is
    // constructed. The temporary directory outlives qExec, so the file stays readable throughout
    // the run.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestWindowMotion test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_motion.moc"
