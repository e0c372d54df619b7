// The small parts of the settings page: the painted switch, the clickable row and the host list check.

#include "settings_ui/host_list_check.h"
#include "settings_ui/switch_box.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

#include <memory>
#include <vector>

// Exercises the settings page's small widgets and its host-list validator through QtTest. The
// switch is checked for a 38x22 size under every available style, for taking clicks anywhere on
// its face, and for a knob animation that can reverse mid-slide. The row is checked for which
// presses toggle its switch and for how it is built without a description. The host checks run a
// table of single lines through isFilterHostName, then run a multi-line text through
// checkHostList. Each slot builds its own widgets, and each _data slot feeds its paired slot one
// row per run.
class TstSettingsParts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void switchSizeIgnoresStyle();
    void toggleDuringSlideReversesFromTheKnob();
    void rowClicks_data();
    void rowClicks();
    void rowWithoutDescription();
    void hostNames_data();
    void hostNames();
    void hostListCheck();
};

void TstSettingsParts::switchSizeIgnoresStyle() {
    // A widget does not own the style it is given; the styles outlive the box.
    std::vector<std::unique_ptr<QStyle>> styles;
    SwitchBox box;
    for (const QString& style : QStyleFactory::keys()) {
        styles.emplace_back(QStyleFactory::create(style));
        box.setStyle(styles.back().get());
        QCOMPARE(box.sizeHint(), QSize(38, 22));
        QCOMPARE(box.minimumSizeHint(), QSize(38, 22));
    }
    // The whole switch takes the click, not only an indicator.
    box.show();
    // (36, 20) is two pixels in from the right and bottom edges of the 38x22 switch, well away
    // from where a small corner indicator would be drawn.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(36, 20));
    QVERIFY(box.isChecked());
}

void TstSettingsParts::toggleDuringSlideReversesFromTheKnob() {
    // A row created switched on slides its knob in once, from off.
    ToggleRow row(QStringLiteral("Title"), QString(), true);
    SwitchBox* box = row.switchBox();
    // Right after construction the knob has not passed the middle, so the on state is animated in
    // rather than set at the end.
    QVERIFY(box->knobPosition() < 0.5);
    QTRY_COMPARE_WITH_TIMEOUT(box->knobPosition(), 1.0, 2000);

    box->setChecked(false);
    // The knob starts back from 1.0 toward off; the test waits until it is below 0.8 and then
    // reads it while it is still travelling.
    QTRY_VERIFY_WITH_TIMEOUT(box->knobPosition() < 0.8, 2000);
    const double reached = box->knobPosition();
    box->setChecked(true);
    // No jump to either end: the knob turns around where it was.
    QVERIFY(qAbs(box->knobPosition() - reached) < 0.25);
    QTRY_COMPARE_WITH_TIMEOUT(box->knobPosition(), 1.0, 2000);
    QVERIFY(box->isChecked());
}

// The release point is either the press point or (20, 200), which lies below the 60-pixel-high row
// that rowClicks builds.
void TstSettingsParts::rowClicks_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("releaseInside");
    QTest::addColumn<bool>("toggles");
    QTest::newRow("left click on the row") << true << Qt::LeftButton << true << true;
    QTest::newRow("disabled row") << false << Qt::LeftButton << true << false;
    QTest::newRow("press dragged out before release") << true << Qt::LeftButton << false << false;
    QTest::newRow("right button") << true << Qt::RightButton << true << false;
}

void TstSettingsParts::rowClicks() {
    QFETCH(bool, enabled);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, releaseInside);
    QFETCH(bool, toggles);
    ToggleRow row(QStringLiteral("Block popups"), QStringLiteral("description"), false);
    row.resize(400, 60);
    row.setEnabled(enabled);
    row.show();
    QTest::mousePress(&row, button, {}, QPoint(20, 20));
    QTest::mouseRelease(&row, button, {}, releaseInside ? QPoint(20, 20) : QPoint(20, 200));
    // The row starts off, so a toggle shows as checked, and every case that must not toggle leaves
    // it unchecked.
    QCOMPARE(row.switchBox()->isChecked(), toggles);
}

void TstSettingsParts::rowWithoutDescription() {
    ToggleRow row(QStringLiteral("Only a title"), QString(), false);
    // findChildren searches at every depth, so a count of one shows that no description label was
    // created anywhere under the row.
    const auto labels = row.findChildren<QLabel*>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->objectName(), QStringLiteral("rowTitle"));
    // The switch takes its accessible name from the row title.
    QCOMPARE(row.switchBox()->accessibleName(), QStringLiteral("Only a title"));
}

// The accepted rows include names with an underscore, a single label, non-ASCII letters and bare
// IP addresses. The last two rows bracket the label length limit: 63 characters pass and 64 fail.
void TstSettingsParts::hostNames_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("host");
    QTest::newRow("host name") << "tracker.example.com" << true;
    QTest::newRow("upper case, underscore and digits") << "Ads_1.Example-2.COM" << true;
    QTest::newRow("single label") << "intranet" << true;
    QTest::newRow("internationalised name") << QString::fromUtf8("bücher.example") << true;
    QTest::newRow("IPv4 address") << "203.0.113.7" << true;
    QTest::newRow("IPv6 address") << "2001:db8::1" << true;
    QTest::newRow("URL with scheme and path") << "https://tracker.example.com/x" << false;
    QTest::newRow("host with port") << "tracker.example.com:443" << false;
    QTest::newRow("wildcard") << "*.example.com" << false;
    QTest::newRow("adblock rule") << "||ads.example.com^" << false;
    QTest::newRow("blank inside") << "ads example.com" << false;
    QTest::newRow("empty label") << "ads..example.com" << false;
    QTest::newRow("trailing dot") << "example.com." << false;
    QTest::newRow("label of 64 characters") << QString(64, QLatin1Char('a')) + ".example" << false;
    QTest::newRow("label of 63 characters") << QString(63, QLatin1Char('a')) + ".example" << true;
}

void TstSettingsParts::hostNames() {
    QFETCH(QString, line);
    QFETCH(bool, host);
    QCOMPARE(isFilterHostName(line), host);
}

void TstSettingsParts::hostListCheck() {
    const QString text = QStringLiteral("# my list\n  ads.example.com  \n\nhttps://x.example/\r\ncdn.example\n*.bad\n");
    const HostListCheck check = checkHostList(text);
    QCOMPARE(check.hosts, 2);
    QCOMPARE(check.badLines, 2);
    QCOMPARE(check.firstBadLine, 4);
    QCOMPARE(check.firstBad, QStringLiteral("https://x.example/"));

    // Empty input yields all zeros, so a firstBadLine of 0 means that no line was bad.
    const HostListCheck empty = checkHostList(QString());
    QCOMPARE(empty.hosts, 0);
    QCOMPARE(empty.badLines, 0);
    QCOMPARE(empty.firstBadLine, 0);
}

QTEST_MAIN(TstSettingsParts)
#include "tst_settings_parts.moc"
