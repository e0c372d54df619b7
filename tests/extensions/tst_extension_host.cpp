// Extensions on a real engine profile on disk: the fixture extension installs from a folder, a ZIP and a CRX3
// made here; its content script marks matching pages from a local server in its own world and nothing else; its
// popup and content script reach storage and each other; web pages reach neither its files nor its calls;
// switched off it marks nothing; removed, its folder and data are gone.

#include "app/run_mode.h"
#include "extension_fixture.h"
#include "extensions/package_reader.h"
#include "i18n/ui_text.h"
#include "package_builder.h"
#include "platform/data_locations.h"
#include "storage/settings.h"
#include "web/browser_profile.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Upper bound in milliseconds for every wait in these tests: signal spies, polled comparisons and
// page loads.
constexpr int kWait = 20000;

// Holds the three arguments of extensionInstallFinished, in order; the failure tests expect id to
// be empty whenever error is set.
struct Installed {
    QString id;
    QString name;
    QString error;
};

// Installs through the profile and waits for the outcome.
Installed install(BrowserProfile& profile, const QString& source) {
    // The spy exists before the call, so a signal emitted synchronously inside installExtension is
    // still recorded; the isEmpty check then skips the wait.
    QSignalSpy finished(&profile, &BrowserProfile::extensionInstallFinished);
    profile.installExtension(source);
    // On timeout, the error text is non-empty, so any later comparison against an empty error
    // fails.
    if (finished.isEmpty() && !finished.wait(kWait))
        return {QString(), QString(), QStringLiteral("no answer")};
    // takeFirst consumes only the first emission; its arguments are id, name and error.
    const QList<QVariant> args = finished.takeFirst();
    return {args.at(0).toString(), args.at(1).toString(), args.at(2).toString()};
}

// Starts from the default settings on every call, so the given ids replace any earlier enabled
// list rather than adding to it.
void enable(BrowserProfile& profile, const QStringList& ids, bool extensionsOn = true) {
    Settings settings = Settings::defaults();
    settings.extensionsOn = extensionsOn;
    settings.enabledExtensions = ids;
    profile.applySettings(settings);
}

// Each file becomes a deflated entry, the Entry default, named folder plus key. The folder must
// end in a slash to become a top folder; e.g. "marker/" + "content.js" gives marker/content.js.
QByteArray packageOf(const QHash<QString, QByteArray>& files, const QString& folder = {}) {
    QList<testpkg::Entry> entries;
    for (auto it = files.begin(); it != files.end(); ++it)
        entries << testpkg::Entry{folder + it.key(), it.value()};
    return testpkg::zip(entries);
}

// Unlike fixture::writeFiles, this creates no folders, so the parent must already exist.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Finds the world of the extension's API script by that script's name; 0 means no such script was
// found.
quint32 worldOf(BrowserProfile& profile, const QString& id) {
    const QList<QWebEngineScript> scripts = profile.webProfile()->scripts()->toList();
    for (const QWebEngineScript& script : scripts) {
        if (script.name() == QStringLiteral("ruvo-extension/%1/0/api").arg(id))
            return script.worldId();
    }
    return 0;
}

// Gives an empty string when the attribute is unset, so unmarked pages compare equal to an empty
// QString.
QString markerOf(QWebEnginePage* page) {
    return evaluate(page, QStringLiteral("document.documentElement.dataset.marker || ''")).toString();
}

