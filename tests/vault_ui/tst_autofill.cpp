// Autofill and the sign-in dialog on real engine pages, served by local HTTPS and HTTP servers under *.test names:
// logins go only to the page of their own origin (scheme, host and port), never into a cross-origin frame or a form
// that sends elsewhere, and exactly as saved. The user name is filled when the page has loaded; the password only
// when the user clicks or presses a key in the login's fields (real input events through Qt), so that the page's
// scripts cannot read it before.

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

// The page's own script keeps what it can see of the password: at every input event, and at the start of every
// click or key press, before the event reaches the fields.
const QString kLoginScript = QStringLiteral(
    "<script>window.inputs=0;window.seen=[];const pw=function(){return document.getElementById('p').value;};"
    "document.addEventListener('input',function(){window.inputs++;window.seen.push(pw());},true);"
    "for(const k of ['mousedown','keydown'])window.addEventListener(k,function(){window.seen.push(pw());},true);"
    "window.addEventListener('message',function(e){if(e.data==='values')"
    "e.source.postMessage({u:document.getElementById('u').value,p:pw()},'*');});</script>");

// A login form whose opening tag is `form`.
QString loginPage(const QString& form) {
    return QStringLiteral("<title>login</title>") + form +
           QStringLiteral("<input type=text name=username id=u><input type=password id=p></form>") + kLoginScript;
}

const QString kLoginPage = loginPage(QStringLiteral("<form>"));

enum class Gesture { None, ClickPassword, ClickUser, TabInUser, TypeInPassword, ScriptEvents };

QStringList fieldValues(QWebEngineView* view) {
    // Queued behind anything the window ran in the page after loading, so a fill would already be there.
    return evaluate(view, QStringLiteral("[document.getElementById('u').value, document.getElementById('p').value]"))
        .toStringList();
}

// Real input events, delivered to the widget that passes them to the engine.
void act(QWebEngineView* view, Gesture gesture) {
    QWidget* input = view->focusProxy();
    switch (gesture) {
    case Gesture::None:
        return;
    case Gesture::ClickPassword:
    case Gesture::ClickUser:
        QTest::mouseClick(input, Qt::LeftButton, {},
                          centreOf(view, gesture == Gesture::ClickUser ? QStringLiteral("#u") : QStringLiteral("#p")));
        return;
    case Gesture::TabInUser:
    case Gesture::TypeInPassword:
        evaluate(view, QStringLiteral("document.getElementById('%1').focus()")
                           .arg(gesture == Gesture::TabInUser ? QStringLiteral("u") : QStringLiteral("p")));
        if (gesture == Gesture::TabInUser)
            QTest::keyClick(input, Qt::Key_Tab);
        else
            QTest::keyClick(input, Qt::Key_X);
        return;
    case Gesture::ScriptEvents:
        // Everything a script can do to look like the user: none of it is trusted.
        evaluate(view,
                 QStringLiteral("for(const id of ['u','p']){const f=document.getElementById(id);f.focus();f.click();"
                                "for(const k of ['mousedown','mouseup','pointerdown'])"
                                "f.dispatchEvent(new MouseEvent(k,{bubbles:true}));"
                                "f.dispatchEvent(new KeyboardEvent('keydown',{key:'Tab',bubbles:true}));}"));
        return;
    }
}

void setEntries(VaultStore& vault, const QList<VaultEntry>& entries) {
    for (const VaultEntry& e : vault.entries())
        (void)vault.removeHost(e.host);
    for (const VaultEntry& e : entries)
        QVERIFY(vault.saveEntry(e));
}

} // namespace

Q_DECLARE_METATYPE(Gesture)

class TestAutofill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void fills_data();
    void fills();
    void passwordWaitsForTheUser_data();
    void passwordWaitsForTheUser();
    void crossOriginFrameStaysEmpty();
    void nothingFilledWhenOffOrLocked_data();
    void nothingFilledWhenOffOrLocked();
    void signInSavesTheLogin();
    void noSignInWithoutSavedPasswords();

