// Whole browser sessions of the built executable, as a user runs it: its own X display (Xvfb, so the engine and
// Qt draw with GL and would cache shaders), a fresh home, process hardening on (no RUVO_ALLOW_DEBUG). The test
// drives the page through the engine's remote debugging endpoint, closes the window as a window manager does,
// and then looks at what the session left on disk.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <xcb/xcb.h>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

constexpr int kStartTimeout = 90000;
constexpr int kLoadTimeout = 30000;

QString browserPath() {
    return qEnvironmentVariable("RUVO_BUILD_DIR") + QStringLiteral("/ruvo-browser");
}

// The address of the page visited in each session; no file may hold it afterwards.
constexpr char kPagePath[] = "/visited-page-address";

// A page that names an icon, uses site storage and draws with WebGL where the driver allows it.
const QByteArray kPage = R"(<!doctype html><title>residue probe</title><link rel="icon" href="/icon.png">
<canvas id="c" width="64" height="64"></canvas><script>
const gl = document.getElementById('c').getContext('webgl');
if (gl) {
  const s = gl.createShader(gl.VERTEX_SHADER);
  gl.shaderSource(s, 'void main(){gl_Position=vec4(0.0);gl_PointSize=1.0;}');
  gl.compileShader(s);
  gl.clearColor(0.2, 0.4, 0.6, 1.0); gl.clear(gl.COLOR_BUFFER_BIT);
}
localStorage.setItem('probe', 'stored');
</script>)";

// A 1x1 PNG for the page icon.
const QByteArray kIcon = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

// Answers every request with the probe page, or the icon for "/icon.png" and "/favicon.ico".
class PageServer : public QObject {
public:
    PageServer() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { answer(socket); });
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }

private:
    static void answer(QTcpSocket* socket) {
        if (!socket->canReadLine() || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        const QByteArray path = socket->readLine().split(' ').value(1);
        const bool icon = path == "/icon.png" || path == "/favicon.ico";
        const QByteArray body = icon ? kIcon : kPage;
        socket->write(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: ") + (icon ? "image/png" : "text/html") +
                      "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                      body);
        socket->disconnectFromHost();
    }
    QTcpServer m_server;
};

// The engine's remote debugging endpoint: the page list over plain HTTP, one script over its web socket.
class DevTools {
public:
    explicit DevTools(quint16 port) : m_port(port) {}

    QJsonArray targets() const {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (!socket.waitForConnected(2000))
            return {};
        socket.write("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // The endpoint keeps the connection open: the reply ends where its Content-Length says.
        QByteArray reply;
        qsizetype end = -1;
        while ((end < 0 || reply.size() < end) && socket.waitForReadyRead(5000)) {
            reply += socket.readAll();
            const qsizetype body = reply.indexOf("\r\n\r\n");
            const QRegularExpressionMatch length =
                QRegularExpression(QStringLiteral("Content-Length: *(\\d+)"), QRegularExpression::CaseInsensitiveOption)
                    .match(QString::fromLatin1(reply.left(body)));
            if (body >= 0 && length.hasMatch())
                end = body + 4 + length.captured(1).toLongLong();
        }
        return QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).array();
    }

    // The first page target whose title is `title`, or an empty object.
    QJsonObject pageTitled(const QString& title) const {
        const QJsonArray list = targets();
        for (const QJsonValue& target : list) {
            if (target[QLatin1String("type")] == QLatin1String("page") && target[QLatin1String("title")] == title)
                return target.toObject();
        }
        return {};
    }

    // Runs a script in the page through the protocol's Runtime.evaluate; true once the engine answered.
    bool evaluate(const QJsonObject& target, const QString& expression) const {
        const QUrl ws(target[QLatin1String("webSocketDebuggerUrl")].toString());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (!socket.waitForConnected(2000))
            return false;
        socket.write("GET " + ws.path().toLatin1() +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray reply;
        while (!reply.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
            reply += socket.readAll();
        if (!reply.startsWith("HTTP/1.1 101"))
            return false;
        const QJsonObject call{
            {"id", 1}, {"method", "Runtime.evaluate"}, {"params", QJsonObject{{"expression", expression}}}};
        socket.write(maskedTextFrame(QJsonDocument(call).toJson(QJsonDocument::Compact)));
        reply = reply.mid(reply.indexOf("\r\n\r\n") + 4);
        while (!reply.contains("\"id\":1") && socket.waitForReadyRead(10000))
            reply += socket.readAll();
        return reply.contains("\"id\":1");
    }

private:
    // A client frame must be masked; a fixed mask serves, the endpoint is local.
    static QByteArray maskedTextFrame(const QByteArray& payload) {
        QByteArray frame("\x81", 1);
        if (payload.size() < 126) {
            frame += char(0x80 | payload.size());
        } else {
            frame += char(0x80 | 126);
            frame += char(payload.size() >> 8);
            frame += char(payload.size() & 0xff);
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame += char(payload.at(i) ^ mask[i % 4]);
        return frame;
    }
    quint16 m_port;
};

// The mapped top-level windows of the display; with `close`, asks each to close as a window manager's close button
// does (WM_DELETE_WINDOW), which ends the session the way a user ends it.
int topLevelWindows(const QByteArray& display, bool close) {
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return 0;
    }
    auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    };
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    int found = 0;
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[i]), nullptr);
            const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!mapped)
                continue;
            ++found;
            if (!close)
                continue;
            xcb_client_message_event_t event = {};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = children[i];
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, children[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        }
        free(tree);
    }
    xcb_flush(connection);
    xcb_disconnect(connection);
    return found;
}

