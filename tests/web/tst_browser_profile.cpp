// BrowserProfile on a real engine profile: where it stores data, which identity it presents, and how settings
// reach the engine and the request filter.

#include "app/run_mode.h"
#include "platform/data_locations.h"
#include "storage/settings.h"
#include "web/browser_profile.h"
#include "web/url_interceptor.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtTest>

class TestBrowserProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void storageMode_data();
    void storageMode();
    void diskBackedFolders();
    void offTheRecordScratchGoesWithTheProfile();
    void userAgent();
    void lowRamMode();
    void persistentCookies_data();
    void persistentCookies();
    void userListsReachTheFilter();
    void ruvoSchemeIsRefused();
};

// Runs this test program again as the child that `variable` names, and waits for it to end.
void runChild(QProcess& child, const char* variable) {
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
}

void TestBrowserProfile::initTestCase() {
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
}

void TestBrowserProfile::storageMode_data() {
    QTest::addColumn<bool>("ephemeral");
    QTest::addColumn<bool>("persistent");
    QTest::addColumn<bool>("diskBacked");

    QTest::newRow("normal window, nothing kept") << false << false << false;
    QTest::newRow("normal window keeping logins") << false << true << true;
    QTest::newRow("private window ignores persistent") << true << true << false;
    QTest::newRow("private window") << true << false << false;
}

void TestBrowserProfile::storageMode() {
    QFETCH(bool, ephemeral);
    QFETCH(bool, persistent);
    QFETCH(bool, diskBacked);
    BrowserProfile profile(ephemeral, persistent);
    QCOMPARE(profile.isDiskBacked(), diskBacked);
    QCOMPARE(profile.webProfile()->isOffTheRecord(), !diskBacked);
    QCOMPARE(profile.supportsExtensions(), diskBacked);
    QCOMPARE(profile.webProfile()->httpCacheType(), QWebEngineProfile::MemoryHttpCache);
    QCOMPARE(profile.webProfile()->urlSchemeHandler("ruvo") != nullptr, true);
}

void TestBrowserProfile::diskBackedFolders() {
    // Left by an earlier session that ended without closing: page addresses, a file readable by everyone.
    const QString folder = dataRoot() + QStringLiteral("/profile");
    QVERIFY(QDir().mkpath(folder));
    QFile favicons(folder + QStringLiteral("/Favicons"));
    QVERIFY(favicons.open(QIODevice::WriteOnly));
    favicons.write("https://visited.example/private/page");
    favicons.close();
    QFile visited(folder + QStringLiteral("/Visited Links"));
    QVERIFY(visited.open(QIODevice::WriteOnly));
    visited.close();
    QVERIFY(visited.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));

    // The favicons go before a process's first disk-backed profile opens them and when the process ends; in
    // between the engine may have them open, so that is checked in a program of its own (this one, started again).
    QProcess child;
    runChild(child, "RUVO_TEST_FAVICON_CHILD");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(favicons.fileName()));

    BrowserProfile profile(false, true);
    QCOMPARE(visited.permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(profile.webProfile()->persistentStoragePath(), folder);
    QCOMPARE(profile.webProfile()->cachePath(), runtimeFolder() + QStringLiteral("/cache"));
    QCOMPARE(profile.webProfile()->storageName(), QStringLiteral("ruvo"));
    QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(dataRoot()).permissions() & 0x0077, QFileDevice::Permissions());
}

// An off-the-record profile still has the engine write a GPU cache into its storage folder: that folder is the
// profile's own, in the session's runtime folder, and goes with the profile. On a busy machine the engine may still
// write there after the profile is gone, and only the end of the process removes that; so the check runs in a
// program of its own (this one, started again), and looks once that program has ended.
void TestBrowserProfile::offTheRecordScratchGoesWithTheProfile() {
    QProcess child;
    runChild(child, "RUVO_TEST_SCRATCH_CHILD");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(child.exitCode(), 0);
    const QString scratch = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().section(u'\n', -1);
    QVERIFY2(scratch.startsWith(runtimeFolder() + QStringLiteral("/ruvo-engine-")), qPrintable(scratch));
    QVERIFY2(!QFileInfo::exists(scratch), qPrintable(scratch));
}

namespace {

// The child of offTheRecordScratchGoesWithTheProfile: a private profile that shows a page, then ends. It prints the
// profile's folder, and fails when that folder was not there while the profile lived.
int scratchChild() {
    BrowserProfile profile(true, false);
    const QString scratch = profile.webProfile()->persistentStoragePath();
    if (!QFileInfo(scratch).isDir() || !profile.webProfile()->isOffTheRecord())
        return 1;
    {
        QWebEnginePage page(profile.webProfile());
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.setHtml(QStringLiteral("<title>scratch</title>"));
        if (!finished.wait(30000))
            return 2;
    }
    QTextStream(stdout) << scratch << Qt::endl;
    return 0;
}

// The child of diskBackedFolders: the process's first disk-backed profile finds no favicons of an earlier session;
// what its engine writes there (a stand-in database here) is gone once the process has ended.
int faviconChild() {
    const QString favicons = dataRoot() + QStringLiteral("/profile/Favicons");
    {
        BrowserProfile profile(false, true);
        QFile file(favicons);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("visited.example"))
            return 1;
        file.close();
        if (!file.open(QIODevice::WriteOnly) || file.write("https://while.running/page") <= 0)
            return 2;
    }
    return 0;
}

} // namespace