private:
    QString httpsSite(const QString& host = QStringLiteral("site.test")) const {
        return QStringLiteral("https://%1:%2").arg(host).arg(m_https.port());
    }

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
    // clang-format off
    const QString elsewhere = httpsSite(QStringLiteral("other.test")) + QStringLiteral("/steal");
    m_https.setPage(QStringLiteral("/form-home"), loginPage(QStringLiteral("<form action='/session' method=post>")));
    m_https.setPage(QStringLiteral("/form-elsewhere"), loginPage(QStringLiteral("<form action='%1' method=post>").arg(elsewhere)));
    m_https.setPage(QStringLiteral("/form-other-port"), loginPage(QStringLiteral("<form action='https://site.test:1/steal'>")));
    m_https.setPage(QStringLiteral("/form-script"), loginPage(QStringLiteral("<form action='javascript:void(0)'>")));
    m_https.setPage(QStringLiteral("/form-named-action"),
                    loginPage(QStringLiteral("<form action='%1'><input type=hidden name=action value='/session'>").arg(elsewhere)));
    m_https.setPage(QStringLiteral("/form-button-elsewhere"),
                    loginPage(QStringLiteral("<form><button formaction='%1'>go</button>").arg(elsewhere)));
    // The page's script sends the form elsewhere at the user's click, before the click reaches the field.
    m_https.setPage(QStringLiteral("/form-turns-away"), loginPage(QStringLiteral("<form id=f>")) +
                    QStringLiteral("<script>window.addEventListener('mousedown',function(){"
                                   "document.getElementById('f').action='%1';},true);</script>").arg(elsewhere));
    // clang-format on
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
    const QString httpSite = QStringLiteral("http://site.test:%1").arg(m_http.port());
    // clang-format off
    QTest::newRow("https page of the saved origin") << QStringList{httpsSite("other.test"), httpsSite()} << https << "u1";
    QTest::newRow("site saved in upper case") << QStringList{httpsSite().toUpper()} << https << "u0";
    QTest::newRow("two logins for the origin") << QStringList{httpsSite(), httpsSite()} << https << "";
    QTest::newRow("another host") << QStringList{httpsSite("other.test")} << https << "";
    QTest::newRow("a parent domain") << QStringList{httpsSite("test")} << https << "";
    QTest::newRow("saved without the port") << QStringList{"site.test"} << https << "";
    QTest::newRow("saved for another port") << QStringList{"https://site.test:1"} << https << "";
    QTest::newRow("plain http page, https login") << QStringList{httpsSite(), QStringLiteral("site.test:%1").arg(m_http.port())} << http << "";
    QTest::newRow("plain http page, saved for http") << QStringList{httpSite} << http << "u0";
    QTest::newRow("plain http page, saved for http without the port") << QStringList{"http://site.test"} << http << "";
    // clang-format on
}

void TestAutofill::fills() {
    QFETCH(QStringList, sites);
    QFETCH(QString, page);
    QFETCH(QString, filledUser);
    createVault(kPassword);
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(unlockThroughPrompt(window, kPassword));
    QList<VaultEntry> entries;
    for (int i = 0; i < sites.size(); ++i)
        entries.append({sites.at(i), QStringLiteral("u%1").arg(i), kTrickyPassword});
    setEntries(window.vaultUi()->vault(), entries);

    QWebEngineView* view = window.currentView();
    QVERIFY(load(view, QUrl(page)));
    if (filledUser.isEmpty()) {
        act(view, Gesture::ClickPassword);
        QCOMPARE(fieldValues(view), (QStringList{QString(), QString()}));
        QCOMPARE(evaluate(view, QStringLiteral("window.inputs")).toInt(), 0);
        return;
    }
    // The user name at once; the page reads no password until the user clicks into its field.
    QTRY_COMPARE_WITH_TIMEOUT(fieldValues(view), (QStringList{filledUser, QString()}), kLoadTimeout);
    act(view, Gesture::ClickPassword);
    QTRY_COMPARE_WITH_TIMEOUT(fieldValues(view), (QStringList{filledUser, kTrickyPassword}), kLoadTimeout);
    // Page scripts are told, once per field, and saw no password before the click.
    QCOMPARE(evaluate(view, QStringLiteral("window.inputs")).toInt(), 2);
    QCOMPARE(evaluate(view, QStringLiteral("window.seen.filter(function(v){return v!=='';}).length")).toInt(), 1);
}

