// Downloads: safe and unique file names (pure rules), and real engine downloads from a local server with hostile
// names, the same name twice, and a cancelled download.

#include "downloads/download_names.h"
#include "downloads/download_row.h"
#include "i18n/ui_text.h"
#include "storage/settings.h"
#include "tests/support/engine_test.h"
#include "window/main_window.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Every wait for a download status in this file uses the engine test timeout.
constexpr int kLoadTimeout = kEngineTimeout;

// Answers "/name?..." with a file body under the Content-Disposition the test gave for that path. A path marked
// as stalling sends a head start of its body and then holds the connection open.
class FileServer : public QObject {
public:
    // One served file. The disposition header value is sent as given, unvalidated, so test data
    // can hold hostile names.
    struct File {
        QByteArray disposition;
        QByteArray body;
        qint64 announcedSize = -1; // the Content-Length sent; -1 sends the body's size
        // When true, the connection is left open after the body, so the client keeps waiting for
        // the rest of the announced size.
        bool stall = false;
    };

    FileServer() {
        // Each accepted socket is answered when its request data arrives. The sockets are parented
        // to the server, which cleans them up.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    // The URL carries the server's actual port from listen() and the test host name files.test.
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://files.test:%1%2").arg(m_server.serverPort()).arg(path));
    }
    void setFile(const QString& path, const File& file) { m_files.insert(path, file); }

private:
    void answer(QTcpSocket* socket) {
        // A request may arrive in several readyRead calls. Nothing happens before a full request
        // line has arrived, and the property makes sure each connection gets only one reply.
        if (socket->property("answered").toBool() || !socket->canReadLine())
            return;
        socket->setProperty("answered", true);
        // Takes the second word of a request line such as "GET /big?x HTTP/1.1", giving "/big?x".
        // The query is then cut off, so the lookup uses "/big".
        const QString path = QString::fromLatin1(socket->readLine()).section(QLatin1Char(' '), 1, 1);
        // An unknown path gets a default File: an empty disposition and body, with Content-Length
        // 0.
        const File file = m_files.value(path.section(QLatin1Char('?'), 0, 0));
        const qint64 size = file.announcedSize >= 0 ? file.announcedSize : file.body.size();
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: " + file.disposition +
            "\r\nContent-Length: " + QByteArray::number(size) + "\r\nConnection: close\r\n\r\n" + file.body);
        // A non-stalling reply is closed after writing, which ends the download at the sent body.
        if (!file.stall)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, File> m_files;
};

// Sorted by name. Hidden files and dangling links are included, so any leftover partial or hidden
// file shows up in comparisons.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    // Returns an empty array when the file can't be opened, so a missing file fails a content
    // comparison instead of crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts a download of `url` in the window's current tab and waits for its list entry to say `status`.
QListWidgetItem* download(MainWindow& window, const QUrl& url, int index, const QString& status) {
    auto* list = window.findChild<QListWidget*>(QStringLiteral("downloadList"));
    qobject_cast<QWebEngineView*>(window.tabs()->currentWidget())->load(url);
    // Waits for the entry at position index, not only the newest one. The warning, made fatal by
    // init(), fails the test if the status never appears.
    if (!QTest::qWaitFor([&] { return list->count() > index && list->item(index)->text().endsWith(status); },
                         kLoadTimeout))
        qWarning("download did not reach its status: %s",
                 list->count() > index ? qPrintable(list->item(index)->text()) : "not listed");
    // Null if the download never got into the list at all. Callers check the result with QVERIFY.
    return list->count() > index ? list->item(index) : nullptr;
}

} // namespace

class TestDownloads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void safeFileName_data();
    void safeFileName();
    void uniqueFilesNeverReuseAName();
    void progressText_data();
    void progressText();
    void hostileNamesStayInside_data();
    void hostileNamesStayInside();
    void sameNameTwiceKeepsBoth();
    void cancelLeavesNoPartialFile();

private:
    FileServer m_server;
    QTemporaryDir m_outside;
};

void TestDownloads::initTestCase() {
    QVERIFY(m_server.listen());
    QVERIFY(m_outside.isValid());
}

void TestDownloads::init() {
    // Any warning matching these patterns, including the one download() emits, fails the current
    // test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still not deleted|did not reach")));
    // Fixes the interface language so the literal texts compared below, such as "4 KB", match.
    setUiLanguage(QStringLiteral("en"));
}

