// A running normal window receives addresses from other programs: a real second ruvo-browser process hands its
// command line over (and, when every address is refused, opens nothing at all), raw messages that break the rules are
// refused while the window keeps serving, only one window listens, and a process of another user is turned away. Web
// pages come from a small server on loopback, reached as site.test through the engine's host resolver rules.

#include "app/run_mode.h"
#include "desktop/address_socket.h"
#include "desktop/window_addresses.h"
#include "tests/support/engine_test.h"
#include "window/main_window.h"

#include <QApplication>
#include <QLocalSocket>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineView>
#include <QtEndian>
#include <QtTest>

#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kTimeout = 60000;

// Answers every request with a page titled after its path.
class PageServer : public QObject {
public:
    PageServer() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (socket->property("answered").toBool() || !socket->canReadLine())
                        return;
                    socket->setProperty("answered", true);
                    const QByteArray path = socket->readLine().split(' ').value(1);
                    const QByteArray body = "<title>" + path + "</title>page";
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url(const QString& path) const {
        return QStringLiteral("http://site.test:%1%2").arg(m_server.serverPort()).arg(path);
    }

private:
    QTcpServer m_server;
};

QByteArray rawMessage(const QByteArray& payload, quint32 declaredLength) {
    char length[4];
    qToBigEndian<quint32>(declaredLength, length);
    return QByteArray(AddressMessage::kMagic, 8) + QByteArray(length, 4) + payload;
}

// Sends bytes to the window's socket without blocking this thread, which also runs the window, and returns the
// reply line (empty when the window closed the connection without one).
QByteArray exchange(const QString& socketPath, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!QTest::qWaitFor([&] { return socket.state() == QLocalSocket::ConnectedState; }, kTimeout))
        return "not connected";
    socket.write(bytes);
    QByteArray reply;
    (void)QTest::qWaitFor(
        [&] {
            reply += socket.readAll();
            return reply.contains('\n') || socket.state() == QLocalSocket::UnconnectedState;
        },
        kTimeout);
    reply += socket.readAll();
    return reply.left(reply.indexOf('\n'));
}

QWebEngineView* lastView(MainWindow& window) {
    return qobject_cast<QWebEngineView*>(window.tabs()->widget(window.tabs()->count() - 1));
}

} // namespace

class TestAddressSocket : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void secondProcessHandsOver_data();
    void secondProcessHandsOver();
    void refusedMessage_data();
    void refusedMessage();
    void commandLineOfOwnWindow_data();
    void commandLineOfOwnWindow();
    void onlyOneWindowListens();
    void anotherUserIsTurnedAway();

private:
    void expectWindowStillServes();

    PageServer m_pages;
    QTemporaryDir m_files;
    MainWindow* m_window = nullptr;
    WindowAddresses* m_addresses = nullptr;
};