quint16 freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(07777);
}

} // namespace

class TestBrowserSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void privateSessionLeavesOnlyTheSettingsFile();
    void keptProfileIsOwnerOnlyAndHoldsNoPageAddress();

private:
    // Runs one session: starts the browser, waits for the new-tab page, opens the probe page from it, closes the
    // window and waits for the process to end.
    void runSession(const QStringList& arguments);
    QString home() const { return m_root->filePath(QStringLiteral("home")); }
    // Every entry below the home, relative, folders with a trailing slash.
    QStringList entries() const;
    // Files are 0600 and folders 0700, except the user's download folder.
    void checkOwnerOnly(const QStringList& entries) const;

    QProcess m_xvfb;
    QByteArray m_display;
    bool m_coreLimitRaised = false;
    PageServer m_server;
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestBrowserSession::initTestCase() {
    m_xvfb.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("1400x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY2(m_xvfb.waitForStarted(10000), "Xvfb did not start");
    QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine(), 20000);
    m_display = ':' + m_xvfb.readLine().trimmed();
    QVERIFY(m_server.listen());
    // Core files allowed, so that a browser started without its hardening would show it in its limits.
    struct rlimit core {};
    if (::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_max != 0) {
        core.rlim_cur = core.rlim_max;
        m_coreLimitRaised = ::setrlimit(RLIMIT_CORE, &core) == 0;
    }
}

void TestBrowserSession::cleanupTestCase() {
    m_xvfb.terminate();
    m_xvfb.waitForFinished(10000);
}