// Returns only the permission bits, e.g. 0600 for an owner-only file. A failed stat gives 0, so a
// missing path never matches an expected mode.
unsigned modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// A missing file and text that is not a JSON object both give an empty object, so a polled
// comparison simply retries.
QJsonObject storedItems(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// What an XMLHttpRequest from the page's own world gets: "read ..." or "refused".
QString requestFromPage(QWebEnginePage* page, const QString& url, const QString& headers) {
    // The url and the header statements are pasted into the script as text; headers are
    // setRequestHeader calls placed between open and send, or nothing. __r is reset first so a
    // result from an earlier request is not read back.
    evaluate(page, QStringLiteral("window.__r = ''; { const x = new XMLHttpRequest(); x.open('GET', '%1'); %2 "
                                  "x.onload = () => window.__r = 'read ' + x.responseText; "
                                  "x.onerror = () => window.__r = 'refused'; x.send(); }")
                       .arg(url, headers));
    // Polled until the page writes a non-empty result; after kWait the empty string is returned,
    // which matches neither outcome.
    QString result;
    (void)QTest::qWaitFor([&] { return !(result = evaluate(page, QStringLiteral("window.__r")).toString()).isEmpty(); },
                          kWait);
    return result;
}

// Temp folders named like marker*-*. Every source here is named marker..., and the tests require
// that no such folder is left after an install, whether it succeeds or fails.
QStringList stagingFolders() {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("marker*-*")}, QDir::Dirs);
}

} // namespace

// Each slot makes its own BrowserProfile(false, true), the combination that has an extension host.
// All slots share one page server and one set of sources made in initTestCase, and cleanup empties
// the installed state between them.
class TestExtensionHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void installFromFolderZipAndCrx_data();
    void installFromFolderZipAndCrx();
    void contentScriptsPopupAndMessages();
    void allUrlsMeansWebPagesOnly();
    void webPagesReachNothing();
    void disabledMarksNothingRemovedLeavesNothing();
    void installFailures_data();
    void installFailures();
    void unofferedApisStayDisabled();
    void onlyDiskProfilesHaveExtensions();

private:
    fixture::PageServer m_server;
    // Holds the folder, ZIP and CRX copies of the fixture extension for every test.
    QTemporaryDir m_sources;
};

void TestExtensionHost::initTestCase() {
    // Any warning matching this text fails the running test instead of passing unnoticed.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("script did not finish")));
    setUiLanguage(QStringLiteral("en"));
    QVERIFY(m_server.listen());
    QVERIFY(m_sources.isValid());
    // The same files in three forms: a plain folder, a ZIP whose entries sit under one top folder
    // marker/, and a CRX3 whose ZIP holds them at its root, under a name with a blank.
    QVERIFY(fixture::writeFiles(m_sources.filePath(QStringLiteral("marker")), fixture::markerFiles()));
    QVERIFY(writeFile(m_sources.filePath(QStringLiteral("marker.zip")),
                      packageOf(fixture::markerFiles(), QStringLiteral("marker/"))));
    QVERIFY(writeFile(m_sources.filePath(QStringLiteral("marker ext.crx")),
                      testpkg::crx3(packageOf(fixture::markerFiles()))));
}

void TestExtensionHost::cleanup() {
    // Every test starts without installed extensions, whatever the previous one left.
    const QString profile = dataRoot() + QStringLiteral("/profile");
    // removeRecursively returns true for a missing folder, so a test that installed nothing cleans
    // up without error.
    QDir(profile + QStringLiteral("/extensions")).removeRecursively();
    QDir(profile + QStringLiteral("/extension-data")).removeRecursively();
}

void TestExtensionHost::installFromFolderZipAndCrx_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("folder") << "marker";
    QTest::newRow("zip with one top folder") << "marker.zip";
    QTest::newRow("crx3, blank in the name") << "marker ext.crx";
}

