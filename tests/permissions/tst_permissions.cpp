// Permission requests on a real engine: a private window denies without a prompt; a normal window asks once per
// site and feature with its prompt bar and keeps the answer for the window only.

#include "i18n/ui_text.h"
#include "permissions/permission_prompts.h"
#include "tests/support/engine_test.h"
#include "window/main_window.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QWebEngineView>
#include <QtTest>

namespace {

constexpr int kLoadTimeout = kEngineTimeout;

// The page's own origin is secure (https), as the engine demands for these features; nothing is fetched from it.
const QUrl kSite(QStringLiteral("https://site.test/"));

const QString kAskNotifications =
    QStringLiteral("<title>asking</title><script>Notification.requestPermission().then(function (answer) {"
                   "document.title = answer; });</script>");
const QString kAskLocation =
    QStringLiteral("<title>asking</title><script>navigator.geolocation.getCurrentPosition("
                   "function () { document.title = 'granted'; },"
                   "function (e) { document.title = e.code === 1 ? 'denied' : 'error ' + e.code; });</script>");

QWebEngineView* ask(MainWindow& window, const QString& html) {
    window.openInNewTab(QUrl());
    auto* view = qobject_cast<QWebEngineView*>(window.tabs()->currentWidget());
    view->setHtml(html, kSite);
    return view;
}

} // namespace

class TestPermissions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void everyFeatureHasAPromptText();
    void privateWindowDeniesWithoutPrompt_data();
    void privateWindowDeniesWithoutPrompt();
    void normalWindowAsksOncePerSiteAndFeature();
};

void TestPermissions::init() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted")));
    setUiLanguage(QStringLiteral("en"));
}

void TestPermissions::everyFeatureHasAPromptText() {
    const QWebEnginePage::Feature asked[] = {QWebEnginePage::Notifications,
                                             QWebEnginePage::Geolocation,
                                             QWebEnginePage::MediaAudioCapture,
                                             QWebEnginePage::MediaVideoCapture,
                                             QWebEnginePage::MediaAudioVideoCapture,
                                             QWebEnginePage::DesktopVideoCapture,
                                             QWebEnginePage::DesktopAudioVideoCapture,
                                             QWebEnginePage::MouseLock};
    for (QWebEnginePage::Feature feature : asked) {
        const char* key = PermissionPrompts::promptKey(feature);
        QVERIFY(key);
        QVERIFY(uiText(key).contains(QLatin1String("%1")));
    }
}

void TestPermissions::privateWindowDeniesWithoutPrompt_data() {
    QTest::addColumn<QString>("html");
    QTest::newRow("notifications") << kAskNotifications;
    QTest::newRow("location") << kAskLocation;
}

void TestPermissions::privateWindowDeniesWithoutPrompt() {
    QFETCH(QString, html);
    MainWindow window(true, false);
    // The engine lets only a page that is on screen ask for the location.
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* bar = window.findChild<QWidget*>(QStringLiteral("permissionBar"));
    QWebEngineView* view = ask(window, html);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("denied"), kLoadTimeout);
    QVERIFY(bar->isHidden());
}

void TestPermissions::normalWindowAsksOncePerSiteAndFeature() {
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* bar = window.findChild<QWidget*>(QStringLiteral("permissionBar"));
    auto* text = bar->findChild<QLabel*>(QStringLiteral("permissionText"));

    QWebEngineView* first = ask(window, kAskNotifications);
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kLoadTimeout);
    QCOMPARE(text->text(), uiText("perm.notifications").arg(QStringLiteral("site.test")));
    QCOMPARE(first->title(), QStringLiteral("asking"));
    bar->findChild<QPushButton*>(QStringLiteral("permAllow"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(first->title(), QStringLiteral("granted"), kLoadTimeout);
    QVERIFY(bar->isHidden());

    // The same site asks again in another tab: the window's answer stands, without a prompt.
    QWebEngineView* again = ask(window, kAskNotifications);
    QTRY_COMPARE_WITH_TIMEOUT(again->title(), QStringLiteral("granted"), kLoadTimeout);
    QVERIFY(bar->isHidden());

    // Another feature of the same site is a question of its own.
    QWebEngineView* location = ask(window, kAskLocation);
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kLoadTimeout);
    QCOMPARE(text->text(), uiText("perm.location").arg(QStringLiteral("site.test")));
    // The prompt belongs to its tab: another tab hides it, coming back shows it again.
    window.tabs()->setCurrentIndex(0);
    QVERIFY(bar->isHidden());
    window.tabs()->setCurrentWidget(location);
    QVERIFY(bar->isVisible());
    bar->findChild<QPushButton*>(QStringLiteral("permDeny"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(location->title(), QStringLiteral("denied"), kLoadTimeout);
    QVERIFY(bar->isHidden());
}

int main(int argc, char* argv[]) {
    return runEngineTest<TestPermissions>(argc, argv);
}

#include "tst_permissions.moc"