void TestBrowserProfile::userAgent() {
    BrowserProfile normal(false, false);
    const QString agent = normal.webProfile()->httpUserAgent();
    QVERIFY2(!agent.contains(QLatin1String("QtWebEngine")), qPrintable(agent));
    QVERIFY(agent.contains(QLatin1String("Chrome/")));
    QVERIFY(!agent.contains(QLatin1String("  ")));

    BrowserProfile anon(true, false);
    QCOMPARE(anon.webProfile()->httpUserAgent(), QString::fromLatin1(kUniformUserAgent));
    QCOMPARE(anon.webProfile()->httpAcceptLanguage(), QStringLiteral("en-US,en;q=0.9"));
    QCOMPARE(withoutEngineVersionToken(QStringLiteral("A QtWebEngine/6.4.2 Chrome/102 QtWebEngine/x")),
             QStringLiteral("A Chrome/102"));
}

void TestBrowserProfile::lowRamMode() {
    BrowserProfile profile;
    Settings settings;
    settings.lowRamMode = true;
    profile.applySettings(settings);
    QCOMPARE(profile.webProfile()->httpCacheMaximumSize(), 8388608);
    QVERIFY(!profile.webProfile()->settings()->testAttribute(QWebEngineSettings::TouchIconsEnabled));
    settings.lowRamMode = false;
    settings.blockPopups = false;
    profile.applySettings(settings);
    QCOMPARE(profile.webProfile()->httpCacheMaximumSize(), 0);
    QVERIFY(profile.webProfile()->settings()->testAttribute(QWebEngineSettings::TouchIconsEnabled));
    QVERIFY(profile.webProfile()->settings()->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
    QVERIFY(profile.webProfile()->settings()->testAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly));
    QVERIFY(!profile.webProfile()->settings()->testAttribute(QWebEngineSettings::PlaybackRequiresUserGesture));
}

void TestBrowserProfile::persistentCookies_data() {
    QTest::addColumn<bool>("persistent");
    QTest::addColumn<bool>("keepLogins");
    QTest::addColumn<bool>("clearCookies");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("disk, keep logins, no clearing") << true << true << false << true;
    QTest::newRow("disk, keep logins, cleared on exit") << true << true << true << false;
    QTest::newRow("disk for extensions only") << true << false << false << false;
    QTest::newRow("memory profile") << false << true << false << false;
}

void TestBrowserProfile::persistentCookies() {
    QFETCH(bool, persistent);
    QFETCH(bool, keepLogins);
    QFETCH(bool, clearCookies);
    QFETCH(bool, allowed);
    BrowserProfile profile(false, persistent);
    Settings settings;
    settings.keepLogins = keepLogins;
    settings.clearCookiesOnExit = clearCookies;
    profile.applySettings(settings);
    QCOMPARE(profile.webProfile()->persistentCookiesPolicy() == QWebEngineProfile::AllowPersistentCookies, allowed);
}

void TestBrowserProfile::userListsReachTheFilter() {
    BrowserProfile profile;
    QCOMPARE(profile.webProfile()->findChild<UrlInterceptor*>(), profile.interceptor());
    Settings settings;
    settings.ruvoFilter = false;
    settings.filterExtra = QStringLiteral("  Ads.Example.COM \n\n# comment\n   # indented comment\nt.example\n");
    settings.filterAllow = QStringLiteral("Good.Example");
    profile.applySettings(settings);
    QVERIFY(!profile.filterEnabled());
    QCOMPARE(profile.interceptor()->userBlockHosts().size(), size_t(2));
    QVERIFY(profile.interceptor()->userBlockHosts().contains("ads.example.com"));
    QVERIFY(profile.interceptor()->userBlockHosts().contains("t.example"));
    QVERIFY(profile.interceptor()->userAllowHosts().contains("good.example"));
    QVERIFY(!profile.interceptor()->ublockRules());
}

void TestBrowserProfile::ruvoSchemeIsRefused() {
    // The scheme is registered in main before the application exists; here a refused request ends in an error
    // page, never in content.
    BrowserProfile profile;
    QWebEnginePage page(profile.webProfile());
    QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
    page.setUrl(QUrl(QStringLiteral("ruvo://search?q=x")));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(finished.first().first().toBool(), false);
}

int main(int argc, char* argv[]) {
    registerRuvoScheme();
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("RUVO_TEST_SCRATCH_CHILD") || qEnvironmentVariableIsSet("RUVO_TEST_FAVICON_CHILD")) {
        QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
        QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
        return qEnvironmentVariableIsSet("RUVO_TEST_SCRATCH_CHILD") ? scratchChild() : faviconChild();
    }
    TestBrowserProfile test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_browser_profile.moc"
