// The update actions of the settings page, each pressed through its button: the release check and the latest-Tor
// check against a local HTTPS server that stands in for the remote services (reached through test seams; the
// shipped endpoints are checked to be the real HTTPS ones), the installed Tor line, and the bundle update script
// with and without a terminal window.

#include "i18n/ui_text.h"
#include "onionize/tor_bundle.h"
#include "platform/test_seam.h"
#include "settings_ui/settings_page.h"
#include "settings_ui/update_checks.h"
#include "storage/settings.h"
#include "tests/seams/test_seams.h"
#include "tests/settings_ui/local_https_server.h"
#include "web/browser_profile.h"

#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Drives the settings page's update actions end to end by clicking its buttons and reading its
// labels. initTestCase starts one local HTTPS server with its own CA file and points the release,
// Tor-download and CA seams at it. Each slot tells the server what to answer on a path, builds a
// fresh Page, clicks, and waits with QTRY for the asynchronous result, because the checks, "tor
// --version" and the update script all finish later. Slots that change a seam or an environment
// variable restore it through qScopeGuard, so later slots see the setup from initTestCase. kWait
// bounds each of those waits, in milliseconds.
constexpr int kWait = 15000;
// The server answers by path, and initTestCase builds the seam URLs from these same strings, so
// the page's requests arrive on the answers registered here.
const QByteArray kReleasePath = "/repos/ruvo-browser/ruvo-browser/releases/latest";
const QByteArray kTorPath = "/download/tor/";

// A page on a profile and a store of its own, as the window builds it.
struct Page {
    // The directory is declared first so it exists before the store opens its two files inside it;
    // members are constructed in declaration order.
    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("RuvoBrowser.ini")), dir.filePath(QStringLiteral("settings.bin"))};
    Settings settings = Settings::defaults();
    BrowserProfile profile{true, false};
    // Declared last, so the page gets pointers to settings, profile and store that are already
    // constructed. The page is also destroyed first, before the objects it points to.
    SettingsPage page{&settings, &profile, &store, false};

    // Matches the translated text after escapeMnemonic, the form a button label has once its
    // mnemonic characters are escaped. Returns null when no button matches.
    QPushButton* button(const char* key) const {
        const auto buttons = page.findChildren<QPushButton*>();
        for (QPushButton* b : buttons) {
            if (b->text() == SettingsPage::escapeMnemonic(uiText(key)))
                return b;
        }
        return nullptr;
    }
    // Result labels carry the translated key text as their accessible name. The key used to find a
    // button therefore also finds the label that reports its outcome.
    QLabel* label(const char* accessibleKey) const {
        const auto labels = page.findChildren<QLabel*>();
        for (QLabel* l : labels) {
            if (l->accessibleName() == uiText(accessibleKey))
                return l;
        }
        return nullptr;
    }
    // Exact match on the full label text, used where only the presence of a message matters.
    bool shows(const QString& text) const {
        const auto labels = page.findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(), [&text](QLabel* l) { return l->text() == text; });
    }
};

void writeExecutable(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Owner-only read, write and execute, so the file can be run as a program on the replaced
    // search path.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

} // namespace

class TstUpdateChecks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void releaseCheck_data();
    void releaseCheck();
    void torCheck_data();
    void torCheck();
    void torBundleArch_data();
    void torBundleArch();
    void shippedEndpoints();
    void onionizeWindowGoesThroughTor();
    void installedTorLine_data();
    void installedTorLine();
    void bundleUpdate_data();
    void bundleUpdate();
    void installedCopyCannotUpdate();

private:
    QTemporaryDir m_dir;
    LocalHttpsServer m_server;
};

void TstUpdateChecks::initTestCase() {
    QVERIFY(m_dir.isValid());
    const QString caFile = m_dir.filePath(QStringLiteral("ca.pem"));
    // The server writes the CA certificate it uses into caFile. The update.caFile seam then makes
    // the checks trust that certificate.
    QVERIFY(m_server.start(caFile));
    setTestSeam("update.releaseApi", m_server.url(QString::fromLatin1(kReleasePath)).toString());
    setTestSeam("update.torDownloads", m_server.url(QString::fromLatin1(kTorPath)).toString());
    setTestSeam("update.caFile", caFile);
    // The shipped 15-second transfer limit, shortened so that a server that never answers costs little time.
    setTestSeam("update.timeoutMs", QStringLiteral("1500"));
    setUiLanguage(QStringLiteral("en"));
}

