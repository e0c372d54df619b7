// The default-browser setting through the real xdg-settings, in a throw-away home where no desktop session runs:
// there it keeps the choice in the user's mimeapps.list, where another browser is the default at first. Once from the
// command line (--make-default of the built program), once through the object the settings page uses, and the failures
// it reports.

#include "desktop/default_browser.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

QString buildDir() {
    return QString::fromLocal8Bit(qgetenv("RUVO_BUILD_DIR"));
}

QString applicationsDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
}

QString mimeAppsList() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
}

// The shipped desktop entry, naming the program of this build.
bool placeDesktopEntry() {
    QFile in(QString::fromLocal8Bit(qgetenv("RUVO_SOURCE_DIR")) + QStringLiteral("/packaging/ruvo-browser.desktop.in"));
    if (!in.open(QIODevice::ReadOnly) || !QDir().mkpath(applicationsDir()))
        return false;
    const QByteArray program = QFile::encodeName(buildDir() + QStringLiteral("/ruvo-browser"));
    QFile out(applicationsDir() + QStringLiteral("/ruvo-browser.desktop"));
    return out.open(QIODevice::WriteOnly) &&
           out.write(in.readAll().replace("@EXEC@", program).replace("@TRYEXEC@", program)) > 0;
}

// Another browser that is the default at the start of each test.
bool placeOtherBrowser() {
    QFile entry(applicationsDir() + QStringLiteral("/other-browser.desktop"));
    QFile list(mimeAppsList());
    return entry.open(QIODevice::WriteOnly) &&
           entry.write("[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %U\n"
                       "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n") > 0 &&
           QDir().mkpath(QFileInfo(list).path()) && list.open(QIODevice::WriteOnly) &&
           list.write("[Default Applications]\ntext/html=other-browser.desktop\n"
                      "x-scheme-handler/http=other-browser.desktop\nx-scheme-handler/https=other-browser.desktop\n") >
               0;
}

} // namespace

class TestDefaultBrowser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void fromCommandLine();
    void fromSettingsPage();
    void failures_data();
    void failures();
};

void TestDefaultBrowser::initTestCase() {
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdg-settings")).isEmpty(),
             "xdg-settings is missing (scripts/deps.sh installs xdg-utils)");
    // xdg-settings must not recognise a desktop session (it would change that session's real setting) and must
    // not find a BROWSER override, which it refuses to change.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                             "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "BROWSER"})
        qunsetenv(name);
}

void TestDefaultBrowser::init() {
    QVERIFY(placeDesktopEntry());
    QVERIFY(placeOtherBrowser());
}

void TestDefaultBrowser::fromCommandLine() {
    QString error;
    QCOMPARE(DefaultBrowser::checkNow(&error), DefaultBrowser::State::NotDefault);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QFile entry(applicationsDir() + QStringLiteral("/ruvo-browser.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray installedEntry = entry.readAll();
    entry.close();

    QProcess browser;
    browser.start(buildDir() + QStringLiteral("/ruvo-browser"), {QStringLiteral("--make-default")});
    QVERIFY(browser.waitForFinished(60000));
    QVERIFY2(browser.exitCode() == 0, browser.readAllStandardError().constData());
    QCOMPARE(browser.readAllStandardOutput(), QByteArray("Ruvo Browser is now the default web browser.\n"));

    QCOMPARE(DefaultBrowser::checkNow(), DefaultBrowser::State::Default);
    QFile list(mimeAppsList());
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QByteArray content = list.readAll();
    for (const char* type : {"x-scheme-handler/http=", "x-scheme-handler/https=", "text/html="})
        QVERIFY2(content.contains(QByteArray(type) + "ruvo-browser.desktop"), content.constData());
    // xdg-settings rewrites a user's desktop entry that lacks a type it hands the default browser; the installed
    // one must stay as installed, or uninstalling would keep it.
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QCOMPARE(entry.readAll(), installedEntry);
}

void TestDefaultBrowser::fromSettingsPage() {
    DefaultBrowser browser;
    QSignalSpy state(&browser, &DefaultBrowser::stateChanged);
    QSignalSpy made(&browser, &DefaultBrowser::makeDefaultFinished);
    browser.refresh();
    QVERIFY(browser.isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(state.count(), 1, 30000);
    QCOMPARE(browser.state(), DefaultBrowser::State::NotDefault);

    browser.makeDefault();
    QTRY_COMPARE_WITH_TIMEOUT(made.count(), 1, 30000);
    QVERIFY2(made.at(0).at(0).toBool(), qPrintable(browser.lastError()));
    QCOMPARE(state.count(), 2);
    QCOMPARE(browser.state(), DefaultBrowser::State::Default);
    QVERIFY(browser.lastError().isEmpty());
    QVERIFY(!browser.isBusy());
}

void TestDefaultBrowser::failures_data() {
    QTest::addColumn<bool>("withEntry");
    QTest::addColumn<bool>("withTool");
    QTest::addColumn<QString>("error");

    QTest::newRow("desktop entry not installed")
        << false << true << "desktop entry ruvo-browser.desktop is not installed";
    QTest::newRow("xdg-settings missing") << true << false << "xdg-settings is not installed (package xdg-utils)";
}

void TestDefaultBrowser::failures() {
    QFETCH(bool, withEntry);
    QFETCH(bool, withTool);
    QFETCH(QString, error);
    if (!withEntry)
        QVERIFY(QFile::remove(applicationsDir() + QStringLiteral("/ruvo-browser.desktop")));
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    if (!withTool)
        qputenv("PATH", QFile::encodeName(empty.path()));

    DefaultBrowser browser;
    QSignalSpy made(&browser, &DefaultBrowser::makeDefaultFinished);
    browser.makeDefault();
    QTRY_COMPARE_WITH_TIMEOUT(made.count(), 1, 30000);
    qputenv("PATH", path);
    QCOMPARE(made.at(0).at(0).toBool(), false);
    QVERIFY2(browser.lastError().contains(error), qPrintable(browser.lastError()));
    QVERIFY(browser.state() != DefaultBrowser::State::Default);
    QFile list(mimeAppsList());
    QVERIFY(list.open(QIODevice::ReadOnly));
    QVERIFY(!list.readAll().contains("ruvo-browser"));
}

QTEST_GUILESS_MAIN(TestDefaultBrowser)
#include "tst_default_browser.moc"