void TestExtensionHost::installFromFolderZipAndCrx() {
    QFETCH(QString, source);
    BrowserProfile profile(false, true);
    QVERIFY(profile.extensionHost());
    const Installed installed = install(profile, m_sources.filePath(source));
    QCOMPARE(installed.error, QString());
    QCOMPARE(installed.name, QStringLiteral("Marker"));
    // Install ids are 32 characters long, the same length as the id onlyDiskProfilesHaveExtensions
    // makes up.
    QVERIFY(installed.id.size() == 32);
    // No staging folder may outlive a successful install.
    QVERIFY(stagingFolders().isEmpty());

    const QString folder = profile.extensionInstallPath() + QLatin1Char('/') + installed.id;
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/popup/popup.js")));
    // Files are owner read-write only, and folders owner-only with the search bit.
    QCOMPARE(modeOf(folder + QStringLiteral("/content.js")), 0600u);
    QCOMPARE(modeOf(folder + QStringLiteral("/popup")), 0700u);

    // Installed, not yet running: the settings decide, and here they enable it.
    QCOMPARE(profile.activeExtensions().size(), 0);
    // Enabling is done through settings, and activeExtensions then reflects it without a reload.
    enable(profile, {installed.id});
    const QList<ExtensionInfo> active = profile.activeExtensions();
    QCOMPARE(active.size(), 1);
    // The popup is served under the extension's own scheme, with the install id as host.
    QCOMPARE(active.first().actionPopupUrl,
             QUrl(QStringLiteral("ruvo-extension://%1/popup/popup.html").arg(installed.id)));

    QWebEnginePage page(profile.webProfile());
    QVERIFY(fixture::load(&page, m_server.url(QStringLiteral("site.test"), QStringLiteral("/a"))));
    // Polled, because the marker may be set after the load reports that it finished.
    QTRY_COMPARE_WITH_TIMEOUT(markerOf(&page), QStringLiteral("marked by Marker"), kWait);
}

