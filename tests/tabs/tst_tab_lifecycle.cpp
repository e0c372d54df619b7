// Background tabs in low-RAM mode: the sweep's rules as a table, then real engine pages from a local server that
// are frozen or discarded in the background and come back with their address when selected or when the mode goes
// off.

#include "tab_test_support.h"
#include "tabs/tab_features.h"
#include "tabs/tab_lifecycle.h"

#include <QApplication>
#include <QtTest>

#include <optional>

namespace {

// Each step of a page (marked, frozen, discarded) waits for the engine's recommendation to follow.
constexpr int kSweepTimeout = 40000;

using State = QWebEnginePage::LifecycleState;

} // namespace

Q_DECLARE_METATYPE(std::optional<QWebEnginePage::LifecycleState>)

class TestTabLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void sweepTarget_data();
    void sweepTarget();
    void delays_data();
    void delays();
    void backgroundTabComesBack_data();
    void backgroundTabComesBack();

private:
    LocalServer m_server;
};

void TestTabLifecycle::initTestCase() {
    QVERIFY(m_server.listen());
}

void TestTabLifecycle::init() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted|script did not finish")));
    setUiLanguage(QStringLiteral("en"));
}

void TestTabLifecycle::cleanup() {
    qunsetenv("RUVO_FREEZE_MS");
    qunsetenv("RUVO_DISCARD_MS");
}

void TestTabLifecycle::sweepTarget_data() {
    QTest::addColumn<qint64>("hidden");
    QTest::addColumn<State>("state");
    QTest::addColumn<State>("recommended");
    QTest::addColumn<std::optional<State>>("target");
    const std::optional<State> leave;
    // With the default delays of 20 s to freeze and 60 s to discard.
    QTest::newRow("just hidden") << qint64(0) << State::Active << State::Frozen << leave;
    QTest::newRow("not yet due") << qint64(19999) << State::Active << State::Discarded << leave;
    QTest::newRow("due for freezing") << qint64(20000) << State::Active << State::Frozen
                                      << std::optional(State::Frozen);
    QTest::newRow("due for freezing, engine would discard")
        << qint64(30000) << State::Active << State::Discarded << std::optional(State::Frozen);
    QTest::newRow("engine keeps it active") << qint64(600000) << State::Active << State::Active << leave;
    QTest::newRow("engine allows freezing only")
        << qint64(600000) << State::Active << State::Frozen << std::optional(State::Frozen);
    QTest::newRow("frozen, engine allows no more") << qint64(600000) << State::Frozen << State::Frozen << leave;
    QTest::newRow("frozen, not yet due for discarding") << qint64(59999) << State::Frozen << State::Discarded << leave;
    QTest::newRow("frozen, due for discarding")
        << qint64(60000) << State::Frozen << State::Discarded << std::optional(State::Discarded);
    QTest::newRow("active and due for discarding goes there directly")
        << qint64(60000) << State::Active << State::Discarded << std::optional(State::Discarded);
    QTest::newRow("already discarded") << qint64(600000) << State::Discarded << State::Discarded << leave;
}

void TestTabLifecycle::sweepTarget() {
    QFETCH(qint64, hidden);
    QFETCH(State, state);
    QFETCH(State, recommended);
    QFETCH(std::optional<State>, target);
    QCOMPARE(TabSweep::target(hidden, state, recommended, TabSweep::kDefaultFreezeMs, TabSweep::kDefaultDiscardMs),
             target);
}

void TestTabLifecycle::delays_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("freezeMs");
    QTest::newRow("unset") << QByteArray() << qint64(20000);
    QTest::newRow("a positive integer") << QByteArray("2000") << qint64(2000);
    QTest::newRow("a day") << QByteArray("86400000") << qint64(86400000);
    QTest::newRow("zero") << QByteArray("0") << qint64(20000);
    QTest::newRow("negative") << QByteArray("-5") << qint64(20000);
    QTest::newRow("text") << QByteArray("soon") << qint64(20000);
    QTest::newRow("number with a unit") << QByteArray("2000ms") << qint64(20000);
    QTest::newRow("fraction") << QByteArray("2.5") << qint64(20000);
    QTest::newRow("hexadecimal") << QByteArray("0x10") << qint64(20000);
}

void TestTabLifecycle::delays() {
    QFETCH(QByteArray, value);
    QFETCH(qint64, freezeMs);
    if (value.isNull())
        qunsetenv("RUVO_FREEZE_MS");
    else
        qputenv("RUVO_FREEZE_MS", value);
    QCOMPARE(TabSweep::freezeDelayMs(), freezeMs);
    // The discard delay reads its own variable with its own default.
    QCOMPARE(TabSweep::discardDelayMs(), qint64(60000));
}