void TestDownloads::safeFileName_data() {
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "report.pdf"
                           << "report.pdf";
    QTest::newRow("parent folders") << "../../.ssh/authorized_keys"
                                    << "authorized_keys";
    QTest::newRow("absolute") << "/etc/cron.d/job"
                              << "job";
    QTest::newRow("backslashes") << "..\\..\\AppData\\evil.exe"
                                 << "evil.exe";
    QTest::newRow("only dots") << ".."
                               << "download";
    QTest::newRow("empty") << ""
                           << "download";
    QTest::newRow("hidden file") << ".bashrc"
                                 << "bashrc";
    QTest::newRow("NUL and control characters") << QStringLiteral("a%1b\tc\x7f.txt").arg(QChar(0)) << "abc.txt";
    QTest::newRow("right-to-left override")
        << QStringLiteral("invoice%1fdp.exe").arg(QChar(0x202e)) << "invoicefdp.exe";
    QTest::newRow("reserved characters") << "a<b>:c\"d|e?f*.txt"
                                         << "a_b__c_d_e_f_.txt";
    QTest::newRow("trailing dots and blanks") << "name. . "
                                              << "name";
    QTest::newRow("device name") << "CON"
                                 << "_CON";
    QTest::newRow("device name with extension") << "nul.tar.gz"
                                                << "_nul.tar.gz";
    QTest::newRow("device-like name is fine") << "console.txt"
                                              << "console.txt";
    QTest::newRow("unicode kept") << "报告 été.pdf"
                                  << "报告 été.pdf";
}

void TestDownloads::safeFileName() {
    QFETCH(QString, suggested);
    QFETCH(QString, expected);
    QCOMPARE(::safeFileName(suggested), expected);
}

void TestDownloads::uniqueFilesNeverReuseAName() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A long name is cut to fit the file system, keeping its extension.
    const QString longName = ::safeFileName(QString(300, QLatin1Char('x')) + QStringLiteral(".pdf"));
    QVERIFY(longName.toUtf8().size() <= 200);
    QVERIFY(longName.endsWith(QLatin1String(".pdf")));

    QFile taken(dir.filePath(QStringLiteral("a.txt")));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("keep");
    taken.close();
    // A dangling link is an entry too: writing through it would create a file wherever it points.
    QVERIFY(QFile::link(m_outside.filePath(QStringLiteral("target")), dir.filePath(QStringLiteral("a (1).txt"))));
    QCOMPARE(reserveUniqueFile(dir.path(), QStringLiteral("a.txt")), dir.filePath(QStringLiteral("a (2).txt")));
    QCOMPARE(reserveUniqueFile(dir.path(), QStringLiteral("a.txt")), dir.filePath(QStringLiteral("a (3).txt")));
    QCOMPARE(contentOf(dir.filePath(QStringLiteral("a.txt"))), QByteArray("keep"));
    // The link's target must still not exist, which shows the reservation never wrote through the
    // link.
    QVERIFY(!QFileInfo::exists(m_outside.filePath(QStringLiteral("target"))));
    // A folder that does not exist gives an empty path instead of a reserved file.
    QCOMPARE(reserveUniqueFile(dir.filePath(QStringLiteral("missing")), QStringLiteral("a.txt")), QString());
}

void TestDownloads::progressText_data() {
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("expected");
    // A total of 0 means the size is unknown, so only the amount received is shown. 5000 bytes is
    // about 4.88 KB and is shown as 4 KB, rounded down.
    QTest::newRow("unknown size") << qint64(5000) << qint64(0) << "4 KB";
    QTest::newRow("half of 10 MB") << qint64(5 * 1024 * 1024) << qint64(10 * 1024 * 1024) << "50%";
    // 999 of 1000 is 99.9%, shown as 99%, so 100% never appears before the download is complete.
    QTest::newRow("just under all") << qint64(999) << qint64(1000) << "99%";
}

void TestDownloads::progressText() {
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, expected);
    QCOMPARE(downloadProgressText(received, total), expected);
}

void TestDownloads::hostileNamesStayInside_data() {
    QTest::addColumn<QByteArray>("disposition");
    QTest::addColumn<QString>("expected");
    QTest::newRow("parent folders") << QByteArray("attachment; filename=\"../../escape.txt\"") << "escape.txt";
    QTest::newRow("absolute path") << QByteArray("attachment; filename=\"") + m_outside.path().toUtf8() +
                                          "/outside.txt\""
                                   << "outside.txt";
    // These rows give no exact name. They require only one new file whose name is already clean
    // and which has the right content.
    QTest::newRow("encoded separators and NUL") << QByteArray("attachment; filename*=UTF-8''..%2F..%2Fa%00b.txt") << "";
    QTest::newRow("device name") << QByteArray("attachment; filename=\"CON.txt\"") << "_CON.txt";
    QTest::newRow("hidden file") << QByteArray("attachment; filename=\".profile\"") << "";
}