void TestExtensionHost::contentScriptsPopupAndMessages() {
    BrowserProfile profile(false, true);
    const Installed installed = install(profile, m_sources.filePath(QStringLiteral("marker")));
    QCOMPARE(installed.error, QString());
    enable(profile, {installed.id});
    const quint32 world = worldOf(profile, installed.id);
    // A world of 0 would mean worldOf found no API script for this id.
    QVERIFY(world >= 64);

    QWebEnginePage tab(profile.webProfile());
    QVERIFY(fixture::load(&tab, m_server.url(QStringLiteral("site.test"), QStringLiteral("/page"))));
    QTRY_COMPARE_WITH_TIMEOUT(markerOf(&tab), QStringLiteral("marked by Marker"), kWait);
    // The content.css outline colour shows that the stylesheet was injected as well as the script.
    QCOMPARE(evaluate(&tab, QStringLiteral("getComputedStyle(document.documentElement).outlineColor")).toString(),
             QStringLiteral("rgb(1, 2, 3)"));
    // The functions and the token live in the extension's world only, never in the page's own.
    QCOMPARE(evaluate(&tab, QStringLiteral("typeof (window.chrome && chrome.runtime && chrome.runtime.id) + "
                                           "typeof window.__ruvoExtension"))
                 .toString(),
             QStringLiteral("undefinedundefined"));
    // The third argument runs the script in the extension's world, where chrome.runtime.id is the
    // install id.
    QCOMPARE(evaluate(&tab, QStringLiteral("chrome.runtime.id"), world).toString(), installed.id);

    // Pages it does not match, and the pages it excludes, stay unmarked.
    QWebEnginePage other(profile.webProfile());
    // other.test matches no pattern, /skip/ is excluded, and qrc: is an internal scheme. One page
    // object is reused for all three loads.
    for (const QUrl& url : {m_server.url(QStringLiteral("other.test"), QStringLiteral("/page")),
                            m_server.url(QStringLiteral("site.test"), QStringLiteral("/skip/page")),
                            QUrl(QStringLiteral("qrc:/newtab.html"))}) {
        QVERIFY(fixture::load(&other, url));
        // Checked right after the load, without polling, so an absent marker is only trusted
        // because the positive case above was polled.
        QCOMPARE(markerOf(&other), QString());
    }

    // The popup writes storage and asks the tab's content script for its title.
    QWebEnginePage popup(profile.webProfile());
    // Attached before the popup loads, so the popup's tabs.query finds tab as its active tab.
    profile.extensionHost()->attachPopup(&popup, &tab);
    QVERIFY(fixture::load(&popup, profile.activeExtensions().first().actionPopupUrl));
    // The expected text lists marker before title, unlike the object the content script builds, so
    // the answer reaches the popup with its keys reordered.
    QTRY_COMPARE_WITH_TIMEOUT(
        popup.title(), QStringLiteral("answer:{\"marker\":\"marked by Marker\",\"title\":\"page /page\"}"), kWait);

    // An answer that comes after the listener returned, and a message from the content script to the popup.
    evaluate(&popup, QStringLiteral("chrome.tabs.query({active: true}).then(t => chrome.tabs.sendMessage(t[0].id, "
                                    "{ask: 'later'})).then(a => document.title = a.later)"));
    // The 'later' branch returns true and answers 20 ms afterwards with sender.id, which is the
    // extension id.
    QTRY_COMPARE_WITH_TIMEOUT(popup.title(), installed.id, kWait);
    evaluate(&tab,
             QStringLiteral("chrome.runtime.sendMessage({from: 'content'}, r => document.documentElement.dataset"
                            ".reply = r.pong)"),
             world);
    // The popup's listener answers with sender.url, which for a content script is the tab's URL.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(&tab, QStringLiteral("document.documentElement.dataset.reply || ''")),
                              QVariant(tab.url().toString()), kWait);
    // Nobody listening: the error extensions expect, through runtime.lastError.
    evaluate(&popup, QStringLiteral(
                         "chrome.runtime.sendMessage('x', () => document.title = chrome.runtime.lastError.message)"));
    // The string passed to sendMessage carries no from field, and the content script does not
    // listen to the popup, so nobody answers.
    QTRY_COMPARE_WITH_TIMEOUT(popup.title(),
                              QStringLiteral("Could not establish connection. Receiving end does not exist."), kWait);

    // Storage: both sides, in one owner-only JSON file, and the other side hears of the change.
    const QString storagePath = profile.webProfile()->persistentStoragePath() +
                                QStringLiteral("/extension-data/%1/storage.json").arg(installed.id);
    // The file appears asynchronously, so its existence is polled before its contents are read.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(storagePath), kWait);
    // runs is 1 because only the /page load in this tab ran the content script; the other.test,
    // /skip/ and qrc: loads in the other page did not.
    QTRY_COMPARE_WITH_TIMEOUT(
        storedItems(storagePath),
        QJsonObject({{QStringLiteral("runs"), 1}, {QStringLiteral("fromPopup"), QStringLiteral("yes")}}), kWait);
    QCOMPARE(modeOf(storagePath), 0600u);
    evaluate(&tab,
             QStringLiteral("chrome.storage.onChanged.addListener(c => document.documentElement.dataset.changed = "
                            "c.fromPopup.newValue)"),
             world);
    // The popup writes a new value, and the tab's onChanged listener registered just above
    // receives it.
    evaluate(&popup, QStringLiteral("chrome.storage.local.set({fromPopup: 'again'})"));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(&tab, QStringLiteral("document.documentElement.dataset.changed || ''")),
                              QVariant(QStringLiteral("again")), kWait);
    // A single 6 MiB value, so the set call is rejected and its error message lands in data-quota.
    evaluate(&tab,
             QStringLiteral("chrome.storage.local.set({big: 'x'.repeat(6 * 1024 * 1024)}).catch(e => "
                            "document.documentElement.dataset.quota = e.message)"),
             world);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(&tab, QStringLiteral("document.documentElement.dataset.quota || ''")),
                              QVariant(QStringLiteral("QUOTA_BYTES quota exceeded")), kWait);
}

void TestExtensionHost::allUrlsMeansWebPagesOnly() {
    BrowserProfile profile(false, true);
    QTemporaryDir source;
    // A manifest version 2 extension with <all_urls> on every frame, so the only limit is the kind
    // of page.
    QVERIFY(fixture::writeFiles(
        source.path(),
        {{QStringLiteral("manifest.json"), R"({"manifest_version": 2, "name": "Everywhere", "version": "1",
              "content_scripts": [{"matches": ["<all_urls>"], "js": ["mark.js"], "all_frames": true}]})"},
         {QStringLiteral("mark.js"), "document.documentElement.dataset.marker = 'everywhere';"}}));
    const Installed installed = install(profile, source.path());
    QCOMPARE(installed.error, QString());
    enable(profile, {installed.id});
    QWebEnginePage page(profile.webProfile());
    QVERIFY(fixture::load(&page, m_server.url(QStringLiteral("other.test"), QStringLiteral("/"))));
    // An ordinary http page on any host gets the content script.
    QTRY_COMPARE_WITH_TIMEOUT(markerOf(&page), QStringLiteral("everywhere"), kWait);
    // Internal pages (their commands), data: pages and the extension's own pages never get content scripts.
    for (const QUrl& url : {QUrl(QStringLiteral("qrc:/newtab.html")), QUrl(QStringLiteral("data:text/html,<p>x"))}) {
        // The page object is reused; each load replaces the document, so the earlier mark does not
        // carry over.
        QVERIFY(fixture::load(&page, url));
        QCOMPARE(markerOf(&page), QString());
    }
}