void TestAutofill::passwordWaitsForTheUser_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<QString>("user");     // in the field afterwards
    QTest::addColumn<QString>("password"); // in the field afterwards
    const QString u = QStringLiteral("ada");
    const QString p = kPassword;
    // clang-format off
    QTest::newRow("nothing done") << "/login" << Gesture::None << u << "";
    QTest::newRow("click in the password field") << "/login" << Gesture::ClickPassword << u << p;
    QTest::newRow("click in the user-name field") << "/login" << Gesture::ClickUser << u << p;
    QTest::newRow("Tab in the user-name field") << "/login" << Gesture::TabInUser << u << p;
    QTest::newRow("typing a password of one's own") << "/login" << Gesture::TypeInPassword << u << "x";
    QTest::newRow("events made by a script") << "/login" << Gesture::ScriptEvents << u << "";
    QTest::newRow("form sent to the page's origin") << "/form-home" << Gesture::ClickPassword << u << p;
    QTest::newRow("form sent to another origin") << "/form-elsewhere" << Gesture::ClickPassword << "" << "";
    QTest::newRow("form sent to another port") << "/form-other-port" << Gesture::ClickPassword << "" << "";
    QTest::newRow("form sent to a script") << "/form-script" << Gesture::ClickPassword << "" << "";
    QTest::newRow("a control named action hides where it goes") << "/form-named-action" << Gesture::ClickPassword << "" << "";
    QTest::newRow("a button sends it to another origin") << "/form-button-elsewhere" << Gesture::ClickPassword << "" << "";
    QTest::newRow("the page sends it elsewhere at the click") << "/form-turns-away" << Gesture::ClickPassword << u << "";
    // clang-format on
}

void TestAutofill::passwordWaitsForTheUser() {
    QFETCH(QString, path);
    QFETCH(Gesture, gesture);
    QFETCH(QString, user);
    QFETCH(QString, password);
    createVault(kPassword, {{httpsSite(), QStringLiteral("ada"), kPassword}});
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(unlockThroughPrompt(window, kPassword));
    QWebEngineView* view = window.currentView();
    QVERIFY(load(view, QUrl(m_https.url(QStringLiteral("site.test"), path))));
    QTRY_COMPARE_WITH_TIMEOUT(fieldValues(view), (QStringList{user, QString()}), kLoadTimeout);

    act(view, gesture);
    QTRY_COMPARE_WITH_TIMEOUT(fieldValues(view), (QStringList{user, password}), kLoadTimeout);
    // Whatever the page looked at up to the user's act held no password.
    const QStringList seen = evaluate(view, QStringLiteral("window.seen")).toStringList();
    QVERIFY2(!seen.mid(0, seen.size() - 1).contains(kPassword), qPrintable(seen.join(QLatin1Char('|'))));
}

void TestAutofill::crossOriginFrameStaysEmpty() {
    createVault(kPassword);
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(unlockThroughPrompt(window, kPassword));
    // Both origins have a login; the frame's is never used, since only the top document is filled.
    setEntries(window.vaultUi()->vault(),
               {{httpsSite(), "top", "top-pw"}, {httpsSite(QStringLiteral("other.test")), "framed", "framed-pw"}});
    QWebEngineView* view = window.currentView();
    QVERIFY(load(view, QUrl(m_https.url(QStringLiteral("site.test"), QStringLiteral("/framed")))));
    QTRY_COMPARE_WITH_TIMEOUT(fieldValues(view), (QStringList{"top", QString()}), kLoadTimeout);
    act(view, Gesture::ClickPassword);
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
    createVault(kPassword, {{httpsSite(), "ada", "pw"}});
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
    // Saved for the request's whole origin, so that it fills that page's form and no other port's.
    QCOMPARE(entries.first().host, httpsSite());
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
