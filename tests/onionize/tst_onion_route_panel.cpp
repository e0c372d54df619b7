// The route panel on its own: what it shows for each state of the exit probe and the circuit, when it asks for a
// new probe, what its buttons do, and where it opens. The circuits and probe results are values of the kinds the
// control client and the probe deliver; the panel on a real Tor network is tested in tests/tornet.

#include "i18n/ui_text.h"
#include "onionize/ui/onion_route_panel.h"
#include "onionize/ui/route_view.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using TorControl::Circuit;
using TorControl::Relay;

namespace {

// The fingerprint is 40 copies of one character, so each relay differs. A relay without a nickname
// shows as "$" plus eight of these characters.
Relay relay(const char* nickname, const char* address, const char* country, char digit) {
    return Relay{QString(40, QLatin1Char(digit)), QLatin1String(nickname), QLatin1String(address),
                 QLatin1String(country)};
}

// A successful circuit picked for a stream to site.test:443 through guard1, middle1 and exit1.
// Each leg adds guard2 and middle2 with the same exit1, and leg ids count up from 8, so circuit(2)
// has three paths in all.
Circuit circuit(int legs = 0) {
    Circuit c;
    c.ok = true;
    c.pick = TorControl::PickStream;
    c.id = QStringLiteral("7");
    c.detail = QStringLiteral("site.test:443");
    c.path = {relay("guard1", "198.51.100.1", "DE", 'A'), relay("middle1", "198.51.100.21", "IT", 'B'),
              relay("exit1", "198.51.100.11", "NL", 'C')};
    for (int i = 0; i < legs; ++i) {
        c.legs.append({relay("guard2", "198.51.100.2", "FR", 'D'), relay("middle2", "198.51.100.22", "AT", 'E'),
                       relay("exit1", "198.51.100.11", "NL", 'C')});
        c.legIds << QString::number(8 + i);
    }
    // The note shows this time as HH:mm.
    c.time = QDateTime::currentDateTime();
    return c;
}

// A failed result carries "Connection refused", which the exit row shows in brackets after the
// failure text.
TorExitInfo exitInfo(bool ok, bool isTor, const char* ip, qint64 ageSeconds = 0) {
    TorExitInfo info;
    info.ok = ok;
    info.isTor = isTor;
    info.ip = QLatin1String(ip);
    info.error = ok ? QString() : QStringLiteral("Connection refused");
    // The age decides whether reopening the panel asks for a new probe: at 50 seconds the result
    // counts as fresh, at 61 as stale.
    info.checkedAt = QDateTime::currentDateTime().addSecs(-ageSeconds);
    return info;
}

} // namespace

class TstOnionRoutePanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { setUiLanguage(QStringLiteral("en")); }
    void init();
    void cleanup();

    void privateWindowShowsTheDirectWay();
    void firstOpenAsksForAProbe();
    void exitRow_data();
    void exitRow();
    void unknownCircuit_data();
    void unknownCircuit();
    void confluxLegsAndNamelessRelays();
    void buttons();
    void staysOnScreen_data();
    void staysOnScreen();

private:
    // The panel is a child of the window, so cleanup's delete removes it. refreshAction only
    // counts calls, which lets tests check how often a probe was requested.
    OnionRoutePanel* makePanel(bool torMode) {
        m_panel = new OnionRoutePanel(torMode, m_window);
        m_panel->refreshAction = [this] {
            ++m_refreshes;
        };
        return m_panel;
    }

    QMainWindow* m_window = nullptr;
    QPushButton* m_button = nullptr;
    OnionRoutePanel* m_panel = nullptr;
    int m_refreshes = 0;
};

// Each test function gets a fresh 640×480 window with the Onionize button at (300, 10), and the
// panel pops up anchored to that button.
void TstOnionRoutePanel::init() {
    m_window = new QMainWindow;
    m_button = new QPushButton(QStringLiteral("Onionize"), m_window);
    m_button->setGeometry(300, 10, 100, 30);
    m_window->setGeometry(100, 100, 640, 480);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_refreshes = 0;
}

// The panel and button die with the window, so m_panel is only cleared.
void TstOnionRoutePanel::cleanup() {
    delete m_window;
    m_window = nullptr;
    m_panel = nullptr;
}