void TestExtensionHost::webPagesReachNothing() {
    BrowserProfile profile(false, true);
    const Installed installed = install(profile, m_sources.filePath(QStringLiteral("marker")));
    enable(profile, {installed.id});
    QWebEnginePage page(profile.webProfile());
    QVERIFY(fixture::load(&page, m_server.url(QStringLiteral("other.test"), QStringLiteral("/"))));
    // The extension origin, used for a file request, for API calls and for navigation.
    const QString base = QStringLiteral("ruvo-extension://%1").arg(installed.id);
    // The call header holds a URL-encoded JSON request naming storage.get.
    const QString call = QStringLiteral("x.setRequestHeader('X-Ruvo-Call', encodeURIComponent(JSON.stringify({m: "
                                        "'storage.get', a: [null]})));");
    // A token header of 64 characters that the extension was never given.
    const QString guessedToken = QStringLiteral("x.setRequestHeader('X-Ruvo-Token', '%1');").arg(QString(64, u'a'));
    // A plain file fetch, a call without a token and a call with a wrong token must all reach the
    // request's error handler.
    QCOMPARE(requestFromPage(&page, base + QStringLiteral("/popup/popup.js"), QString()), QStringLiteral("refused"));
    QCOMPARE(requestFromPage(&page, base + QStringLiteral("/_ruvo/api"), call), QStringLiteral("refused"));
    QCOMPARE(requestFromPage(&page, base + QStringLiteral("/_ruvo/api"), call + guessedToken),
             QStringLiteral("refused"));
    // A page of the extension that a web page navigates to is refused as well.
    QSignalSpy loads(&page, &QWebEnginePage::loadFinished);
    // The spy made just above catches the loadFinished that this navigation triggers.
    evaluate(&page, QStringLiteral("location.href = '%1/popup/popup.html'").arg(base));
    QVERIFY(loads.wait(kWait));
    // Had the extension page loaded, its title would be "popup".
    QVERIFY(page.title() != QLatin1String("popup"));
}

void TestExtensionHost::disabledMarksNothingRemovedLeavesNothing() {
    BrowserProfile profile(false, true);
    const Installed installed = install(profile, m_sources.filePath(QStringLiteral("marker")));
    enable(profile, {installed.id});
    QWebEnginePage page(profile.webProfile());
    QVERIFY(fixture::load(&page, m_server.url(QStringLiteral("site.test"), QStringLiteral("/1"))));
    QTRY_COMPARE_WITH_TIMEOUT(markerOf(&page), QStringLiteral("marked by Marker"), kWait);
    const QString data =
        profile.webProfile()->persistentStoragePath() + QStringLiteral("/extension-data/") + installed.id;
    // Storage must exist before uninstall, so its removal below proves something.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(data + QStringLiteral("/storage.json")), kWait);

    // Off in the settings, or extensions off as a whole: nothing runs, and its popup is not served.
    for (bool extensionsOn : {true, false}) {
        // A new spy each round, so exactly one state change is expected per switch.
        QSignalSpy state(&profile, &BrowserProfile::extensionStateChanged);
        // Round one keeps extensions on but lists no id; round two lists the id but switches
        // extensions off.
        enable(profile, extensionsOn ? QStringList() : QStringList{installed.id}, extensionsOn);
        QCOMPARE(state.size(), 1);
        QVERIFY(profile.activeExtensions().isEmpty());
        QVERIFY(fixture::load(&page, m_server.url(QStringLiteral("site.test"), QStringLiteral("/2"))));
        QCOMPARE(markerOf(&page), QString());
        // The popup URL must fail to load while the extension is off.
        QVERIFY(!fixture::load(&page, QUrl(QStringLiteral("ruvo-extension://%1/popup/popup.html").arg(installed.id))));
        // Re-enables the extension so the next round and the uninstall start from an active one.
        enable(profile, {installed.id});
    }

    QSignalSpy changed(&profile, &BrowserProfile::extensionsChanged);
    profile.uninstallExtension(installed.id);
    // extensionsChanged marks the end of removal, after which the folder and data are checked.
    QVERIFY(changed.wait(kWait));
    QVERIFY(profile.userExtensions().isEmpty());
    QVERIFY(!QFileInfo::exists(profile.extensionInstallPath() + QLatin1Char('/') + installed.id));
    // The extension's storage folder goes with it.
    QVERIFY(!QFileInfo::exists(data));
    QVERIFY(fixture::load(&page, m_server.url(QStringLiteral("site.test"), QStringLiteral("/3"))));
    QCOMPARE(markerOf(&page), QString());
}

