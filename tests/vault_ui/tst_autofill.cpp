// Autofill and the sign-in dialog on real engine pages, served by local HTTPS and HTTP servers under *.test names:
// logins go only to the exact host, never into a cross-origin frame, never into a plain-HTTP page unless the
// login was saved for plain HTTP, and exactly as saved.

#include "app/run_mode.h"
#include "i18n/ui_text.h"
#include "tests/vault_ui/vault_test_util.h"
#include "tests/vault_ui/web_test_server.h"
#include "vault_ui/vault_controller.h"

#include <QApplication>
#include <QTabWidget>
#include <QWebEngineView>
#include <QtTest>

using namespace vault_test;
using web_test::WebServer;

namespace {

const QString kPassword = QStringLiteral("correct horse");
// Quote, backslash and the line separator: the page must get these exactly.
const QString kTrickyPassword = QStringLiteral("a\"b\\c\u2028d'e</script>");

const QString kLoginPage = QStringLiteral(
    "<title>login</title><form><input type=text name=username id=u><input type=password id=p></form>"
    "<script>window.inputs=0;document.addEventListener('input',function(){window.inputs++;},true);"
    "window.addEventListener('message',function(e){if(e.data==='values')"
    "e.source.postMessage({u:document.getElementById('u').value,p:document.getElementById('p').value},'*');});"
    "</script>");

QStringList fieldValues(QWebEngineView* view) {
    // Queued behind anything the window ran in the page after loading, so a fill would already be there.
    return evaluate(view, QStringLiteral("[document.getElementById('u').value, document.getElementById('p').value]"))
        .toStringList();
}

void setEntries(VaultStore& vault, const QList<VaultEntry>& entries) {
    for (const VaultEntry& e : vault.entries())
        (void)vault.removeHost(e.host);
    for (const VaultEntry& e : entries)
        QVERIFY(vault.saveEntry(e));
}

} // namespace

class TestAutofill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void fills_data();
    void fills();
    void crossOriginFrameStaysEmpty();
    void nothingFilledWhenOffOrLocked_data();
    void nothingFilledWhenOffOrLocked();
    void signInSavesTheLogin();
    void noSignInWithoutSavedPasswords();

private:
    WebServer m_https{true};
    WebServer m_http{false};
};

void TestAutofill::initTestCase() {
    QVERIFY(m_https.listen());
    QVERIFY(m_http.listen());
    for (WebServer* server : {&m_https, &m_http}) {
        server->setPage(QStringLiteral("/login"), kLoginPage);
        server->requireLogin(QStringLiteral("/private"), "ada:s3cret \"x\"");
        server->setPage(QStringLiteral("/private"), QStringLiteral("<title>welcome</title>welcome"));
    }
    m_https.setPage(QStringLiteral("/framed"),
                    kLoginPage + QStringLiteral("<iframe id=f src='%1'></iframe>")
                                     .arg(m_https.url(QStringLiteral("other.test"), QStringLiteral("/login"))));
}

void TestAutofill::init() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted|script did not finish")));
    setUiLanguage(QStringLiteral("en"));
    resetProfile();
}

void TestAutofill::fills_data() {
    QTest::addColumn<QStringList>("sites"); // saved sites; the logins are "u<index>" with kTrickyPassword
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("filledUser"); // empty: nothing filled
    const QString https = m_https.url(QStringLiteral("site.test"), QStringLiteral("/login"));
    const QString http = m_http.url(QStringLiteral("site.test"), QStringLiteral("/login"));
    QTest::newRow("https page of the saved host") << QStringList{"other.test", "site.test"} << https << "u1";
    QTest::newRow("site saved in upper case") << QStringList{"SITE.TEST"} << https << "u0";
    QTest::newRow("two logins for the host") << QStringList{"site.test", "site.test"} << https << "";
    QTest::newRow("another host") << QStringList{"other.test"} << https << "";
    QTest::newRow("a parent domain") << QStringList{"test"} << https << "";
    QTest::newRow("plain http page") << QStringList{"site.test"} << http << "";
    QTest::newRow("plain http page, saved for http") << QStringList{"http://site.test"} << http << "u0";
}