void TestAddressSocket::initTestCase() {
    QVERIFY(m_pages.listen());
    QFile page(m_files.filePath(QStringLiteral("page.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<title>local page</title>from the disk");
    page.close();

    m_window = new MainWindow(false, false);
    m_window->show();
    m_addresses = new WindowAddresses(m_window, true);
    QVERIFY(m_addresses->isListening());
    // In the session's runtime folder, which the test run gives every test; nothing there is open to others.
    QCOMPARE(addressSocketPath(),
             qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/ruvo-browser/addresses.sock"));
    QVERIFY(QFileInfo(addressSocketPath()).exists());
    // Owner and group/others bits (the "user" bits only repeat the owner's for the owner).
    QCOMPARE(QFileInfo(addressSocketPath() + QStringLiteral(".lock")).permissions() & 0x7077,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestAddressSocket::cleanupTestCase() {
    delete m_window;
    // The window's end takes its socket with it.
    QVERIFY(!QFileInfo::exists(addressSocketPath()));
}

void TestAddressSocket::secondProcessHandsOver_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("urls"); // of the new tabs, in order; "@" stands for the page file's folder
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("refused"); // "not opened" lines of the second process
    QTest::addColumn<int>("exitCode");

    const QString web = m_pages.url(QStringLiteral("/from-outside"));
    const QString file = QStringLiteral("file://@/page.html");
    const QString path = m_files.filePath(QStringLiteral("page.html"));
    const QStringList none;
    // clang-format off
    QTest::newRow("web address") << QStringList{web} << QStringList{web} << QStringList{"/from-outside"} << 0 << 0;
    QTest::newRow("file URL from the file manager") << QStringList{QUrl::fromLocalFile(path).toString()}
                                                    << QStringList{file} << QStringList{"local page"} << 0 << 0;
    QTest::newRow("absolute path") << QStringList{path} << QStringList{file} << QStringList{"local page"} << 0 << 0;
    QTest::newRow("path below the working folder, refused one skipped")
        << QStringList{"page.html", "javascript:alert(1)", web} << QStringList{file, web} << QStringList{"local page", "/from-outside"} << 1 << 0;
    // With every address refused the second process opens nothing: no tab here, no window of its own.
    QTest::newRow("ftp and script refused") << QStringList{"ftp://example.org/", "javascript:alert(1)"} << none << none << 2 << kExitNothingToOpen;
    QTest::newRow("data and an internal command refused") << QStringList{"data:text/html,<b>x</b>", "ruvo://onionize"} << none << none << 2 << kExitNothingToOpen;
    QTest::newRow("private start with a local file") << QStringList{"--anon", path} << none << none << 1 << kExitNothingToOpen;
    // clang-format on
}

void TestAddressSocket::secondProcessHandsOver() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, urls);
    QFETCH(QStringList, titles);
    QFETCH(int, refused);
    QFETCH(int, exitCode);
    const int before = m_window->tabs()->count();

    QProcess second;
    second.setWorkingDirectory(m_files.path());
    second.start(QString::fromLocal8Bit(qgetenv("RUVO_BUILD_DIR")) + QStringLiteral("/ruvo-browser"), arguments);
    // Not waitForFinished: this thread must keep running the window that answers the second process. A second
    // process that opened a window of its own would not end.
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, kTimeout);
    const QString errors = QString::fromLocal8Bit(second.readAllStandardError());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == exitCode, qPrintable(errors));
    QCOMPARE(errors.count(QLatin1String("Ruvo: not opened: ")), refused);

    QCOMPARE(m_window->tabs()->count(), before + urls.size());
    for (int i = 0; i < urls.size(); ++i) {
        auto* view = qobject_cast<QWebEngineView*>(m_window->tabs()->widget(before + i));
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->url().toString(), QString(urls[i]).replace(QLatin1Char('@'), m_files.path()),
                                  kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), titles[i], kTimeout);
    }
    if (urls.isEmpty())
        expectWindowStillServes();
    else
        QCOMPARE(m_window->tabs()->currentIndex(), m_window->tabs()->count() - 1);
}

void TestAddressSocket::refusedMessage_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("opened");

    const QByteArray mebibyte(1024 * 1024, 'a');
    const QByteArray good = m_pages.url(QStringLiteral("/good")).toUtf8();
    // clang-format off
    QTest::newRow("1 MiB message") << rawMessage(mebibyte, quint32(mebibyte.size())) << QByteArray("NO message too long") << 0;
    QTest::newRow("not a message") << QByteArray("GET / HTTP/1.1\r\n\r\n") << QByteArray("NO not an address message") << 0;
    QTest::newRow("not UTF-8") << rawMessage("http://x.test/\xff", 15) << QByteArray("NO not UTF-8") << 0;
    QTest::newRow("javascript") << AddressMessage::encode({"javascript:alert(document.cookie)"}) << QByteArray("NO no address that may be opened") << 0;
    QTest::newRow("data") << AddressMessage::encode({"data:text/html,<script>alert(1)</script>"}) << QByteArray("NO no address that may be opened") << 0;
    QTest::newRow("ftp") << AddressMessage::encode({"ftp://example.org/"}) << QByteArray("NO no address that may be opened") << 0;
    QTest::newRow("internal command") << AddressMessage::encode({"ruvo://onionize"}) << QByteArray("NO no address that may be opened") << 0;
    QTest::newRow("relative path") << AddressMessage::encode({"./page.html"}) << QByteArray("NO no address that may be opened") << 0;
    QTest::newRow("script beside a web address") << AddressMessage::encode({"javascript:alert(1)", QString::fromUtf8(good)}) << QByteArray("OK 1") << 1;
    // clang-format on
}

void TestAddressSocket::refusedMessage() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, reply);
    QFETCH(int, opened);
    const int before = m_window->tabs()->count();
    QCOMPARE(exchange(addressSocketPath(), bytes), reply);
    QCOMPARE(m_window->tabs()->count(), before + opened);
    for (int i = before; i < m_window->tabs()->count(); ++i) {
        auto* view = qobject_cast<QWebEngineView*>(m_window->tabs()->widget(i));
        QTRY_COMPARE_WITH_TIMEOUT(view->url().scheme(), QStringLiteral("http"), kTimeout);
    }
    expectWindowStillServes();
}