void TstUpdateChecks::releaseCheck_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("hang");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("shown"); // the text, or for a newer release the text before its link
    QTest::addColumn<bool>("error");

    const QString latest = uiText("update.latest");
    const QString failed = uiText("update.error");
    auto available = [](const char* version) {
        return uiText("update.available").arg(QLatin1String(version));
    };
    // clang-format off
    QTest::newRow("newer, with a leading v") << 200 << QByteArray(R"({"tag_name":"v1.2.1"})") << false << true
        << available("1.2.1") << false;
    // "1.10" counts as newer because each component is compared as a number (10 > 2), not as text.
    QTest::newRow("newer, two-digit minor") << 200 << QByteArray(R"({"tag_name":"1.10"})") << false << true
        << available("1.10") << false;
    QTest::newRow("newer, suffix after the numbers") << 200 << QByteArray(R"({"tag_name":"v1.3.0-beta"})") << false
        << true << available("1.3.0-beta") << false;
    // The markup in the tag must come out escaped, because the result label renders rich text and
    // the tag is placed into it as plain text.
    QTest::newRow("tag is shown as text") << 200 << QByteArray(R"({"tag_name":"v1.3<img src=x>"})") << false << true
        << available("1.3&lt;img src=x&gt;") << false;
    // The build's own version is 1.2.0 (see the user agent checked below), so an equal tag reports
    // "latest". A two-part "1.2" is treated as older.
    QTest::newRow("same version") << 200 << QByteArray(R"({"tag_name":"v1.2.0"})") << false << true << latest << false;
    QTest::newRow("shorter version is older") << 200 << QByteArray(R"({"tag_name":"1.2"})") << false << true << latest
        << false;
    // A tag that cannot be read as a version yields "latest", not an error.
    QTest::newRow("capital V cannot be read") << 200 << QByteArray(R"({"tag_name":"V9.0.0"})") << false << true
        << latest << false;
    QTest::newRow("malformed JSON") << 200 << QByteArray(R"({"tag_name": "v9.)") << false << true << failed << true;
    QTest::newRow("no tag_name") << 200 << QByteArray(R"({"name":"v9.0.0"})") << false << true << failed << true;
    QTest::newRow("HTTP 500") << 500 << QByteArray(R"({"tag_name":"v9.0.0"})") << false << true << failed << true;
    // With hang set, the server never replies, and the shortened transfer limit turns that into
    // the error text.
    QTest::newRow("no answer in time") << 200 << QByteArray() << true << true << failed << true;
    QTest::newRow("untrusted certificate") << 200 << QByteArray(R"({"tag_name":"v9.0.0"})") << false << false
        << failed << true;
    // clang-format on
}

void TstUpdateChecks::releaseCheck() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, hang);
    QFETCH(bool, trusted);
    QFETCH(QString, shown);
    QFETCH(bool, error);
    // The answer is registered before the page exists, so the very first request is served with
    // this row's reply.
    m_server.answer(kReleasePath, {status, body, hang});
    const QString caFile = testSeam("update.caFile");
    if (!trusted)
        setTestSeam("update.caFile", QString());
    // The guard restores the CA seam even when a later QCOMPARE returns early.
    const auto restoreTrust = qScopeGuard([&caFile] { setTestSeam("update.caFile", caFile); });

    Page p;
    QPushButton* check = p.button("update.check");
    QLabel* result = p.label("update.check");
    QVERIFY(check && result);
    QVERIFY(result->isHidden());
    // Recording the count first lets the test require exactly one new request from the click.
    const qsizetype before = m_server.requests().size();
    check->click();
    // Right after the click, the label already says "checking" and the button stays disabled until
    // the reply is handled.
    QCOMPARE(result->text(), uiText("update.checking"));
    QVERIFY(!check->isEnabled());

    // The button being enabled again marks the end of the check, with either outcome.
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), kWait);
    QVERIFY(!result->isHidden());
    // The object name selects the label's style: rowError for failures and hint otherwise.
    QCOMPARE(result->objectName(), error ? QStringLiteral("rowError") : QStringLiteral("hint"));
    // A row expects a newer release when its text starts with the part of the "available" template
    // before the first '%'.
    const bool newer = shown.startsWith(uiText("update.available").section(QLatin1Char('%'), 0, 0));
    if (!newer) {
        QCOMPARE(result->text(), shown);
    } else {
        QVERIFY2(result->text().startsWith(shown + QStringLiteral(" <a href=\"") + releaseDownloadPage().toString() +
                                           QLatin1Char('"')),
                 qPrintable(result->text()));
        QVERIFY(result->text().contains(uiText("update.open") + QStringLiteral("</a>")));
        // The link opens the download page in a tab.
        QSignalSpy opened(&p.page, &SettingsPage::openUrlRequested);
        // Emitting linkActivated directly runs the page's handler without having to click on
        // rendered text.
        Q_EMIT result->linkActivated(releaseDownloadPage().toString());
        QCOMPARE(opened.value(0).value(0).toUrl(), releaseDownloadPage());
    }

    // The request itself is only inspected for trusted rows.
    if (trusted) {
        QCOMPARE(m_server.requests().size(), before + 1);
        const LocalHttpsServer::Request& request = m_server.requests().constLast();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, kReleasePath);
        // Header names are looked up in lower case.
        QCOMPARE(request.headers.value("accept"), QByteArray("application/vnd.github+json"));
        QCOMPARE(request.headers.value("user-agent"), QByteArray("RuvoBrowser/1.2.0"));
    }
}

