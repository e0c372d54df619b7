// The window as a screen reader sees it, through the desktop's accessibility tree (AT-SPI over the session's
// accessibility bus): every control of the shell and of its dialogs has a name in the current language, also
// right after a language change, and web pages join the tree only when the session's accessibility bus reports
// assistive technology as on. The test runs in a desktop session of its own (atspi-session.sh: Xvfb, a session
// bus, the at-spi2-core bus launcher and registry), with a real window in this process and the built browser as
// a child process.

#include "accessibility/accessible_names.h"
#include "accessibility/assistive_technology.h"
#include "i18n/ui_text.h"
#include "page_tools/find_bar.h"
#include "tests/accessibility/atspi_tree.h"
#include "tests/support/engine_test.h"
#include "tests/vault_ui/vault_test_util.h"
#include "vault_ui/sign_in_dialog.h"
#include "vault_ui/vault_controller.h"
#include "window/main_window.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <memory>
#include <vector>

namespace {

constexpr int kTreeTimeout = 120000;
const QString kPassword = QStringLiteral("correct horse");

// The roles a user acts on; each needs a name to be told apart.
const QStringList kControlRoles{
    QStringLiteral("push button"),  QStringLiteral("toggle button"), QStringLiteral("check box"),
    QStringLiteral("radio button"), QStringLiteral("text"),          QStringLiteral("password text"),
    QStringLiteral("combo box"),    QStringLiteral("spin button"),   QStringLiteral("slider"),
    QStringLiteral("list"),         QStringLiteral("page tab")};

// The tree of the windows of process `pid` whose title `frames` accepts. The walk runs on a thread of its own,
// since the windows of this process answer it through this thread's event loop.
QList<AtspiNode> walkTree(qint64 pid, const std::function<bool(const QString&)>& frames = {}) {
    QList<AtspiNode> nodes;
    std::unique_ptr<QThread> walker(QThread::create([&] {
        AtspiTree tree;
        nodes = tree.nodes(pid, frames);
    }));
    walker->start();
    // Every call of the walk times out by itself, so the walk always ends.
    while (!walker->wait(QDeadlineTimer(20)))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return nodes;
}

QList<AtspiNode> windowTree(QWidget* window) {
    const QString title = window->windowTitle();
    return walkTree(QCoreApplication::applicationPid(), [title](const QString& frame) { return frame == title; });
}

bool hasControl(const QList<AtspiNode>& nodes, const QString& role, const QString& name) {
    return std::any_of(nodes.cbegin(), nodes.cend(),
                       [&](const AtspiNode& node) { return node.role == role && node.name == name; });
}

// What a screen reader would stumble over in a window in the language `code`: visible controls outside web pages
// without a name, and names or descriptions still in English where that language says otherwise. Empty when
// there is nothing.
QString readingProblems(const QList<AtspiNode>& nodes, const QString& code) {
    QSet<QString> english;
    const QByteArrayList keys = uiTextKeys(QStringLiteral("en"));
    for (const QByteArray& key : keys) {
        const QString text = uiTextIn(QStringLiteral("en"), key.constData());
        if (text != uiTextIn(code, key.constData()))
            english.insert(text);
    }
    QStringList problems;
    for (const AtspiNode& node : nodes) {
        if (!node.visible() || node.inWebDocument || !kControlRoles.contains(node.role))
            continue;
        if (node.name.trimmed().isEmpty())
            problems << QStringLiteral("unnamed %1 (%2) in %3").arg(node.role, node.description, node.frame);
        for (const QString& text : {node.name, node.description}) {
            if (english.contains(text))
                problems << QStringLiteral("%1 \"%2\" in English").arg(node.role, text);
        }
    }
    return problems.join(QStringLiteral("; "));
}

bool setStatus(const char* property, bool on) {
    QDBusMessage set =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QString::fromLatin1(property) << QVariant::fromValue(QDBusVariant(on));
    return QDBusConnection::sessionBus().call(set, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

QPushButton* toolbarButton(QWidget* window, const char* tipKey) {
    const auto buttons = window->findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (button->toolTip() == uiText(tipKey))
            return button;
    }
    return nullptr;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void windowControlsAreNamed();
    void dialogControlsAreNamed();
    void namesFollowTheLanguage();
    void assistiveTechnologyFollowsTheBus_data();
    void assistiveTechnologyFollowsTheBus();
    void pagesJoinTheTreeOnlyWithAssistiveTechnology_data();
    void pagesJoinTheTreeOnlyWithAssistiveTechnology();

private:
    // A step for a ModalScript: reads the dialog on top (its window, by title) into m_dialogs, then acts on it.
    std::function<void(QWidget*)> walkThen(std::function<void(QWidget*)> act);

    std::unique_ptr<MainWindow> m_window;
    QList<AtspiNode> m_dialogs; // what walkThen saw
};

void TestAccessibility::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("RUVO_ATSPI_SESSION"), "not in a session of atspi-session.sh");
    // As the program does at its start.
    new AccessibleNames(qApp);
    vault_test::changeSettings([](Settings& s) { s.bookmarksEnabled = true; });
    m_window = std::make_unique<MainWindow>(false, false);
    m_window->show();
    QVERIFY(QTest::qWaitFor([this] { return !windowTree(m_window.get()).isEmpty(); }, kTreeTimeout));
}