void TestAutofill::fills() {
    QFETCH(QStringList, sites);
    QFETCH(QString, page);
    QFETCH(QString, filledUser);
    createVault(kPassword);
    MainWindow window(false, false);
    QVERIFY(unlockThroughPrompt(window, kPassword));
    QList<VaultEntry> entries;
    for (int i = 0; i < sites.size(); ++i)
        entries.append({sites.at(i), QStringLiteral("u%1").arg(i), kTrickyPassword});
    setEntries(window.vaultUi()->vault(), entries);

    QWebEngineView* view = window.currentView();
    QVERIFY(load(view, QUrl(page)));
    if (filledUser.isEmpty()) {
        QCOMPARE(fieldValues(view), (QStringList{QString(), QString()}));
        QCOMPARE(evaluate(view, QStringLiteral("window.inputs")).toInt(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(fieldValues(view), (QStringList{filledUser, kTrickyPassword}), kLoadTimeout);
    // Page scripts are told, once per field.
    QCOMPARE(evaluate(view, QStringLiteral("window.inputs")).toInt(), 2);
}

void TestAutofill::crossOriginFrameStaysEmpty() {
    createVault(kPassword);
    MainWindow window(false, false);
    QVERIFY(unlockThroughPrompt(window, kPassword));
    // Both hosts have a login; the frame's is never used, since only the top document is filled.
    setEntries(window.vaultUi()->vault(), {{"site.test", "top", "top-pw"}, {"other.test", "framed", "framed-pw"}});
    QWebEngineView* view = window.currentView();
    QVERIFY(load(view, QUrl(m_https.url(QStringLiteral("site.test"), QStringLiteral("/framed")))));
    QTRY_COMPARE_WITH_TIMEOUT(fieldValues(view), (QStringList{"top", "top-pw"}), kLoadTimeout);
    // The frame answers with its own field values.
    evaluate(view, QStringLiteral("window.frameValues=null;window.addEventListener('message',function(e){"
                                  "window.frameValues=[e.data.u,e.data.p];});"
                                  "document.getElementById('f').contentWindow.postMessage('values','*');"));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("window.frameValues")).toStringList(),
                              (QStringList{QString(), QString()}), kLoadTimeout);
}

void TestAutofill::nothingFilledWhenOffOrLocked_data() {
    QTest::addColumn<bool>("autofillLogins");
    QTest::addColumn<bool>("savePasswords");
    QTest::addColumn<bool>("locked");
    QTest::newRow("autofill off") << false << true << false;
    QTest::newRow("saving passwords off") << true << false << false;
    QTest::newRow("vault locked again") << true << true << true;
}

void TestAutofill::nothingFilledWhenOffOrLocked() {
    QFETCH(bool, autofillLogins);
    QFETCH(bool, savePasswords);
    QFETCH(bool, locked);
    changeSettings([&](Settings& s) {
        s.autofillLogins = autofillLogins;
        s.savePasswords = savePasswords;
    });
    createVault(kPassword, {{"site.test", "ada", "pw"}});
    MainWindow window(false, false);
    QVERIFY(unlockThroughPrompt(window, kPassword));
    if (locked)
        window.vaultUi()->lockVault(true);
    QWebEngineView* view = window.currentView();
    QVERIFY(load(view, QUrl(m_https.url(QStringLiteral("site.test"), QStringLiteral("/login")))));
    QCOMPARE(fieldValues(view), (QStringList{QString(), QString()}));
}

void TestAutofill::signInSavesTheLogin() {
    createVault(kPassword);
    MainWindow window(false, false);
    ModalScript script;
    // The vault opens first, then the dialog; what is typed reaches the server and the vault.
    script.expectPrompt({{QStringLiteral("vaultPassword"), kPassword}});
    script.expectDialog(QStringLiteral("signInDialog"),
                        {{QStringLiteral("signInUser"), QStringLiteral("ada")},
                         {QStringLiteral("signInPassword"), QStringLiteral("s3cret \"x\"")}},
                        [](QWidget* w) { ModalScript::clickButton(w, QStringLiteral("signInButton")); });
    QWebEngineView* view = window.currentView();
    view->load(QUrl(m_https.url(QStringLiteral("site.test"), QStringLiteral("/private"))));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("welcome"), kLoadTimeout);
    QVERIFY2(script.done(), qPrintable(script.failure()));
    const QList<VaultEntry> entries = window.vaultUi()->vault().entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().host, QStringLiteral("site.test"));
    QCOMPARE(entries.first().user, QStringLiteral("ada"));
    QCOMPARE(entries.first().password, QStringLiteral("s3cret \"x\""));
}

void TestAutofill::noSignInWithoutSavedPasswords() {
    changeSettings([](Settings& s) { s.savePasswords = false; });
    createVault(kPassword);
    MainWindow window(false, false);
    bool anyDialog = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            anyDialog = true;
            modal->close();
        }
    });
    watch.start(20);
    QWebEngineView* view = window.currentView();
    const int before = m_http.authorizations().size();
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    view->load(QUrl(m_http.url(QStringLiteral("site.test"), QStringLiteral("/private"))));
    QVERIFY(finished.wait(kLoadTimeout));
    // The engine shows the server's refusal; no credentials were ever sent.
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("refused"), kLoadTimeout);
    QVERIFY(!anyDialog);
    QCOMPARE(m_http.authorizations().size(), before);
}

int main(int argc, char* argv[]) {
    // Test names resolve to the local servers; their certificate is self-made, so the engine ignores its errors.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--host-resolver-rules=\"MAP *.test 127.0.0.1\" --ignore-certificate-errors");
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    registerRuvoScheme();
    QApplication app(argc, argv);
    TestAutofill test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_autofill.moc"