void TstUpdateChecks::torCheck_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");

    // The bundle names are built from this machine's own architecture. The page therefore lists
    // one file that matches and one, for the other architecture, that does not.
    const QByteArray arch = ::torBundleArch(QSysInfo::currentCpuArchitecture()).toLatin1();
    const QByteArray other = arch == "x86_64" ? "aarch64" : "x86_64";
    // Only the Linux file for this architecture matches. Its version, 14.5.3, is the one expected,
    // not the 9.9.9 of the Windows file or the 14.0.1 of the other architecture.
    const QByteArray page = "<a href=\"/dist/torbrowser/9.9.9/tor-expert-bundle-windows-" + arch +
                            "-9.9.9.tar.gz\">Windows</a>\n<a href=\"/dist/torbrowser/14.5.3/tor-expert-bundle-linux-" +
                            other +
                            "-14.0.1.tar.gz\">other</a>\n<a href=\"/dist/torbrowser/14.5.3/tor-expert-bundle-linux-" +
                            arch + "-14.5.3.tar.gz\">Linux</a>";
    QTest::newRow("bundle for this system") << 200 << page << uiText("tor.latest").arg(QStringLiteral("14.5.3"));
    QTest::newRow("only other systems") << 200 << QByteArray("tor-expert-bundle-windows-" + arch + "-9.9.9.tar.gz")
                                        << uiText("tor.latest.fail");
    QTest::newRow("no version on the page")
        << 200 << QByteArray("<html>Download Tor</html>") << uiText("tor.latest.fail");
    // A 404 fails even though the body would otherwise parse.
    QTest::newRow("page not found") << 404 << page << uiText("tor.latest.fail");
}

void TstUpdateChecks::torCheck() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    m_server.answer(kTorPath, {status, body, false});
    Page p;
    QLabel* result = p.label("check.tor");
    QVERIFY(result && result->isHidden());
    p.button("check.tor")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!result->isHidden(), kWait);
    QCOMPARE(result->text(), shown);
    QCOMPARE(m_server.requests().constLast().path, kTorPath);
}

// Only arm64 maps to aarch64; every other CPU in the table, including 32-bit ones, gets x86_64.
void TstUpdateChecks::torBundleArch_data() {
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<QString>("bundle");
    QTest::newRow("ARM64") << "arm64"
                           << "aarch64";
    QTest::newRow("x86-64") << "x86_64"
                            << "x86_64";
    QTest::newRow("32-bit x86") << "i386"
                                << "x86_64";
    QTest::newRow("32-bit ARM") << "arm"
                                << "x86_64";
}

void TstUpdateChecks::torBundleArch() {
    QFETCH(QString, cpu);
    QFETCH(QString, bundle);
    QCOMPARE(::torBundleArch(cpu), bundle);
}