// With torMode false, the panel shows the two rows of the direct route, does not animate, and
// never asks for a probe.
void TstOnionRoutePanel::privateWindowShowsTheDirectWay() {
    OnionRoutePanel* panel = makePanel(false);
    panel->popup(m_button);
    const QList<RouteRow> rows = panel->view()->rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].subtitle, uiText("route.direct.d"));
    QCOMPARE(rows[1].subtitle, uiText("route.direct.site"));
    QCOMPARE(panel->note(), uiText("route.direct.note"));
    QVERIFY(!panel->view()->animating());
    QStringList visible;
    for (QPushButton* button : panel->findChildren<QPushButton*>()) {
        if (button->isVisible())
            visible << button->objectName();
    }
    // Nothing to turn off here: the one button opens an Onionize window, as the window's switch does.
    QCOMPARE(visible, QStringList{QStringLiteral("onionizeBtn")});
    QCOMPARE(panel->findChild<QPushButton*>(QStringLiteral("onionizeBtn"))->text(), uiText("onionize"));
    QCOMPARE(m_refreshes, 0);
}

void TstOnionRoutePanel::firstOpenAsksForAProbe() {
    OnionRoutePanel* panel = makePanel(true);
    panel->popup(m_button);
    QCOMPARE(m_refreshes, 1);
    QList<RouteRow> rows = panel->view()->rows();
    // Tor mode shows five rows. Index 1 is the guard, 2 the middle and 3 the exit, as the other
    // tests also assume.
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[3].subtitle, uiText("route.exit.checking"));
    // While checking, the exit row is active but not drawn solid.
    QVERIFY(rows[3].active && !rows[3].solid);
    QCOMPARE(rows[1].subtitle, uiText("route.guard.d") + u'\n' + uiText("route.reading"));
    QVERIFY(panel->view()->pulsing() && !panel->view()->flowing() && panel->view()->animating());
    QVERIFY(!panel->findChild<QPushButton*>(QStringLiteral("refreshBtn"))->isEnabled());
    QVERIFY(!panel->findChild<QPushButton*>(QStringLiteral("newRouteBtn"))->isEnabled());

    // While that probe runs, and within a minute of its result, reopening asks for none.
    panel->hide();
    panel->popup(m_button);
    // The result arrives after the second open and is 50 seconds old, so the third open finds it
    // fresh and the count stays at 1.
    panel->setExitInfo(exitInfo(true, true, "198.51.100.11", 50));
    panel->setCircuit(circuit());
    panel->hide();
    panel->popup(m_button);
    QCOMPARE(m_refreshes, 1);
    // With both a circuit and a result, the view stops pulsing and starts flowing.
    QVERIFY(panel->view()->flowing() && !panel->view()->pulsing());
    // A result older than a minute is checked again.
    panel->setExitInfo(exitInfo(true, true, "198.51.100.11", 61));
    panel->hide();
    panel->popup(m_button);
    // 61 seconds is past the minute, so this open requests a second probe.
    QCOMPARE(m_refreshes, 2);
    panel->hide();
    // Hiding the panel stops its animation.
    QVERIFY(!panel->view()->animating());
}

// Rows pair a probe result with a circuit or a failed read. With a circuit, the exit row shows the
// circuit's exit line plus a verdict comparing the probed address with that exit. Without one, it
// shows the probe's address, nickname, country and AS name, or the failure text with its error.
void TstOnionRoutePanel::exitRow_data() {
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("isTor");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<bool>("solid");
    // Relay fields are joined by two spaces, a middle dot and two spaces.
    const QString exitText = QStringLiteral("exit1  ·  198.51.100.11  ·  NL");
    QTest::newRow("circuit exit is what the check saw")
        << true << true << true << "198.51.100.11" << exitText + u'\n' + uiText("route.exit.checkmatch") << true;
    QTest::newRow("the check saw another address")
        << true << true << true << "198.51.100.99"
        << exitText + u'\n' + uiText("route.exit.checkdiff").arg(QStringLiteral("198.51.100.99")) << true;
    QTest::newRow("the check saw no Tor exit")
        << true << true << false << "203.0.113.5" << exitText + u'\n' + uiText("route.exit.nottor") << true;
    // Only this row leaves the exit not solid: a failed check with no circuit.
    QTest::newRow("no circuit, the check failed")
        << false << false << false << "" << uiText("route.exit.fail") + QStringLiteral(" (Connection refused)")
        << false;
    QTest::newRow("no circuit, the check found an exit")
        << false << true << true << "198.51.100.11"
        << QStringLiteral("198.51.100.11  ·  exit1  ·  Netherlands\nAS1 Net") << true;
}

