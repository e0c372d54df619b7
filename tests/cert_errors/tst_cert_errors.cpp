// Certificate errors on a real engine: a local TLS server with a self-signed certificate stands in for a site whose
// certificate fails. The tab shows the browser's own explanation instead; only a normal window offers to open the
// site anyway, and only that explicit choice opens it.

#include "cert_errors/certificate_errors.h"
#include "i18n/ui_text.h"
#include "tests/support/bad_tls_server.h"
#include "tests/support/engine_test.h"
#include "window/main_window.h"

#include <QApplication>
#include <QTabWidget>
#include <QUrlQuery>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>

namespace {

constexpr int kLoadTimeout = kEngineTimeout;

bool showsExplanation(QWebEngineView* view) {
    return view->url().scheme() == QLatin1String("qrc") && view->url().path() == QLatin1String("/cert-error.html") &&
           view->title() == QLatin1String("Connection not secure");
}

} // namespace

class TestCertErrors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void explanationUrl();
    void explanationReplacesSite_data();
    void explanationReplacesSite();
    void onionizeOffersNoBypass();
    void failingFrameKeepsThePage();

private:
    BadTlsServer m_server;
};

void TestCertErrors::initTestCase() {
    QVERIFY(m_server.listen());
}

void TestCertErrors::init() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted|script did not finish")));
    setUiLanguage(QStringLiteral("en"));
}

void TestCertErrors::explanationUrl() {
    // The failed address itself never goes into the page, only its host: nothing of it can act there.
    const QUrl url =
        CertificateErrors::errorPageUrl(QUrl(QStringLiteral("https://bad.test:8443/a?token=x#y")),
                                        QWebEngineCertificateError::CertificateDateInvalid, QStringLiteral("1"), 7);
    QCOMPARE(url.toString(), QStringLiteral("qrc:/cert-error.html?host=bad.test&kind=date&bypass=1&id=7"));
}

void TestCertErrors::explanationReplacesSite_data() {
    QTest::addColumn<bool>("anon");
    QTest::addColumn<bool>("tor");
    QTest::addColumn<QString>("bypass");
    QTest::newRow("normal window") << false << false << "1";
    QTest::newRow("private window") << true << false << "1";
}

void TestCertErrors::explanationReplacesSite() {
    QFETCH(bool, anon);
    QFETCH(bool, tor);
    QFETCH(QString, bypass);
    MainWindow window(anon, tor);
    // The page's links go only on the user's own click.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* view = qobject_cast<QWebEngineView*>(window.tabs()->currentWidget());
    QTRY_COMPARE_WITH_TIMEOUT(view->url().path(), QStringLiteral("/newtab.html"), kLoadTimeout);
    const QUrl home = view->url();
    const int servedBefore = m_server.served();

    view->load(m_server.url());
    QTRY_VERIFY_WITH_TIMEOUT(showsExplanation(view), kLoadTimeout);
    const QUrlQuery query(view->url());
    QCOMPARE(query.queryItemValue(QStringLiteral("host")), QStringLiteral("bad.test"));
    QCOMPARE(query.queryItemValue(QStringLiteral("kind")), QStringLiteral("authority"));
    QCOMPARE(query.queryItemValue(QStringLiteral("bypass")), bypass);
    // The title is parsed before the page's script has run.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("document.getElementById('site').textContent")).toString(),
                              QStringLiteral("bad.test"), kLoadTimeout);
    QCOMPARE(evaluate(view, QStringLiteral("!document.getElementById('risk').hidden")).toBool(), bypass == "1");

    // "Go back" leaves the explanation for the page before it, not for the failed site again.
    QVERIFY(clickAsUser(view, QStringLiteral("#back")));
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), home, kLoadTimeout);

    view->load(m_server.url());
    QTRY_VERIFY_WITH_TIMEOUT(showsExplanation(view), kLoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, QStringLiteral("document.readyState === 'complete'")).toBool(),
                             kLoadTimeout);
    // The page's own link where it is offered; where it is not, the same request made by hand.
    if (bypass == "1") {
        evaluate(view, QStringLiteral("document.getElementById('risk').open = true"));
        QVERIFY(clickAsUser(view, QStringLiteral("#proceed")));
    } else {
        evaluate(view, QStringLiteral("location.href = 'ruvo://cert-proceed'"));
    }
    if (bypass == "1") {
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("secret site"), kLoadTimeout);
        QCOMPARE(view->url(), m_server.url());
        // The exception holds for this window: the site opens directly now.
        window.openInNewTab(m_server.url());
        auto* second = qobject_cast<QWebEngineView*>(window.tabs()->currentWidget());
        QTRY_COMPARE_WITH_TIMEOUT(second->title(), QStringLiteral("secret site"), kLoadTimeout);
    } else {
        QTest::qWait(1000);
        QVERIFY(showsExplanation(view));
        QCOMPARE(m_server.served(), servedBefore);
    }
}

void TestCertErrors::onionizeOffersNoBypass() {
    // An Onionize window sends nothing without its verified Tor, so its rule is checked on a page of its own: the
    // explanation offers no way through, and asking for one by hand reaches nothing.
    QWebEngineProfile profile;
    QWebEngineView view;
    auto* page = new QWebEnginePage(&profile, &view);
    view.setPage(page);
    CertificateErrors errors(CertificateErrors::Bypass::NeverInOnionize, QUrl(QStringLiteral("about:blank")), &view);
    errors.attach(&view);
    const int servedBefore = m_server.served();

    view.load(m_server.url());
    QTRY_VERIFY_WITH_TIMEOUT(showsExplanation(&view), kLoadTimeout);
    QCOMPARE(QUrlQuery(view.url()).queryItemValue(QStringLiteral("bypass")), QStringLiteral("onion"));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(&view, QStringLiteral("document.getElementById('site').textContent")).toString(),
                              QStringLiteral("bad.test"), kLoadTimeout);
    QVERIFY(evaluate(&view, QStringLiteral("document.getElementById('risk').hidden")).toBool());
    errors.proceed(&view, view.url());
    QTest::qWait(1000);
    QVERIFY(showsExplanation(&view));
    QCOMPARE(m_server.served(), servedBefore);
    // The page goes before its profile.
    view.setPage(nullptr);
    delete page;
}

void TestCertErrors::failingFrameKeepsThePage() {
    // Only the page's own certificate decides about the tab; a frame whose certificate fails stays empty.
    MainWindow window(false, false);
    auto* view = qobject_cast<QWebEngineView*>(window.tabs()->currentWidget());
    const int handshakesBefore = m_server.handshakes();
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    view->setHtml(
        QStringLiteral("<title>page with a frame</title><iframe src='%1'></iframe>").arg(m_server.url().toString()),
        QUrl(QStringLiteral("https://site.test/")));
    // The page finishes loading once its frame has failed.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.handshakes() > handshakesBefore && !finished.isEmpty(), kLoadTimeout);
    QCOMPARE(view->title(), QStringLiteral("page with a frame"));
    QCOMPARE(view->url(), QUrl(QStringLiteral("https://site.test/")));
}

int main(int argc, char* argv[]) {
    return runEngineTest<TestCertErrors>(argc, argv);
}

#include "tst_cert_errors.moc"