void TestExtensionHost::installFailures_data() {
    QTest::addColumn<QByteArray>("package"); // empty: install the folder "broken" holding `files`
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("error");

    // A valid manifest, reused so that only the layout of each package is wrong.
    const QByteArray good = fixture::markerFiles().value(QStringLiteral("manifest.json"));
    QHash<QString, QByteArray> twoFolders;
    twoFolders.insert(QStringLiteral("a/manifest.json"), good);
    twoFolders.insert(QStringLiteral("b/x.js"), "x");
    // a/ and b/ are both top folders, so no single root with a manifest at its top exists.
    QTest::newRow("zip with two top folders") << packageOf(twoFolders) << QByteArray() << uiText("ext.err.manifest");
    // The second entry's name leaves the target folder.
    QTest::newRow("zip with a traversal")
        << testpkg::zip({testpkg::Entry{QStringLiteral("manifest.json"), good}, {QStringLiteral("../x"), "x"}})
        << QByteArray() << uiText("ext.err.archive");
    // 100 bytes with neither a ZIP nor a CRX signature.
    QTest::newRow("not a package") << QByteArray(100, 'n') << QByteArray() << uiText("ext.err.archive");
    // An empty package and an empty manifest leave the broken folder empty.
    QTest::newRow("folder without manifest") << QByteArray() << QByteArray() << uiText("ext.err.manifest");
    QTest::newRow("manifest not JSON") << QByteArray() << QByteArray("{nope") << uiText("ext.load.manifest");
    QTest::newRow("manifest version 1") << QByteArray()
                                        << QByteArray(R"({"manifest_version": 1, "name": "n", "version": "1"})")
                                        << uiText("ext.load.invalid");
    // Names a script missing from the folder; the expected error carries that name.
    QTest::newRow("missing content script")
        << QByteArray()
        << QByteArray(R"({"manifest_version": 2, "name": "n", "version": "1", "content_scripts": [{"matches": )"
                      R"(["<all_urls>"], "js": ["gone.js"]}]})")
        << uiText("ext.load.file").arg(QStringLiteral("gone.js"));
    // The path points into the sibling source folder, so it exists on disk but lies outside the
    // extension.
    QTest::newRow("content script outside the folder")
        << QByteArray()
        << QByteArray(R"({"manifest_version": 3, "name": "n", "version": "1", "content_scripts": [{"matches": )"
                      R"(["<all_urls>"], "js": ["../marker/content.js"]}]})")
        << uiText("ext.load.file").arg(QStringLiteral("../marker/content.js"));
}