void TestTabLifecycle::backgroundTabComesBack_data() {
    QTest::addColumn<QByteArray>("freezeMs");
    QTest::addColumn<QByteArray>("discardMs");
    QTest::addColumn<bool>("byTimer");
    QTest::addColumn<State>("asleep");
    QTest::addColumn<bool>("bySwitchingOff");
    const QByteArray now("1"), never("100000000");
    QTest::newRow("frozen, selected") << now << never << false << State::Frozen << false;
    QTest::newRow("discarded, selected") << now << now << false << State::Discarded << false;
    QTest::newRow("frozen, low-RAM mode off") << now << never << false << State::Frozen << true;
    QTest::newRow("discarded, low-RAM mode off") << now << now << false << State::Discarded << true;
    // The window's own five-second sweep, with delays short enough to see a tab frozen and then discarded.
    QTest::newRow("discarded by the timer, selected")
        << QByteArray("2000") << QByteArray("4000") << true << State::Discarded << false;
}

void TestTabLifecycle::backgroundTabComesBack() {
    QFETCH(QByteArray, freezeMs);
    QFETCH(QByteArray, discardMs);
    QFETCH(bool, byTimer);
    QFETCH(State, asleep);
    QFETCH(bool, bySwitchingOff);
    qputenv("RUVO_FREEZE_MS", freezeMs);
    qputenv("RUVO_DISCARD_MS", discardMs);
    changeStoredSettings([](Settings& settings) { settings.lowRamMode = true; });
    MainWindow window(false, false);
    window.show();
    TabLifecycle* lifecycle = window.findChild<TabFeatures*>()->lifecycle();

    static int serial = 0;
    const QString path = QStringLiteral("/page%1").arg(++serial);
    const QUrl url = m_server.url(path);
    QWebEngineView* background = window.newTab();
    background->load(url);
    QTRY_COMPARE_WITH_TIMEOUT(background->title(), path.mid(1), kLoadTimeout);
    QWebEngineView* current = viewAt(window, 0);
    window.tabs()->setCurrentWidget(current);
    // A discarded page starts over when it comes back; a frozen one keeps what its scripts hold.
    evaluate(background, QStringLiteral("window.ruvoMarker = 42;"));

    QList<State> states;
    connect(background->page(), &QWebEnginePage::lifecycleStateChanged, this,
            [&states](State state) { states.append(state); });
    if (byTimer) {
        QTRY_COMPARE_WITH_TIMEOUT(background->page()->lifecycleState(), asleep, kSweepTimeout);
        QCOMPARE(states, QList<State>({State::Frozen, State::Discarded}));
    } else {
        // Each sweep takes one step at most; the engine's recommendation follows the page's state.
        QTRY_VERIFY_WITH_TIMEOUT((lifecycle->sweepBackgroundTabs(), background->page()->lifecycleState() == asleep),
                                 kSweepTimeout);
    }
    QCOMPARE(current->page()->lifecycleState(), State::Active);
    QVERIFY(current->property(TabLifecycle::kHiddenSince).isNull());
    QCOMPARE(background->url(), url);
    if (!byTimer && !bySwitchingOff) {
        // A sleeping tab's history is still whole: a copy of it shows the page, and the original sleeps on.
        window.findChild<TabFeatures*>()->duplicateTab(window.tabs()->indexOf(background));
        QWebEngineView* copy = qobject_cast<QWebEngineView*>(window.tabs()->currentWidget());
        QVERIFY(copy != background);
        // The restored entry brings its title before the load commits its address.
        QTRY_COMPARE_WITH_TIMEOUT(copy->title(), path.mid(1), kLoadTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(copy->url(), url, kLoadTimeout);
        QCOMPARE(background->page()->lifecycleState(), asleep);
    }

    if (bySwitchingOff) {
        lifecycle->apply(false);
        QVERIFY(background->property(TabLifecycle::kHiddenSince).isNull());
        // Frozen tabs wake at once; discarded ones only when they are shown.
        QCOMPARE(background->page()->lifecycleState(), asleep == State::Frozen ? State::Active : asleep);
        lifecycle->sweepBackgroundTabs();
        QCOMPARE(background->page()->lifecycleState(), asleep == State::Frozen ? State::Active : asleep);
        if (asleep == State::Frozen)
            return;
    }

    window.tabs()->setCurrentWidget(background);
    QCOMPARE(background->page()->lifecycleState(), State::Active);
    QVERIFY(background->property(TabLifecycle::kHiddenSince).isNull());
    QTRY_COMPARE_WITH_TIMEOUT(background->title(), path.mid(1), kLoadTimeout);
    QCOMPARE(background->url(), url);
    QCOMPARE(addressBar(window)->text(), url.toString());
    QCOMPARE(window.tabs()->tabText(window.tabs()->currentIndex()), path.mid(1));
    QCOMPARE(evaluate(background, QStringLiteral("window.ruvoMarker")),
             asleep == State::Discarded ? QVariant() : QVariant(42));
}

int main(int argc, char* argv[]) {
    prepareEngineTest();
    QApplication app(argc, argv);
    TestTabLifecycle test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tab_lifecycle.moc"