// The two seams are saved, cleared and then restored by index, so the slots that run later still
// reach the local server.
void TstUpdateChecks::shippedEndpoints() {
    // Without the test seams (as in the shipped program, which links no seam provider) the endpoints are the real
    // HTTPS services.
    const char* seams[] = {"update.releaseApi", "update.torDownloads"};
    QStringList saved;
    for (const char* seam : seams) {
        saved.append(testSeam(seam));
        setTestSeam(seam, QString());
    }
    QCOMPARE(releaseApiUrl(),
             QUrl(QStringLiteral("https://api.github.com/repos/ruvo-browser/ruvo-browser/releases/latest")));
    QCOMPARE(torDownloadsUrl(), QUrl(QStringLiteral("https://www.torproject.org/download/tor/")));
    QCOMPARE(releaseDownloadPage().scheme(), QStringLiteral("https"));
    // The download page link must be HTTPS and carry the "download" fragment.
    QCOMPARE(releaseDownloadPage().fragment(), QStringLiteral("download"));
    for (int i = 0; i < 2; ++i)
        setTestSeam(seams[i], saved.at(i));
}

// With the flag set, the manager uses a SOCKS5 proxy on the local host at a fixed port with no
// credentials. Without the flag, it uses no proxy at all.
void TstUpdateChecks::onionizeWindowGoesThroughTor() {
    QObject owner;
    const QNetworkProxy tor = makeUpdateNetworkManager(&owner, true)->proxy();
    QCOMPARE(tor.type(), QNetworkProxy::Socks5Proxy);
    QCOMPARE(tor.hostName(), QStringLiteral("127.0.0.1"));
    QCOMPARE(tor.port(), quint16(9250));
    QVERIFY(tor.user().isEmpty() && tor.password().isEmpty());
    QCOMPARE(makeUpdateNetworkManager(&owner, false)->proxy().type(), QNetworkProxy::NoProxy);
}

void TstUpdateChecks::installedTorLine_data() {
    QTest::addColumn<bool>("builtBundle");
    QTest::newRow("the bundle this build was made from") << true;
    QTest::newRow("a folder without the bundle") << false;
}

void TstUpdateChecks::installedTorLine() {
    QFETCH(bool, builtBundle);
    QTemporaryDir empty;
    const QString bundle =
        builtBundle ? qEnvironmentVariable("RUVO_SOURCE_DIR") + QStringLiteral("/tor") : empty.path();
    // RUVO_TOR_DIR points verifyTorBundle and the page at either the checkout's tor folder or an
    // empty temporary folder. The guard unsets it afterwards.
    qputenv("RUVO_TOR_DIR", bundle.toLocal8Bit());
    const auto unset = qScopeGuard([] { qunsetenv("RUVO_TOR_DIR"); });
    const TorBundleCheck check = verifyTorBundle();
    // A checkout whose tor folder does not pass verification cannot show the good line, so that
    // row is skipped rather than failed.
    if (builtBundle && check.status != TorBundleStatus::Passed)
        QSKIP("the tor/ bundle of this checkout does not match the build (run scripts/fetch-tor.sh and rebuild)");

    Page p;
    // The status label's name records the verdict: statusOk or statusBad. Its tooltip carries the
    // integrity report.
    auto* status = p.page.findChild<QLabel*>(builtBundle ? QStringLiteral("statusOk") : QStringLiteral("statusBad"));
    QVERIFY(status);
    QCOMPARE(status->toolTip(), integrityReport(check));
    if (!builtBundle) {
        // A failed bundle also shows the report as visible text.
        QVERIFY(p.shows(integrityReport(check)));
        return;
    }
    // "tor --version" runs without holding up the page; its answer completes the line.
    const QString baked = bakedBundleInfo().section(QLatin1Char('\n'), 0, 0);
    // The finished line has exactly three lines: the bundle path, the output beginning "Tor
    // version ", and the baked first line.
    QTRY_VERIFY_WITH_TIMEOUT(std::ranges::any_of(p.page.findChildren<QLabel*>(),
                                                 [&](QLabel* l) {
                                                     const QStringList lines = l->text().split(QLatin1Char('\n'));
                                                     return lines.size() == 3 && lines.at(0) == check.bundlePath &&
                                                            lines.at(1).startsWith(QLatin1String("Tor version ")) &&
                                                            lines.at(2) == baked;
                                                 }),
                             kWait);
}

