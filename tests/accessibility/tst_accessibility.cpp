// The window as a screen reader sees it, through the desktop's accessibility tree (AT-SPI over the session's
// accessibility bus): every control of the shell and of its dialogs has a name in the current language, also
// right after a language change, and web pages join the tree only when the session's accessibility bus reports
// assistive technology as on. The test runs in a desktop session of its own (atspi-session.sh: Xvfb, a session
// bus, the at-spi2-core bus launcher and registry), with a real window in this process and the built browser as
// a child process.

#include "accessibility/accessible_names.h"
#include "accessibility/assistive_technology.h"
#include "downloads/download_manager.h"
#include "extensions/ui/extension_popup.h"
#include "extensions/ui/extensions_button.h"
#include "i18n/ui_text.h"
#include "page_tools/find_bar.h"
#include "platform/data_locations.h"
#include "tests/accessibility/atspi_tree.h"
#include "tests/extensions/extension_fixture.h"
#include "tests/support/engine_test.h"
#include "tests/vault_ui/vault_test_util.h"
#include "vault_ui/sign_in_dialog.h"
#include "vault_ui/vault_controller.h"
#include "web/browser_profile.h"
#include "window/main_window.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QLabel>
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

// The extension the window runs: one with an action popup, installed as the install step leaves it.
const QString kExtensionId = QStringLiteral("cdpgjlfamkhonbiecdpgjlfamkhonbie");

// Every widget on screen in the window `top` that a user can reach with the keyboard or press (a focusable widget,
// or any button) and that the toolkit would announce without a name, as "class objectName". Page content is the
// engine's and is left out.
QStringList unnamedWidgets(QWidget* top) {
    QStringList unnamed;
    const auto widgets = top->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisible() || widget->window() != top)
            continue;
        bool inPage = false;
        for (QWidget* w = widget; w && !inPage; w = w->parentWidget())
            inPage = qobject_cast<QWebEngineView*>(w) != nullptr;
        // The field inside a spin or combo box is read out as part of it.
        QWidget* parent = widget->parentWidget();
        const bool part = parent && (qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent));
        if (inPage || part || (widget->focusPolicy() == Qt::NoFocus && !qobject_cast<QAbstractButton*>(widget)))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 %2").arg(QLatin1String(widget->metaObject()->className()),
                                                   widget->objectName());
    }
    return unnamed;
}

QString describedAs(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Description) : QString();
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void controlsAreNamed_data();
    void controlsAreNamed();
    void buttonsSayWhatTheyActOn();
    void namesFollowTheLanguage();
    void assistiveTechnologyFollowsTheBus_data();
    void assistiveTechnologyFollowsTheBus();
    void pagesJoinTheTreeOnlyWithAssistiveTechnology_data();
    void pagesJoinTheTreeOnlyWithAssistiveTechnology();

private:
    // A step for a ModalScript: reads the dialog on top with readWindow, then acts on it.
    std::function<void(QWidget*)> walkThen(std::function<void(QWidget*)> act);
    // Opens the surface named by a row of controlsAreNamed as a user opens it, reads its window into m_widgets
    // (unnamed widgets) and m_dialogs (its accessibility tree) while it is on screen, and closes it again.
    void readSurface(const QString& surface);
    void readWindow(QWidget* top);

    std::unique_ptr<MainWindow> m_window;
    QList<AtspiNode> m_dialogs; // the accessibility tree of what readWindow and walkThen read
    QStringList m_widgets;      // what readWindow found unnamed
};

