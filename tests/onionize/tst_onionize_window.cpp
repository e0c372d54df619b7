// Onionize from the window, on real windows and engine pages: opening an Onionize window from every trigger (checks
// first, a dialog naming the cause when they fail, then the own executable detached with "--anon" "--tor"), turning
// an Onionize window off, and the fail-closed line's restart. The executable the window starts is a stand-in
// script that records how it was started; Tor is real and runs inside the private network namespace.

#include "app/run_mode.h"
#include "i18n/ui_text.h"
#include "onionize/port_owner.h"
#include "onionize/tor_bundle.h"
#include "onionize/tor_session.h"
#include "onionize_test_util.h"
#include "onionize_window_util.h"
#include "storage/settings.h"
#include "tests/seams/test_seams.h"
#include "window/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>

#include <csignal>

using namespace onionize_test;

namespace {

// Saved as the custom search template in initTestCase; opens() expects this exact text back as the
// child's RUVO_SEARCH.
const QString kTemplate = QStringLiteral("http://search.test:9/find?q=%s");

// Waits until the new-tab page has its title and has finished loading, so the .onion element
// exists when the script clicks it; runJavaScript does not wait for the click.
void clickSwitch(QWebEngineView* view) {
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("New Tab"), kLoadTimeout);
    QVERIFY(documentComplete(view));
    view->page()->runJavaScript(QStringLiteral("document.querySelector('.onion').click();"));
}

} // namespace

class TstOnionizeWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Saves a custom search engine so that opens() can check the search setting is handed on to
    // the started child.
    void initTestCase() {
        REQUIRE_PRIVATE_NETWORK();
        REQUIRE_BUILT_BUNDLE();
        setUiLanguage(QStringLiteral("en"));
        Settings settings = Settings::defaults();
        SettingsStore store;
        store.load(settings);
        settings.searchEngine = QStringLiteral("custom");
        settings.searchTemplate = kTemplate;
        store.save(settings);
        // The stand-in for the own executable writes its arguments and the two variables it was given.
        m_record = m_folder.filePath(QStringLiteral("started"));
        // The record is written to a .tmp file and then moved into place, so the polling in
        // opens() never reads a half-written record.
        const QString script = m_folder.filePath(QStringLiteral("ruvo-browser"));
        QVERIFY(writeFile(script,
                          "#!/bin/sh\n{ printf '%s\\n' \"$@\"; printf '%s\\n' \"$RUVO_TOR_DIR\" \"$RUVO_SEARCH\"; } "
                          "> '" +
                              QFile::encodeName(m_record) + ".tmp' && mv '" + QFile::encodeName(m_record) + ".tmp' '" +
                              QFile::encodeName(m_record) + "'\n"));
        QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner));
        // The window launches this script, at this path, instead of the real executable.
        setTestSeam("onionize.program", script);
        m_bundle = m_folder.filePath(QStringLiteral("bundle"));
        QVERIFY(copyBundle(m_bundle));
    }
    // With the record removed, a record found later can only come from the current row.
    void init() {
        QFile::remove(m_record);
        // Named the long way round: the Onionize window must get the canonical folder the check found.
        qputenv("RUVO_TOR_DIR", (m_bundle + QStringLiteral("/../bundle")).toLocal8Bit());
    }
    void cleanup() { qunsetenv("RUVO_TOR_DIR"); }

    void opens_data() {
        QTest::addColumn<bool>("anon");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("torRunning");
        QTest::newRow("onion button") << false << "button" << false;
        QTest::newRow("Ctrl+Shift+N") << false << "keys" << false;
        QTest::newRow("new-tab switch") << false << "switch" << false;
        QTest::newRow("switch of a private window without Tor") << true << "switch" << false;
        // A verified Tor already on the port must not stop the window from opening an Onionize
        // one.
        QTest::newRow("verified Tor of another Onionize window on the port") << false << "button" << true;
    }
    void opens() {
        QFETCH(bool, anon);
        QFETCH(QString, trigger);
        QFETCH(bool, torRunning);
        // A Tor is started only for the torRunning row, and its refusal text is printed if it
        // cannot start.
        TorSession other;
        if (torRunning) {
            QString refusal;
            QVERIFY2(other.start(refusal), qPrintable(refusal));
        }
        BoxAnswer boxes;
        // Built with false as second argument, like every window in this file that is expected to
        // start an Onionize one.
        MainWindow window(anon, false);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* onion = window.findChild<QAbstractButton*>(QStringLiteral("onionBtn"));
        if (trigger == QLatin1String("button"))
            onion->click();
        else if (trigger == QLatin1String("keys"))
            QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Shift+N")));
        else
            clickSwitch(viewAt(window, 0));

        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_record), kLoadTimeout);
        QFile record(m_record);
        QVERIFY(record.open(QIODevice::ReadOnly));
        // The script prints its arguments, then RUVO_TOR_DIR and RUVO_SEARCH, each with a newline.
        // The final empty entry makes join end in that last newline. The folder is the canonical
        // one, not the "/../bundle" form set in init().
        const QStringList expected{QStringLiteral("--anon"), QStringLiteral("--tor"),
                                   QFileInfo(m_bundle).canonicalFilePath(), kTemplate, QString()};
        QCOMPARE(QString::fromLocal8Bit(record.readAll()), expected.join(u'\n'));
        // Opening neither shows a dialog nor closes or toggles the window that asked.
        QVERIFY(boxes.boxes().isEmpty());
        QVERIFY(window.isVisible());
        QVERIFY(!onion->isChecked());
    }

    void refuses_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("another program holds the port") << "port";
        QTest::newRow("the bundle fails its check") << "bundle";
    }
    void refuses() {
        QFETCH(QString, fault);
        ChildListener listener;
        // An empty folder fails the bundle check, which gives the "bundle" row its refusal.
        QTemporaryDir empty;
        QString text;
        QString detail;
        if (fault == QLatin1String("port")) {
            QVERIFY(listener.start(QStringLiteral("127.0.0.1")));
            text = uiText("integrity.port");
            detail = QStringLiteral("127.0.0.1:9250 is held by %1 (pid %2), not the verified bundled Tor")
                         .arg(QFileInfo(probeProgram()).canonicalFilePath())
                         .arg(listener.process->processId());
        } else {
            qputenv("RUVO_TOR_DIR", empty.path().toLocal8Bit());
            text = uiText("integrity.body.fetch");
            // The expected detail is integrityReport run on a fresh check of the same empty
            // folder.
            detail = integrityReport(verifyTorBundle());
        }
        BoxAnswer boxes;
        MainWindow window(false, false);
        window.show();
        auto* onion = window.findChild<QAbstractButton*>(QStringLiteral("onionBtn"));
        onion->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes().size(), 1, kLoadTimeout);
        // Exactly one box, with title, body and detail in that order.
        QCOMPARE(boxes.boxes().first(), (QStringList{uiText("integrity.title"), text, detail}));
        QVERIFY(!text.contains(QLatin1String("install.sh")));
        QVERIFY(!onion->isChecked());
        QCOMPARE(onion->text(), uiText("onionize"));
        // A short wait gives a child that started anyway time to write its record.
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(m_record));
    }

    void turningOff_data() {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("closes");
        // With one tab the window closes without asking, so Cancel is never used; with two tabs
        // the answer to the one question decides.
        QTest::newRow("one tab: closes at once") << 1 << QMessageBox::Cancel << 0 << true;
        QTest::newRow("two tabs, Cancel: stays") << 2 << QMessageBox::Cancel << 1 << false;
        QTest::newRow("two tabs, Yes: closes") << 2 << QMessageBox::Yes << 1 << true;
    }
    void turningOff() {
        QFETCH(int, tabs);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(int, questions);
        QFETCH(bool, closes);
        BoxAnswer boxes(answer);
        // An Onionize window: here Ctrl+Shift+N turns Onionize off instead of opening a new
        // window.
        MainWindow window(true, true);
        for (int i = 1; i < tabs; ++i)
            window.newTab();
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Shift+N")));
        if (closes)
            QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kLoadTimeout);
        QTest::qWait(200); // the close waits one event-loop turn
        QCOMPARE(window.isVisible(), !closes);
        QCOMPARE(boxes.boxes().size(), questions);
        if (questions)
            QCOMPARE(boxes.boxes().first().mid(0, 2),
                     (QStringList{uiText("onion.off.title"), uiText("onion.off.body")}));
        // Turning off starts no new process.
        QVERIFY(!QFileInfo::exists(m_record));
    }

    // The red line's "Restart Tor" runs the whole verified start again; when it cannot, the box names the cause and
    // the window keeps sending nothing.
    void failLineRestart_data() {
        QTest::addColumn<bool>("portTaken");
        QTest::newRow("Tor starts again") << false;
        QTest::newRow("another program took the port") << true;
    }
    void failLineRestart() {
        QFETCH(bool, portTaken);
        TorSession session;
        QString refusal;
        // A real Tor that the window watches; killing it below shows the red line.
        QVERIFY2(session.start(refusal), qPrintable(refusal));
        const qint64 firstTor = session.torPid();
        BoxAnswer boxes;
        MainWindow window(true, true);
        window.watchTor(&session);
        window.show();
        auto* line = window.findChild<QWidget*>(QStringLiteral("torFailLine"));
        QVERIFY(line->isHidden());

        QCOMPARE(::kill(pid_t(firstTor), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(line->isVisible(), kLoadTimeout);
        // The port is taken only after the line is visible, i.e. between Tor's death and the
        // restart.
        ChildListener listener;
        if (portTaken)
            QVERIFY(listener.start(QStringLiteral("127.0.0.1")));
        auto* restart = line->findChild<QPushButton*>(QStringLiteral("torRestartBtn"));
        QCOMPARE(restart->text(), uiText("torfail.restart"));
        restart->click();
        if (portTaken) {
            QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes().size(), 1, kLoadTimeout);
            QCOMPARE(boxes.boxes().first().mid(0, 2),
                     (QStringList{uiText("integrity.title"), uiText("integrity.port")}));
            QVERIFY(line->isVisible());
        } else {
            // Checked without waiting: the restart has already ended by the time click() returns.
            QVERIFY(line->isHidden());
            QVERIFY(session.torPid() != firstTor);
            // The restarted Tor has a new pid and holds 9250 itself.
            QCOMPARE(listenerPid(TorSocksPort), session.torPid());
            QVERIFY(boxes.boxes().isEmpty());
        }
        // "Close window" closes it either way.
        line->findChild<QPushButton*>(QStringLiteral("dangerBtn"))->click();
        QTRY_VERIFY(!window.isVisible());
    }

private:
    // Lives for the whole test case and holds the executable script, its record and the bundle
    // copy.
    QTemporaryDir m_folder;
    QString m_record;
    QString m_bundle;
};

// Unlike the attack test's main, this one sets no proxy flags for the engine pages.
int main(int argc, char* argv[]) {
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    registerRuvoScheme();
    QApplication app(argc, argv);
    TstOnionizeWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_onionize_window.moc"