void TstUpdateChecks::bundleUpdate_data() {
    QTest::addColumn<QByteArray>("terminal"); // the desktop's terminal program, or none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("finished");

    // Both scripts drop their first argument with shift and run the rest. "waits" replaces itself
    // with the command, so the terminal ends with the script's exit code. "detaches" starts it in
    // the background and returns 0 at once.
    const QByteArray waits = "#!/bin/sh\nshift\nexec \"$@\" </dev/null\n";
    const QByteArray detaches = "#!/bin/sh\nshift\n\"$@\" </dev/null >/dev/null 2>&1 &\nexit 0\n";
    QTest::newRow("output in the card, success")
        << QByteArray() << 0 << uiText("tor.updating.here") << uiText("tor.update.rebuild");
    QTest::newRow("output in the card, failure")
        << QByteArray() << 3 << uiText("tor.updating.here") << uiText("tor.update.fail.here");
    QTest::newRow("terminal, success") << waits << 0 << uiText("tor.updating") << uiText("tor.update.rebuild");
    QTest::newRow("terminal, failure") << waits << 1 << uiText("tor.updating") << uiText("tor.update.fail");
    // Even when the terminal returns immediately, the status must still end on the rebuild text.
    QTest::newRow("terminal that returns at once")
        << detaches << 0 << uiText("tor.updating") << uiText("tor.update.rebuild");
}

void TstUpdateChecks::bundleUpdate() {
    QFETCH(QByteArray, terminal);
    QFETCH(int, exitCode);
    QFETCH(QString, running);
    QFETCH(QString, finished);

    // A search path of only bash and, where the row has one, a terminal program.
    QTemporaryDir root;
    // The script is placed in scripts/, so the folder it must run in is root, the parent of
    // scripts/.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")) && QDir(root.path()).mkpath(QStringLiteral("scripts")));
    // bash is linked into bin because the search path below holds nothing but that folder.
    QVERIFY(
        QFile::link(QStandardPaths::findExecutable(QStringLiteral("bash")), root.filePath(QStringLiteral("bin/bash"))));
    if (!terminal.isEmpty())
        writeExecutable(root.filePath(QStringLiteral("bin/x-terminal-emulator")), terminal);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", root.filePath(QStringLiteral("bin")).toLocal8Bit());
    const auto restore = qScopeGuard([&path] {
        qputenv("PATH", path);
        // Clearing the seam keeps later page builds on the default script location.
        setTestSeam("update.torScript", QString());
    });
    const QString script = root.filePath(QStringLiteral("scripts/fetch-tor.sh"));
    // The script prints its working directory and exits with the row's code, so both the output
    // and the outcome can be checked.
    writeExecutable(script, "echo \"fetching in $(pwd)\"\nexit " + QByteArray::number(exitCode) + "\n");
    setTestSeam("update.torScript", script);

    Page p;
    QPushButton* update = p.button("update.tor");
    QLabel* status = p.label("check.tor");
    QLabel* output = p.label("update.tor");
    QVERIFY(update && update->isEnabled() && status && output);
    update->click();
    QCOMPARE(status->text(), running);
    QVERIFY(!update->isEnabled());
    // The status text changes only when the script, or the terminal that runs it, has ended.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), finished, kWait);
    QVERIFY(update->isEnabled());
    // A nonzero exit code gives the error style, and 0 gives the hint style.
    QCOMPARE(status->objectName(), exitCode == 0 ? QStringLiteral("hint") : QStringLiteral("rowError"));
    // Without a terminal the card shows what the script printed; it ran in the folder above scripts/.
    QCOMPARE(output->isHidden(), !terminal.isEmpty());
    if (terminal.isEmpty())
        QCOMPARE(output->text().trimmed(), QStringLiteral("fetching in ") + QDir(root.path()).canonicalPath());
}

void TstUpdateChecks::installedCopyCannotUpdate() {
    // The seam names a script that does not exist. With it, the page disables the update button
    // and explains why in the tooltip.
    setTestSeam("update.torScript", m_dir.filePath(QStringLiteral("no-such/fetch-tor.sh")));
    const auto restore = qScopeGuard([] { setTestSeam("update.torScript", QString()); });
    Page p;
    QPushButton* update = p.button("update.tor");
    QVERIFY(!update->isEnabled());
    QCOMPARE(update->toolTip(), uiText("tor.update.installed"));
}

QTEST_MAIN(TstUpdateChecks)
#include "tst_update_checks.moc"