void TestDownloads::hostileNamesStayInside() {
    QFETCH(QByteArray, disposition);
    QFETCH(QString, expected);
    MainWindow window(false, false);
    const QString folder = window.settings().downloadDir;
    const QStringList before = filesIn(folder);
    // Each row gets its own server path from its data tag, with blanks replaced by dashes, so one
    // row's file settings never serve another.
    const QString path = QStringLiteral("/hostile-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), '-');
    m_server.setFile(path, {disposition, "hostile body", -1, false});
    QVERIFY(download(window, m_server.url(path), 0, uiText("dl.done")));

    // The new files are what is in the folder now minus what was there before the download.
    QStringList added = filesIn(folder);
    for (const QString& name : before)
        added.removeOne(name);
    QCOMPARE(added.size(), 1);
    const QString name = added.constFirst();
    if (!expected.isEmpty())
        QCOMPARE(name, expected);
    // Running the name through safeFileName again must change nothing, which shows nothing unsafe
    // reached the disk.
    QCOMPARE(name, ::safeFileName(name)); // nothing left to clean
    QCOMPARE(contentOf(QDir(folder).filePath(name)), QByteArray("hostile body"));
    // No file appears in the folder that the absolute-path row named, and nothing is written one
    // level above the download folder.
    QVERIFY(filesIn(m_outside.path()).isEmpty());
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("../escape.txt"))));
}

void TestDownloads::sameNameTwiceKeepsBoth() {
    MainWindow window(false, false);
    const QDir folder(window.settings().downloadDir);
    m_server.setFile(QStringLiteral("/first"), {"attachment; filename=\"twice.txt\"", "first", -1, false});
    m_server.setFile(QStringLiteral("/second"), {"attachment; filename=\"twice.txt\"", "second", -1, false});
    // Both downloads suggest the same name. The second waits for list entry 1, so the first is
    // complete before it starts.
    QListWidgetItem* first = download(window, m_server.url(QStringLiteral("/first")), 0, uiText("dl.done"));
    QListWidgetItem* second = download(window, m_server.url(QStringLiteral("/second")), 1, uiText("dl.done"));
    QVERIFY(first && second);
    QCOMPARE(first->text(), QStringLiteral("twice.txt · ") + uiText("dl.done"));
    // The list text is the stored file name, then " · ", then the status. The second download is
    // renamed with " (1)" before the extension.
    QCOMPARE(second->text(), QStringLiteral("twice (1).txt · ") + uiText("dl.done"));
    QCOMPARE(contentOf(folder.filePath(QStringLiteral("twice.txt"))), QByteArray("first"));
    QCOMPARE(contentOf(folder.filePath(QStringLiteral("twice (1).txt"))), QByteArray("second"));
}

void TestDownloads::cancelLeavesNoPartialFile() {
    MainWindow window(false, false);
    const QString folder = window.settings().downloadDir;
    const QStringList before = filesIn(folder);
    // 10 MB announced, 256 KB sent, then nothing: the download stays running until it is cancelled.
    m_server.setFile(QStringLiteral("/big"),
                     {"attachment; filename=\"big.bin\"", QByteArray(256 * 1024, 'x'), 10 * 1024 * 1024, true});
    // The wait is only for some percentage to appear. The exact 2% is waited for next, once the
    // whole head start has arrived.
    QListWidgetItem* item = download(window, m_server.url(QStringLiteral("/big")), 0, QStringLiteral("%"));
    QVERIFY(item);
    QTRY_COMPARE_WITH_TIMEOUT(item->text(), QStringLiteral("big.bin · 2%"), kLoadTimeout);
    auto* list = window.findChild<QListWidget*>(QStringLiteral("downloadList"));
    // The cancel button sits in the row's item widget, not in the list itself, so it is found
    // through itemWidget.
    auto* cancel = list->itemWidget(item)->findChild<QPushButton*>(QStringLiteral("dlCancel"));
    QVERIFY(cancel->isVisibleTo(list));
    cancel->click();
    QTRY_COMPARE_WITH_TIMEOUT(item->text(), QStringLiteral("big.bin · ") + uiText("dl.cancelled"), kLoadTimeout);
    // The folder must go back to its earlier listing, which shows the cancelled download left no
    // partial file behind.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(folder), before, kLoadTimeout);
}

int main(int argc, char* argv[]) {
    return runEngineTest<TestDownloads>(argc, argv);
}

#include "tst_downloads.moc"