void TestAccessibility::cleanupTestCase() {
    m_window.reset();
}

// The toolbar, the address bar, the tab bar and the thin bars in the window, then the settings page with its
// switches, combos, list editors and buttons.
void TestAccessibility::windowControlsAreNamed() {
    m_window->findChild<FindBar*>()->open();
    // The download and permission bars show themselves for a download or a site's request; their controls are
    // the same.
    for (const char* bar : {"downloadBar", "permissionBar"})
        m_window->findChild<QWidget*>(QLatin1String(bar))->show();

    QList<AtspiNode> nodes = windowTree(m_window.get());
    QString problems = readingProblems(nodes, QStringLiteral("en"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    // Icon-only buttons are named by their tool tips, fields by their labels or placeholders.
    QVERIFY(hasControl(nodes, QStringLiteral("push button"), uiText("back")));
    QVERIFY(hasControl(nodes, QStringLiteral("push button"), uiText("settings")));
    QVERIFY(hasControl(nodes, QStringLiteral("text"), uiText("search.placeholder")));
    QVERIFY(hasControl(nodes, QStringLiteral("text"), uiText("find")));
    QVERIFY(hasControl(nodes, QStringLiteral("push button"), uiText("close")));

    m_window->openSettingsTab();
    nodes = windowTree(m_window.get());
    problems = readingProblems(nodes, QStringLiteral("en"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QVERIFY(hasControl(nodes, QStringLiteral("check box"), uiText("clear.cookies")));
    QVERIFY(hasControl(nodes, QStringLiteral("text"), uiText("filter.extra")));
}

std::function<void(QWidget*)> TestAccessibility::walkThen(std::function<void(QWidget*)> act) {
    return [this, act](QWidget* dialog) {
        const QList<AtspiNode> nodes = windowTree(dialog);
        m_dialogs += nodes;
        act(dialog);
        QVERIFY2(!nodes.isEmpty(), qPrintable(dialog->objectName()));
    };
}

// The master-password prompt in its three forms, the saved-passwords dialog and its add form and the bookmarks
// dialog, each opened as a user opens it; and the sign-in dialog that a site's request for a login opens.
void TestAccessibility::dialogControlsAreNamed() {
    m_dialogs.clear();
    auto reject = [](QWidget* w) {
        static_cast<QDialog*>(w)->reject();
    };
    {
        ModalScript script;
        script.expectDialog(QStringLiteral("vaultPrompt"), {}, walkThen(reject));
        toolbarButton(m_window.get(), "settings.passwords")->click();
        QVERIFY2(script.done(), qPrintable(script.failure()));
    }
    vault_test::createVault(kPassword);
    {
        ModalScript script;
        script.expectDialog(QStringLiteral("vaultPrompt"), {{QStringLiteral("vaultPassword"), kPassword}},
                            walkThen(ModalScript::pressOk));
        script.expectDialog(QStringLiteral("vaultDialog"), {},
                            walkThen([](QWidget* w) { ModalScript::clickButton(w, QStringLiteral("vaultAdd")); }));
        script.expectDialog(QStringLiteral("vaultAddDialog"), {}, walkThen(reject));
        script.expectDialogAgain(QStringLiteral("vaultDialog"),
                                 [](QWidget* w) { ModalScript::clickButton(w, QStringLiteral("vaultChange")); });
        script.expectDialog(QStringLiteral("vaultPrompt"), {}, walkThen(reject));
        script.expectDialogAgain(QStringLiteral("vaultDialog"), reject);
        toolbarButton(m_window.get(), "settings.passwords")->click();
        QVERIFY2(script.done(), qPrintable(script.failure()));
    }
    {
        ModalScript script;
        script.expectDialog(QStringLiteral("bookmarksDialog"), {}, walkThen(reject));
        toolbarButton(m_window.get(), "bookmarks")->click();
        QVERIFY2(script.done(), qPrintable(script.failure()));
    }
    SignInDialog signIn(QStringLiteral("site.test"), m_window.get());
    signIn.show();
    m_dialogs += windowTree(&signIn);
    signIn.close();

    const QString problems = readingProblems(m_dialogs, QStringLiteral("en"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    // The password fields are named by the labels above them, the site field of the add form by its heading,
    // the bookmark fields by placeholder and by name.
    QVERIFY(hasControl(m_dialogs, QStringLiteral("text"), uiText("vault.repeat")));
    QVERIFY(hasControl(m_dialogs, QStringLiteral("text"), uiText("vault.master")));
    QVERIFY(hasControl(m_dialogs, QStringLiteral("list"), uiText("vault.title")));
    QVERIFY(hasControl(m_dialogs, QStringLiteral("text"), uiText("vault.host")));
    QVERIFY(hasControl(m_dialogs, QStringLiteral("text"), uiText("bm.title")));
    QVERIFY(hasControl(m_dialogs, QStringLiteral("text"), uiText("a11y.address")));
    QVERIFY(hasControl(m_dialogs, QStringLiteral("text"), uiText("username")));
}

// After the language changes on the settings page, the window's controls read in the new language at once, and
// so do the dialogs opened after it.
void TestAccessibility::namesFollowTheLanguage() {
    m_window->openSettingsTab();
    QComboBox* languages = nullptr;
    for (QComboBox* combo : m_window->findChildren<QComboBox*>()) {
        if (combo->accessibleName() == uiText("settings.language"))
            languages = combo;
    }
    QVERIFY(languages);
    languages->setCurrentIndex(languages->findData(QStringLiteral("de")));
    QCOMPARE(uiLanguage(), QStringLiteral("de"));
    QLineEdit* addressBar = nullptr;
    for (QLineEdit* edit : m_window->findChildren<QLineEdit*>()) {
        if (edit->placeholderText() == uiText("search.placeholder"))
            addressBar = edit;
    }
    QVERIFY(addressBar);
    QTRY_COMPARE(addressBar->accessibleName(), uiText("search.placeholder"));

    const QList<AtspiNode> nodes = windowTree(m_window.get());
    QString problems = readingProblems(nodes, QStringLiteral("de"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QVERIFY(hasControl(nodes, QStringLiteral("push button"), uiTextIn(QStringLiteral("de"), "back")));
    QVERIFY(hasControl(nodes, QStringLiteral("text"), uiTextIn(QStringLiteral("de"), "search.placeholder")));
    QVERIFY(hasControl(nodes, QStringLiteral("push button"), uiTextIn(QStringLiteral("de"), "close")));
    // The toolkit leaves the tabs' close buttons out of the tree; what it would read is kept current all the same.
    QTabBar* tabBar = m_window->tabs()->tabBar();
    for (int i = 0; i < tabBar->count(); ++i)
        QTRY_COMPARE(tabBar->tabButton(i, QTabBar::RightSide)->accessibleName(),
                     uiTextIn(QStringLiteral("de"), "tab.close"));
    QCOMPARE(tabBar->findChild<QWidget*>(QStringLiteral("ScrollLeftButton"))->accessibleName(),
             QCoreApplication::translate("QTabBar", "Scroll Left"));

    m_dialogs.clear();
    m_window->vaultUi()->lockVault(false);
    ModalScript script;
    script.expectDialog(QStringLiteral("vaultPrompt"), {{QStringLiteral("vaultPassword"), kPassword}},
                        walkThen(ModalScript::pressOk));
    script.expectDialog(QStringLiteral("bookmarksDialog"), {},
                        walkThen([](QWidget* w) { static_cast<QDialog*>(w)->reject(); }));
    toolbarButton(m_window.get(), "bookmarks")->click();
    QVERIFY2(script.done(), qPrintable(script.failure()));
    problems = readingProblems(m_dialogs, QStringLiteral("de"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QVERIFY(hasControl(m_dialogs, QStringLiteral("text"), uiTextIn(QStringLiteral("de"), "a11y.address")));
}

void TestAccessibility::assistiveTechnologyFollowsTheBus_data() {
    QTest::addColumn<bool>("isEnabled");
    QTest::addColumn<bool>("screenReader");
    QTest::addColumn<bool>("on");
    QTest::newRow("nothing on") << false << false << false;
    QTest::newRow("accessibility on") << true << false << true;
    QTest::newRow("screen reader on") << false << true << true;
}

// The start-up step reads the session's accessibility bus and tells the engine through its variable.
void TestAccessibility::assistiveTechnologyFollowsTheBus() {
    QFETCH(bool, isEnabled);
    QFETCH(bool, screenReader);
    QFETCH(bool, on);
    auto restore = qScopeGuard([] {
        setStatus("IsEnabled", true);
        setStatus("ScreenReaderEnabled", false);
        qunsetenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY");
    });
    QVERIFY(setStatus("IsEnabled", isEnabled));
    QVERIFY(setStatus("ScreenReaderEnabled", screenReader));
    qunsetenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY");
    QCOMPARE(assistiveTechnologyOn(), on);
    exposeWebContentWhenAssistiveTechnologyOn();
    QCOMPARE(qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"), on);
}

void TestAccessibility::pagesJoinTheTreeOnlyWithAssistiveTechnology_data() {
    QTest::addColumn<bool>("on");
    QTest::newRow("assistive technology on") << true;
    QTest::newRow("assistive technology off") << false;
}

// The built browser, started as a user starts it with a local page. With assistive technology off the toolkit's
// own bridge is forced on, so that the tree can be read: the window is in it, the page is not.
void TestAccessibility::pagesJoinTheTreeOnlyWithAssistiveTechnology() {
    QFETCH(bool, on);
    auto restore = qScopeGuard([] { setStatus("IsEnabled", true); });
    QVERIFY(setStatus("IsEnabled", on));

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString page = root.filePath(QStringLiteral("page.html"));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The title changes once the page has loaded and drawn.
    file.write("<!doctype html><title>probe</title><h1>Readable heading 7391</h1><p>A paragraph to read.</p>"
               "<script>addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => "
               "document.title = 'probe loaded')));</script>");
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = root.filePath(QLatin1String(folder));
        QVERIFY(QDir().mkpath(path));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        env.insert(QLatin1String(folder), path);
    }
    env.remove(QStringLiteral("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"));
    if (!on)
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QProcess browser;
    browser.setProcessEnvironment(env);
    browser.setProcessChannelMode(QProcess::ForwardedChannels);
    browser.start(qEnvironmentVariable("RUVO_BUILD_DIR") + QStringLiteral("/ruvo-browser"), {page});
    QVERIFY(browser.waitForStarted(10000));
    auto stop = qScopeGuard([&browser] {
        browser.terminate();
        if (!browser.waitForFinished(30000))
            browser.kill();
        browser.waitForFinished(10000);
    });

    const qint64 pid = browser.processId();
    auto loaded = [](const QString& frame) {
        return frame.startsWith(QLatin1String("probe loaded"));
    };
    QList<AtspiNode> nodes;
    // Each walk takes a while: the waits count time, not tries.
    QVERIFY(QTest::qWaitFor([&] { return !(nodes = walkTree(pid, loaded)).isEmpty(); }, kTreeTimeout));
    const QString problems = readingProblems(nodes, QStringLiteral("en"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));

    auto pageText = [](const QList<AtspiNode>& tree) {
        QStringList texts;
        for (const AtspiNode& node : tree) {
            if (node.inWebDocument && node.role != QLatin1String("web document"))
                texts << node.name;
        }
        return texts;
    };
    if (on) {
        QVERIFY(QTest::qWaitFor(
            [&] { return pageText(nodes = walkTree(pid, loaded)).contains(QStringLiteral("Readable heading 7391")); },
            kTreeTimeout));
    } else {
        QVERIFY(std::any_of(nodes.cbegin(), nodes.cend(),
                            [](const AtspiNode& node) { return node.role == QLatin1String("web document"); }));
        QVERIFY2(pageText(nodes).isEmpty(), qPrintable(pageText(nodes).join(QStringLiteral("; "))));
    }
}

int main(int argc, char* argv[]) {
    // The test needs a desktop session of its own; it starts one and runs again inside it.
    if (!qEnvironmentVariableIsSet("RUVO_ATSPI_SESSION")) {
        QByteArray script = qgetenv("RUVO_SOURCE_DIR") + "/tests/accessibility/atspi-session.sh";
        std::vector<char*> args{const_cast<char*>("sh"), script.data()};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv("/bin/sh", args.data());
        std::perror("atspi-session.sh");
        return 1;
    }
    // The toolkit's accessibility bridge talks to the desktop over its X display.
    qputenv("QT_QPA_PLATFORM", "xcb");
    return runEngineTest<TestAccessibility>(argc, argv);
}

#include "tst_accessibility.moc"