void TstOnionRoutePanel::exitRow() {
    QFETCH(bool, known);
    QFETCH(bool, ok);
    QFETCH(bool, isTor);
    QFETCH(QString, ip);
    OnionRoutePanel* panel = makePanel(true);
    TorExitInfo info = exitInfo(ok, isTor, ip.toLatin1().constData());
    info.nickname = QStringLiteral("exit1");
    info.country = QStringLiteral("Netherlands");
    info.asName = QStringLiteral("AS1 Net");
    panel->setExitInfo(info);
    Circuit failed;
    failed.errorKind = TorControl::ErrorNoCircuit;
    failed.time = QDateTime::currentDateTime();
    panel->setCircuit(known ? circuit() : failed);
    // Both values are set before the first popup and the probe result is 0 seconds old, so no
    // refresh is requested.
    panel->popup(m_button);
    QCOMPARE(m_refreshes, 0);
    // value(3) returns a default row when there are fewer than four, so a short row list fails the
    // comparisons instead of crashing.
    const RouteRow exit = panel->view()->rows().value(3);
    QTEST(exit.subtitle, "subtitle");
    QTEST(exit.solid, "solid");
    QVERIFY(exit.active);
}

// Each error kind of a failed circuit read maps to its own text key, shown under both guard and
// middle.
void TstOnionRoutePanel::unknownCircuit_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("key");
    QTest::newRow("control port unreachable") << int(TorControl::ErrorUnreachable) << "route.unknown.nosocket";
    QTest::newRow("not the verified Tor") << int(TorControl::ErrorNotVerified) << "route.unknown.notverified";
    QTest::newRow("cookie refused") << int(TorControl::ErrorCookie) << "route.unknown.auth";
    QTest::newRow("garbage, silence or a broken reply") << int(TorControl::ErrorOther) << "route.unknown.other";
    QTest::newRow("no circuit") << int(TorControl::ErrorNoCircuit) << "route.unknown.nocircuit";
}

void TstOnionRoutePanel::unknownCircuit() {
    QFETCH(int, kind);
    QFETCH(QString, key);
    OnionRoutePanel* panel = makePanel(true);
    panel->setExitInfo(exitInfo(true, true, "198.51.100.11"));
    Circuit failed;
    failed.errorKind = kind;
    failed.time = QDateTime::currentDateTime();
    panel->popup(m_button);
    // setReading puts the reading text at the end of the middle row's subtitle until setCircuit
    // replaces it.
    panel->setReading();
    QVERIFY(panel->view()->rows().value(2).subtitle.endsWith(uiText("route.reading")));
    panel->setCircuit(failed);
    const QList<RouteRow> rows = panel->view()->rows();
    QCOMPARE(rows[1].subtitle, uiText("route.guard.d") + u'\n' + uiText(key.toLatin1().constData()));
    QCOMPARE(rows[2].subtitle, uiText("route.middle.d") + u'\n' + uiText(key.toLatin1().constData()));
    // Relays that could not be read are not drawn solid, and the note ends with the general route
    // note.
    QVERIFY(!rows[1].solid && !rows[2].solid);
    QVERIFY(panel->note().endsWith(uiText("route.note")));
}

void TstOnionRoutePanel::confluxLegsAndNamelessRelays() {
    OnionRoutePanel* panel = makePanel(true);
    panel->setExitInfo(exitInfo(true, true, "198.51.100.11"));
    Circuit c = circuit(2);
    // With its nickname cleared, middle1 must show as "$" and the first eight fingerprint
    // characters.
    c.path[1].nickname.clear();
    panel->setCircuit(c);
    panel->popup(m_button);
    const QList<RouteRow> rows = panel->view()->rows();
    const QString leg = uiText("route.leg");
    // Each row lists its main relay and then one leg line per leg. Both legs share guard2, so the
    // same line appears twice.
    QCOMPARE(rows[1].subtitle, uiText("route.guard.d") + u'\n' + QStringLiteral("guard1  ·  198.51.100.1  ·  DE") +
                                   u'\n' + leg.arg(QStringLiteral("guard2  ·  198.51.100.2  ·  FR")) + u'\n' +
                                   leg.arg(QStringLiteral("guard2  ·  198.51.100.2  ·  FR")));
    QVERIFY(rows[2].subtitle.startsWith(uiText("route.middle.d") + u'\n' +
                                        QStringLiteral("$BBBBBBBB  ·  198.51.100.21  ·  IT\n")));
    // Both legs share middle2 as well, so its leg line also appears exactly twice.
    QCOMPARE(rows[2].subtitle.count(leg.arg(QStringLiteral("middle2  ·  198.51.100.22  ·  AT"))), 2);
    // The note joins three parts with single spaces: the stream pick naming the host without its
    // port, the conflux count of 3 (the main path plus two legs), and the circuit time as HH:mm.
    QCOMPARE(panel->note(), uiText("route.pick.stream").arg(QStringLiteral("site.test")) + u' ' +
                                uiText("route.conflux").arg(3) + u' ' +
                                uiText("route.note.ctl").arg(c.time.toString(QStringLiteral("HH:mm"))));
}