void TestAddressSocket::expectWindowStillServes() {
    const int before = m_window->tabs()->count();
    const QString after = m_pages.url(QStringLiteral("/after"));
    QCOMPARE(exchange(addressSocketPath(), AddressMessage::encode({after})), QByteArray("OK 1"));
    QCOMPARE(m_window->tabs()->count(), before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(lastView(*m_window)->url().toString(), after, kTimeout);
}

void TestAddressSocket::commandLineOfOwnWindow_data() {
    QTest::addColumn<bool>("anon");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("urls"); // of the window's tabs afterwards

    const QString web = m_pages.url(QStringLiteral("/first"));
    const QString file = QUrl::fromLocalFile(m_files.filePath(QStringLiteral("page.html"))).toString();
    // clang-format off
    QTest::newRow("normal window") << false << QStringList{web, file} << QStringList{web, file};
    QTest::newRow("private window opens no local file") << true << QStringList{file, web} << QStringList{web};
    QTest::newRow("nothing to open keeps the new-tab page") << false << QStringList{"javascript:alert(1)"} << QStringList{"qrc:/newtab.html"};
    // clang-format on
}

void TestAddressSocket::commandLineOfOwnWindow() {
    QFETCH(bool, anon);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, urls);
    // A window started with addresses shows them in place of its first new-tab page; it does not listen.
    MainWindow window(anon, false);
    auto* outside = new WindowAddresses(&window, false);
    QVERIFY(!outside->isListening());
    outside->openInitial(addresses);
    QCOMPARE(window.tabs()->count(), urls.size());
    for (int i = 0; i < urls.size(); ++i) {
        auto* view = qobject_cast<QWebEngineView*>(window.tabs()->widget(i));
        QTRY_COMPARE_WITH_TIMEOUT(view->url().toString(QUrl::RemoveFragment), urls[i], kTimeout);
    }
}

void TestAddressSocket::onlyOneWindowListens() {
    // A second window of the same user neither takes the socket over nor removes the first one's.
    {
        AddressServer second;
        QString reason;
        QVERIFY(!second.listen(&reason));
        QVERIFY2(reason.contains(QLatin1String("another window")), qPrintable(reason));
    }
    expectWindowStillServes();
}

void TestAddressSocket::anotherUserIsTurnedAway() {
    if (geteuid() != 0)
        QSKIP("needs root to connect as another user");
    // The user's own socket sits in a 0700 folder that another user cannot even enter; this one is opened up on
    // purpose, so that only the server's own check of the peer stands in the way.
    QTemporaryDir open(QStringLiteral("/tmp/ruvo-peer-XXXXXX"));
    QVERIFY(open.isValid());
    QVERIFY(QFile::setPermissions(open.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                   QFileDevice::ExeOther));
    const QString path = open.filePath(QStringLiteral("a.sock"));
    AddressServer server(path);
    QVERIFY(server.listen());
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x7777)));
    QSignalSpy received(&server, &AddressServer::addressesReceived);

    const QByteArray message = AddressMessage::encode({m_pages.url(QStringLiteral("/stranger"))});
    const QByteArray socketPath = QFile::encodeName(path);
    // The child says through a pipe what it saw: 'r' refused, 'a' accepted, 'u' it could not change its user.
    int result[2];
    QCOMPARE(pipe2(result, O_CLOEXEC | O_NONBLOCK), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Only system calls from here on: the child of a threaded process.
        auto report = [&](char what) {
            (void)!write(result[1], &what, 1);
            _exit(0);
        };
        if (setgid(65534) != 0 || setuid(65534) != 0)
            report('u');
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            report('c');
        timeval timeout{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        // The server may have hung up already; that must not end the child by SIGPIPE.
        (void)!send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
        char reply[16] = {};
        const ssize_t got = read(fd, reply, sizeof(reply));
        report(got >= 2 && reply[0] == 'O' && reply[1] == 'K' ? 'a' : 'r');
    }
    QVERIFY(child > 0);
    close(result[1]);
    char seen = 0;
    const auto answered = [&] {
        return seen != 0 || (read(result[0], &seen, 1) == 1 && seen != 0);
    };
    QTRY_VERIFY_WITH_TIMEOUT(answered(), kTimeout);
    close(result[0]);
    waitpid(child, nullptr, 0);
    if (seen == 'u')
        QSKIP("cannot change to another user here (a user namespace maps only one)");
    QCOMPARE(seen, 'r');
    QCOMPARE(received.count(), 0);
}

int main(int argc, char* argv[]) {
    return runEngineTest<TestAddressSocket>(argc, argv);
}

#include "tst_address_socket.moc"