void TestAccessibility::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("RUVO_ATSPI_SESSION"), "not in a session of atspi-session.sh");
    // As the program does at its start.
    new AccessibleNames(qApp);
    // An installed, running extension with a popup brings the extensions button, its popup and a full
    // Extensions card with a row of its own.
    QVERIFY(fixture::writeFiles(dataRoot() + QStringLiteral("/profile/extensions/") + kExtensionId,
                                fixture::markerFiles()));
    vault_test::changeSettings([](Settings& s) {
        s.bookmarksEnabled = true;
        s.extensionsOn = true;
        s.enabledExtensions = {kExtensionId};
    });
    m_window = std::make_unique<MainWindow>(false, false);
    m_window->show();
    QVERIFY(QTest::qWaitFor([this] { return !windowTree(m_window.get()).isEmpty(); }, kTreeTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(toolbarButton(m_window.get(), "ext.button")->isVisible(), kTreeTimeout);
}

void TestAccessibility::cleanupTestCase() {
    m_window.reset();
}

void TestAccessibility::controlsAreNamed_data() {
    QTest::addColumn<QString>("surface");
    // Controls the surface must show with these names, as "role|name": what a user of it reads out first.
    QTest::addColumn<QStringList>("named");
    const auto row = [](const char* role, const char* key) {
        return QString::fromLatin1(role) + QLatin1Char('|') + uiText(key);
    };
    // Icon-only buttons are named by their tool tips, fields by their labels or placeholders.
    QTest::newRow("window with its bars") << QStringLiteral("window")
                                          << QStringList{row("push button", "back"),
                                                         row("push button", "settings"),
                                                         row("push button", "ext.button"),
                                                         row("text", "search.placeholder"),
                                                         row("text", "find"),
                                                         row("push button", "close"),
                                                         row("list", "downloads")};
    QTest::newRow("settings page") << QStringLiteral("settings")
                                   << QStringList{row("check box", "clear.cookies"), row("text", "filter.extra"),
                                                  row("check box", "settings.extensions"),
                                                  row("push button", "ext.install.folder")};
    QTest::newRow("extension popup") << QStringLiteral("popup") << QStringList();
    QTest::newRow("Onionize window") << QStringLiteral("onionize")
                                     << QStringList{row("label", "anon.banner.tor"), row("check box", "onion.on")};
    QTest::newRow("master password prompt, create")
        << QStringLiteral("create") << QStringList{row("text", "vault.new"), row("text", "vault.repeat")};
    QTest::newRow("master password prompt, unlock")
        << QStringLiteral("unlock") << QStringList{row("text", "vault.master")};
    QTest::newRow("saved passwords") << QStringLiteral("vault") << QStringList{row("list", "vault.title")};
    QTest::newRow("saved password form") << QStringLiteral("add") << QStringList{row("text", "vault.host")};
    QTest::newRow("master password prompt, change")
        << QStringLiteral("change") << QStringList{row("text", "vault.current")};
    QTest::newRow("bookmarks") << QStringLiteral("bookmarks")
                               << QStringList{row("text", "bm.title"), row("text", "a11y.address")};
    QTest::newRow("site sign-in") << QStringLiteral("signIn") << QStringList{row("text", "username")};
}

// Each surface as a screen reader meets it: every control a user reaches or presses has a name, both as the
// toolkit reports it for each widget and in the desktop's accessibility tree, where no name or description is
// left in English.
void TestAccessibility::controlsAreNamed() {
    QFETCH(QString, surface);
    QFETCH(QStringList, named);
    m_widgets.clear();
    m_dialogs.clear();
    readSurface(surface);
    if (QTest::currentTestFailed())
        return;
    // The toolkit lists no popup among the application's windows (a reader learns of one as it opens).
    QVERIFY2(!m_dialogs.isEmpty() || surface == QLatin1String("popup"), "nothing in the accessibility tree");
    QVERIFY2(m_widgets.isEmpty(), qPrintable(QStringLiteral("unnamed: ") + m_widgets.join(QStringLiteral("; "))));
    const QString problems = readingProblems(m_dialogs, QStringLiteral("en"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QStringList present;
    for (const AtspiNode& node : std::as_const(m_dialogs))
        present << node.role + QLatin1Char('|') + node.name;
    for (const QString& control : std::as_const(named))
        QVERIFY2(present.contains(control),
                 qPrintable(control + QStringLiteral(" not among: ") + present.join(QStringLiteral(", "))));
}

void TestAccessibility::readWindow(QWidget* top) {
    m_widgets += unnamedWidgets(top);
    m_dialogs += windowTree(top);
}

std::function<void(QWidget*)> TestAccessibility::walkThen(std::function<void(QWidget*)> act) {
    return [this, act](QWidget* dialog) {
        const qsizetype before = m_dialogs.size();
        readWindow(dialog);
        const bool listed = m_dialogs.size() > before;
        act(dialog);
        QVERIFY2(listed, qPrintable(dialog->objectName()));
    };
}

void TestAccessibility::readSurface(const QString& surface) {
    auto reject = [](QWidget* w) {
        static_cast<QDialog*>(w)->reject();
    };
    if (surface == QLatin1String("window")) {
        // The find bar opens with Ctrl+F, the downloads bar with a download, the permission bar with a site's
        // request: their controls are the same with any content.
        m_window->findChild<FindBar*>()->open();
        m_window->findChild<DownloadManager*>()->addSavedFile(QDir::home().filePath(QStringLiteral("page.pdf")), true);
        m_window->findChild<QWidget*>(QStringLiteral("permissionBar"))->show();
        readWindow(m_window.get());
    } else if (surface == QLatin1String("settings")) {
        m_window->openSettingsTab();
        readWindow(m_window.get());
    } else if (surface == QLatin1String("popup")) {
        auto* button = m_window->findChild<ExtensionsButton*>();
        const QList<ExtensionInfo> running = m_window->profile()->activeExtensions();
        QCOMPARE(running.size(), 1);
        button->openPopup(running.constFirst().actionPopupUrl);
        ExtensionPopup* popup = button->popup();
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        m_widgets += unnamedWidgets(popup);
        // A popup is read out by its extension's name.
        QCOMPARE(QAccessible::queryAccessibleInterface(popup)->text(QAccessible::Name), QStringLiteral("Marker"));
        button->closePopup();
    } else if (surface == QLatin1String("onionize")) {
        MainWindow onion(true, true);
        onion.setWindowTitle(QStringLiteral("Onionize under test"));
        onion.show();
        QVERIFY(QTest::qWaitForWindowExposed(&onion));
        QVERIFY(QTest::qWaitFor([&] { return !windowTree(&onion).isEmpty(); }, kTreeTimeout));
        readWindow(&onion);
    } else if (surface == QLatin1String("signIn")) {
        SignInDialog signIn(QStringLiteral("site.test"), m_window.get());
        signIn.show();
        QVERIFY(QTest::qWaitForWindowExposed(&signIn));
        readWindow(&signIn);
        signIn.close();
    } else if (surface == QLatin1String("create")) {
        QFile::remove(vault_test::vaultPath());
        m_window->vaultUi()->lockVault(false);
        ModalScript script;
        script.expectDialog(QStringLiteral("vaultPrompt"), {}, walkThen(reject));
        toolbarButton(m_window.get(), "settings.passwords")->click();
        QVERIFY2(script.done(), qPrintable(script.failure()));
    } else {
        // Everything else lies behind the master password.
        if (!QFile::exists(vault_test::vaultPath()))
            vault_test::createVault(kPassword);
        m_window->vaultUi()->lockVault(false);
        ModalScript script;
        if (surface == QLatin1String("unlock")) {
            script.expectDialog(QStringLiteral("vaultPrompt"), {}, walkThen(reject));
        } else {
            script.expectDialog(QStringLiteral("vaultPrompt"), {{QStringLiteral("vaultPassword"), kPassword}},
                                ModalScript::pressOk);
        }
        if (surface == QLatin1String("vault")) {
            script.expectDialog(QStringLiteral("vaultDialog"), {}, walkThen(reject));
        } else if (surface == QLatin1String("add") || surface == QLatin1String("change")) {
            const bool add = surface == QLatin1String("add");
            script.expectDialog(QStringLiteral("vaultDialog"), {}, [add](QWidget* w) {
                ModalScript::clickButton(w, add ? QStringLiteral("vaultAdd") : QStringLiteral("vaultChange"));
            });
            script.expectDialog(add ? QStringLiteral("vaultAddDialog") : QStringLiteral("vaultPrompt"), {},
                                walkThen(reject));
            script.expectDialogAgain(QStringLiteral("vaultDialog"), reject);
        } else if (surface == QLatin1String("bookmarks")) {
            script.expectDialog(QStringLiteral("bookmarksDialog"), {}, walkThen(reject));
        }
        toolbarButton(m_window.get(), surface == QLatin1String("bookmarks") ? "bookmarks" : "settings.passwords")
            ->click();
        QVERIFY2(script.done(), qPrintable(script.failure()));
    }
}

// A button whose own text does not say what it acts on is described by the row it sits in, and the description
// follows that row's text.
void TestAccessibility::buttonsSayWhatTheyActOn() {
    m_window->findChild<DownloadManager*>()->addSavedFile(QDir::home().filePath(QStringLiteral("report.pdf")), true);
    QPushButton* open = nullptr;
    for (QPushButton* button : m_window->findChildren<QPushButton*>(QStringLiteral("dlFileOpen"))) {
        if (button->parentWidget()->findChild<QLabel*>()->text() == QLatin1String("report.pdf"))
            open = button;
    }
    QVERIFY(open);
    QTRY_COMPARE(describedAs(open), QStringLiteral("report.pdf"));

    // The permission bar's buttons read out the request; a new request changes the text in place.
    QWidget* bar = m_window->findChild<QWidget*>(QStringLiteral("permissionBar"));
    auto* text = bar->findChild<QLabel*>(QStringLiteral("permissionText"));
    bar->show();
    text->setText(QStringLiteral("site.test wants to show notifications."));
    auto* allow = bar->findChild<QPushButton*>(QStringLiteral("permAllow"));
    QTRY_COMPARE(describedAs(allow), text->text());
    text->setText(QStringLiteral("other.test wants to know your location."));
    QTRY_COMPARE(describedAs(allow), text->text());
    bar->hide();

    // Each extension's Remove button names the extension, and its switch reads out the description.
    m_window->openSettingsTab();
    QPushButton* remove = nullptr;
    for (QPushButton* button : m_window->findChildren<QPushButton*>()) {
        if (button->text() == uiText("ext.remove"))
            remove = button;
    }
    QVERIFY(remove);
    QTRY_COMPARE(describedAs(remove), QStringLiteral("Marker"));
    // Toolbar buttons keep their tool tips as descriptions.
    QCOMPARE(describedAs(toolbarButton(m_window.get(), "back")), uiText("back"));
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