// The callbacks must fire in click order. New route keeps the panel open, while the check button
// and the danger button, which turns Onionize off, both close it.
void TstOnionRoutePanel::buttons() {
    OnionRoutePanel* panel = makePanel(true);
    QStringList actions;
    panel->turnOffAction = [&actions] {
        actions << QStringLiteral("off");
    };
    panel->openCheckAction = [&actions] {
        actions << QStringLiteral("check");
    };
    panel->newRouteAction = [&actions] {
        actions << QStringLiteral("new route");
    };
    panel->setExitInfo(exitInfo(true, true, "198.51.100.11"));
    panel->setCircuit(circuit());
    panel->popup(m_button);
    auto* newRoute = panel->findChild<QPushButton*>(QStringLiteral("newRouteBtn"));
    QVERIFY(newRoute->isEnabled());
    newRoute->click();
    QVERIFY(panel->isVisible());
    panel->setReading();
    // setReading disables new route until setCircuit brings a result.
    QVERIFY(!newRoute->isEnabled());
    panel->setCircuit(circuit());
    panel->findChild<QPushButton*>(QStringLiteral("checkBtn"))->click();
    QVERIFY(!panel->isVisible());
    panel->popup(m_button);
    panel->findChild<QPushButton*>(QStringLiteral("dangerBtn"))->click();
    QVERIFY(!panel->isVisible());
    // hiddenAt becomes positive once the panel has been hidden.
    QVERIFY(panel->hiddenAt() > 0);
    QCOMPARE(actions, (QStringList{QStringLiteral("new route"), QStringLiteral("check"), QStringLiteral("off")}));
}

void TstOnionRoutePanel::staysOnScreen_data() {
    QTest::addColumn<bool>("leftEdge");
    QTest::newRow("button at the left edge") << true;
    QTest::newRow("button at the right edge") << false;
}

// Puts the window flush against the screen's left or right edge, with the button at that same
// edge. The panel must open 6 pixels below the button's bottom and keep 8 pixels clear of both
// screen edges.
void TstOnionRoutePanel::staysOnScreen() {
    QFETCH(bool, leftEdge);
    const QRect area = m_window->screen()->availableGeometry();
    // right() is inclusive, hence the + 1. For an area 1920 wide starting at 0, right() is 1919,
    // so the window starts at 1920 − 640 = 1280.
    m_window->move(leftEdge ? area.left() : area.right() + 1 - m_window->width(), area.top() + 50);
    m_button->move(leftEdge ? 0 : m_window->width() - m_button->width(), 10);
    OnionRoutePanel* panel = makePanel(false);
    panel->popup(m_button);
    const QPoint buttonCorner = m_button->mapToGlobal(QPoint(m_button->width(), m_button->height()));
    QCOMPARE(panel->y(), buttonCorner.y() + 6);
    QVERIFY(panel->x() >= area.left() + 8);
    QVERIFY(panel->x() + panel->width() <= area.right() + 1 - 8);
    // At the right edge, the panel's right side lines up with the button's right side, unless that
    // would cross the 8-pixel margin, in which case it stops at the margin.
    if (!leftEdge)
        QCOMPARE(panel->x() + panel->width(), std::min(buttonCorner.x(), area.right() + 1 - 8));
}

// The panel is a widget, so this test needs a full GUI application, unlike the GUI-less text test.
QTEST_MAIN(TstOnionRoutePanel)
#include "tst_onion_route_panel.moc"