void TestExtensionHost::installFailures() {
    QFETCH(QByteArray, package);
    QFETCH(QByteArray, manifest);
    QFETCH(QString, error);
    BrowserProfile profile(false, true);
    QTemporaryDir source;
    // path starts as the empty folder. With a package it becomes a ZIP path instead; otherwise a
    // manifest may be written into the folder.
    QString path = source.filePath(QStringLiteral("broken"));
    QVERIFY(QDir().mkpath(path));
    if (!package.isEmpty()) {
        // The marker prefix means any staging folder left from this install would match the
        // pattern checked below.
        path = source.filePath(QStringLiteral("marker-broken.zip"));
        QVERIFY(writeFile(path, package));
    } else if (!manifest.isEmpty()) {
        QVERIFY(writeFile(path + QStringLiteral("/manifest.json"), manifest));
    }
    const Installed installed = install(profile, path);
    QCOMPARE(installed.error, error);
    QCOMPARE(installed.id, QString());
    QVERIFY(profile.userExtensions().isEmpty());
    // Not even hidden entries may remain in the install folder after a failure.
    QVERIFY(QDir(profile.extensionInstallPath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QVERIFY(stagingFolders().isEmpty());
}

void TestExtensionHost::unofferedApisStayDisabled() {
    BrowserProfile profile(false, true);
    QTemporaryDir source;
    QHash<QString, QByteArray> files = fixture::markerFiles();
    // Asks for webRequest, nativeMessaging and a background service worker alongside storage and a
    // host pattern.
    files.insert(QStringLiteral("manifest.json"),
                 R"({"manifest_version": 3, "name": "Needs more", "version": "2",
                     "permissions": ["storage", "webRequest", "nativeMessaging", "https://*/*"],
                     "background": {"service_worker": "content.js"},
                     "content_scripts": [{"matches": ["<all_urls>"], "js": ["content.js"]}]})");
    QVERIFY(fixture::writeFiles(source.path(), files));
    const Installed installed = install(profile, source.path());
    QCOMPARE(installed.error, QString());
    QSignalSpy state(&profile, &BrowserProfile::extensionStateChanged);
    enable(profile, {installed.id});
    // Enabling an extension that cannot run emits no state change.
    QCOMPARE(state.size(), 0);
    const QList<ExtensionInfo> user = profile.userExtensions();
    QCOMPARE(user.size(), 1);
    QVERIFY(user.first().isLoaded);
    QVERIFY(!user.first().isEnabled);
    QCOMPARE(user.first().unsupported, QStringList({QStringLiteral("webRequest"), QStringLiteral("nativeMessaging"),
                                                    QStringLiteral("background")}));
    QVERIFY(profile.activeExtensions().isEmpty());

    // The same folder twice: the id is taken, and the installed one keeps it.
    const Installed again = install(profile, source.path());
    // A second install of the same folder fails with the installed extension's name, and it leaves
    // the first one in place.
    QCOMPARE(again.error, uiText("ext.err.exists").arg(QStringLiteral("Needs more")));
    QCOMPARE(profile.userExtensions().size(), 1);
}

void TestExtensionHost::onlyDiskProfilesHaveExtensions() {
    // The two profile kinds other than the one the other tests use.
    for (const auto& [ephemeral, persistent] : {std::pair{true, true}, std::pair{false, false}}) {
        BrowserProfile profile(ephemeral, persistent);
        QVERIFY(!profile.extensionHost());
        QSignalSpy finished(&profile, &BrowserProfile::extensionInstallFinished);
        profile.installExtension(m_sources.filePath(QStringLiteral("marker")));
        // No signal at all, so install() would wait the full kWait; the spy is checked directly
        // instead.
        QCOMPARE(finished.size(), 0);
        QCOMPARE(profile.extensionInstallPath(), QString());
        // A 32-letter id that was never installed, so enabling it cannot produce an extension.
        enable(profile, {QStringLiteral("abcdefghijklmnopabcdefghijklmnop")});
        QVERIFY(profile.userExtensions().isEmpty());
    }
}

int main(int argc, char* argv[]) {
    // runEngineTest, from the included engine test support, runs the slots of this class.
    return runEngineTest<TestExtensionHost>(argc, argv);
}

#include "tst_extension_host.moc"