void TestBrowserSession::init() {
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    for (const char* folder : {"home", "run", "tmp"})
        QVERIFY(QDir(m_root->path()).mkdir(QLatin1String(folder)));
    QVERIFY(QFile::setPermissions(m_root->filePath(QStringLiteral("run")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void TestBrowserSession::runSession(const QStringList& arguments) {
    const quint16 debugPort = freePort();
    QVERIFY(debugPort);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"RUVO_ALLOW_DEBUG", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root->filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("TMPDIR"), m_root->filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING"), QStringLiteral("127.0.0.1:%1").arg(debugPort));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
               QStringLiteral("--host-resolver-rules=\"MAP *.test 127.0.0.1\""));

    QProcess browser;
    browser.setProcessEnvironment(env);
    browser.setProcessChannelMode(QProcess::ForwardedChannels);
    browser.start(browserPath(), arguments);
    QVERIFY(browser.waitForStarted(10000));
    auto stop = qScopeGuard([&browser] {
        if (browser.state() != QProcess::NotRunning) {
            browser.kill();
            browser.waitForFinished(10000);
        }
    });

    // The new-tab page has rendered once the engine reports the document's own title.
    const DevTools devTools(debugPort);
    QJsonObject newTab;
    QTRY_VERIFY_WITH_TIMEOUT(!(newTab = devTools.pageTitled(QStringLiteral("New Tab"))).isEmpty(), kStartTimeout);
    QVERIFY(newTab[QLatin1String("url")].toString().startsWith(QLatin1String("qrc:/newtab.html")));
    // ... in a hardened process: the hardening also takes the core file limit, raised in initTestCase, to zero.
    if (m_coreLimitRaised) {
        QFile limits(QStringLiteral("/proc/%1/limits").arg(browser.processId()));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        const QByteArray all = limits.readAll();
        const QByteArray line = all.mid(all.indexOf("Max core file size")).split('\n').first();
        QVERIFY2(line.simplified() == "Max core file size 0 0 bytes", line.constData());
    }

    const QString page = QStringLiteral("http://site.test:%1%2").arg(m_server.port()).arg(QLatin1String(kPagePath));
    QVERIFY(devTools.evaluate(newTab, QStringLiteral("location.href = '%1'").arg(page)));
    QTRY_VERIFY_WITH_TIMEOUT(!devTools.pageTitled(QStringLiteral("residue probe")).isEmpty(), kLoadTimeout);

    QTRY_VERIFY_WITH_TIMEOUT(topLevelWindows(m_display, false) > 0, 10000);
    QVERIFY(topLevelWindows(m_display, true) > 0);
    QVERIFY(browser.waitForFinished(60000));
    QCOMPARE(browser.exitStatus(), QProcess::NormalExit);
    QCOMPARE(browser.exitCode(), 0);
}

QStringList TestBrowserSession::entries() const {
    QStringList found;
    QDirIterator it(home(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(home()).relativeFilePath(path);
        found << (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? relative + QLatin1Char('/') : relative);
    }
    found.sort();
    return found;
}

// A private session keeps nothing: afterwards the home holds the settings file and folders, nothing else (no engine
// GPU cache, no Qt or driver shader cache), and every folder the browser made on the way is the user's alone.
void TestBrowserSession::privateSessionLeavesOnlyTheSettingsFile() {
    runSession({QStringLiteral("--anon")});
    const QStringList all = entries();
    QStringList files;
    for (const QString& entry : all) {
        if (!entry.endsWith(QLatin1Char('/')))
            files << entry;
    }
    QVERIFY2(files == QStringList{QStringLiteral(".config/Ruvo/RuvoBrowser.ini")}, qPrintable(files.join(u' ')));
    checkOwnerOnly(all);
    // Nor in the session's runtime and temporary folders, where the engine's scratch folder lived. The browser's own
    // folder in the runtime folder stays, empty: another window of the user may be about to use it.
    const auto entriesIn = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QString run = m_root->filePath(QStringLiteral("run"));
    QStringList left = entriesIn(run) + entriesIn(m_root->filePath(QStringLiteral("tmp")));
    if (left.removeOne(QStringLiteral("ruvo-browser"))) {
        QCOMPARE(modeOf(run + QStringLiteral("/ruvo-browser")), mode_t(0700));
        left += entriesIn(run + QStringLiteral("/ruvo-browser"));
    }
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
}

// A profile kept on disk (the user keeps logins) holds the sites' data, but only for the user, and no address of a
// page visited: the engine's favicon database, which maps page addresses to icons, does not survive the session.
void TestBrowserSession::keptProfileIsOwnerOnlyAndHoldsNoPageAddress() {
    // The organisation folder as an older version left it: readable by everyone.
    QVERIFY(QDir(home()).mkdir(QStringLiteral(".config")));
    QVERIFY(QFile::setPermissions(home() + QStringLiteral("/.config"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(QDir(home()).mkdir(QStringLiteral(".config/Ruvo")));
    QFile ini(home() + QStringLiteral("/.config/Ruvo/RuvoBrowser.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nkeepLogins=true\n");
    ini.close();

    runSession({});
    const QStringList all = entries();
    QVERIFY2(all.contains(QStringLiteral(".config/Ruvo/RuvoBrowser/profile/Local Storage/")), "not a kept profile");
    QVERIFY(!all.contains(QStringLiteral(".config/Ruvo/RuvoBrowser/profile/Favicons")));
    checkOwnerOnly(all);
    for (const QString& entry : all) {
        QFile file(home() + QLatin1Char('/') + entry);
        if (!entry.endsWith(QLatin1Char('/')) && file.open(QIODevice::ReadOnly))
            QVERIFY2(!file.readAll().contains(kPagePath), qPrintable(entry));
    }
}

void TestBrowserSession::checkOwnerOnly(const QStringList& entries) const {
    for (const QString& entry : entries) {
        // The download folder is the user's own, made on first start like any program's would be.
        if (entry == QLatin1String("Downloads/"))
            continue;
        const mode_t expected = entry.endsWith(QLatin1Char('/')) ? 0700 : 0600;
        QVERIFY2(modeOf(home() + QLatin1Char('/') + entry) == expected,
                 qPrintable(
                     QStringLiteral("%1 has mode %2").arg(entry).arg(modeOf(home() + QLatin1Char('/') + entry), 0, 8)));
    }
}

QTEST_GUILESS_MAIN(TestBrowserSession)
#include "tst_browser_session.moc"
