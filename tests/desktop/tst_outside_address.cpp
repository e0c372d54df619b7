// Addresses from outside: which ones may be opened, what they become in a window, and the message that carries
// them to a running window.

#include "desktop/address_socket.h"
#include "desktop/outside_address.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using Kind = OutsideAddress::Kind;
// Registers the enum so it can be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(OutsideAddress::Kind)

namespace {

QUrl fakeSearch(const QString& text) {
    return QUrl(QStringLiteral("https://search.test/?q=") + QString::fromLatin1(QUrl::toPercentEncoding(text)));
}

} // namespace

class TestOutsideAddress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void classify_data();
    void classify();
    void target_data();
    void target();
    void message_data();
    void message();

private:
    // The working folder for the rows that pass one. It holds an empty page.html for the whole
    // test run.
    QTemporaryDir m_dir;
};

void TestOutsideAddress::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Opening for writing creates the empty file. The QFile closes it when the function returns.
    QFile page(m_dir.filePath(QStringLiteral("page.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
}

void TestOutsideAddress::classify_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("withWorkingDir");
    QTest::addColumn<Kind>("kind");
    // File: the local path ("@WD@" stands for the working folder); Typed: the text; Refused: part of the reason.
    QTest::addColumn<QString>("expected");

    // The 20-character prefix makes this address longer than the limit by exactly 20 characters.
    const QString longAddress =
        QStringLiteral("https://example.org/") + QString(kMaxOutsideAddressLength, QLatin1Char('a'));
    // clang-format off
    QTest::newRow("https address") << "https://example.org/a?b=c" << false << Kind::Typed << "https://example.org/a?b=c";
    QTest::newRow("blanks around are dropped") << "  http://example.org \n" << false << Kind::Typed << "http://example.org";
    QTest::newRow("host and port look like a scheme") << "localhost:8080" << false << Kind::Typed << "localhost:8080";
    QTest::newRow("plain words") << "cats and dogs" << false << Kind::Typed << "cats and dogs";
    QTest::newRow("javascript") << "javascript:alert(1)" << false << Kind::Refused << "\"javascript\"";
    QTest::newRow("javascript in capitals") << "JavaScript:alert(1)" << false << Kind::Refused << "\"javascript\"";
    QTest::newRow("data") << "data:text/html,<script>alert(1)</script>" << false << Kind::Refused << "\"data\"";
    QTest::newRow("internal command") << "ruvo://onionize" << false << Kind::Refused << "\"ruvo\"";
    QTest::newRow("about") << "about:blank" << false << Kind::Refused << "\"about\"";
    QTest::newRow("ftp") << "ftp://example.org/file" << false << Kind::Refused << "\"ftp\"";
    QTest::newRow("view-source") << "view-source:https://example.org/" << false << Kind::Refused << "\"view-source\"";
    QTest::newRow("http without a host") << "http:foo" << false << Kind::Refused << "without a host";
    QTest::newRow("file URL from a file manager") << "file:///tmp/two%20words.html" << false << Kind::File << "/tmp/two words.html";
    QTest::newRow("file URL on localhost") << "file://localhost/tmp/a.html" << false << Kind::File << "/tmp/a.html";
    QTest::newRow("file URL on another host") << "file://server/share/a.html" << false << Kind::Refused << "not a local file";
    QTest::newRow("absolute path") << "/tmp/../tmp/a.html" << false << Kind::File << "/tmp/a.html";
    // A bare name becomes a file only when a working folder is given and the file exists there. In
    // the next row, without one, the same text is treated as typed.
    QTest::newRow("existing file below the working folder") << "page.html" << true << Kind::File << "@WD@/page.html";
    QTest::newRow("same name from another process") << "page.html" << false << Kind::Typed << "page.html";
    // A dot path is treated as a file below the working folder even when the file does not exist.
    // Without a working folder it is refused as a relative path.
    QTest::newRow("dot path below the working folder") << "./missing.html" << true << Kind::File << "@WD@/missing.html";
    QTest::newRow("dot path from another process") << "./page.html" << false << Kind::Refused << "relative path";
    QTest::newRow("terminal escape") << "https://example.org/\x1b[31m" << false << Kind::Refused << "control characters";
    QTest::newRow("line feed inside") << "https://example.org/\nhttps://example.com/" << false << Kind::Refused << "control characters";
    QTest::newRow("only blanks") << "   " << false << Kind::Refused << "empty";
    QTest::newRow("too long") << longAddress << false << Kind::Refused << "too long";
    // clang-format on
}

void TestOutsideAddress::classify() {
    QFETCH(QString, argument);
    QFETCH(bool, withWorkingDir);
    QFETCH(Kind, kind);
    QFETCH(QString, expected);
    // Only File rows use the placeholder. For other kinds the replace has nothing to match.
    expected.replace(QStringLiteral("@WD@"), m_dir.path());

    // An empty QString stands for no working folder, as for an address handed over by another
    // process.
    const OutsideAddress address = classifyOutsideAddress(argument, withWorkingDir ? m_dir.path() : QString());
    QCOMPARE(address.kind, kind);
    switch (kind) {
    case Kind::File:
        QCOMPARE(address.fileUrl.scheme(), QStringLiteral("file"));
        QCOMPARE(address.fileUrl.toLocalFile(), expected);
        break;
    case Kind::Typed:
        QCOMPARE(address.text, expected);
        break;
    case Kind::Refused:
        QVERIFY2(address.reason.contains(expected), qPrintable(address.reason));
        // Refused addresses are never handed off, so the round trip below is skipped for them.
        return;
    }
    // A running window sees the hand-off form without our working folder, and must come to the same address.
    const OutsideAddress handedOver = classifyOutsideAddress(address.handOffText(), QString());
    QCOMPARE(handedOver.kind, address.kind);
    QCOMPARE(handedOver.fileUrl, address.fileUrl);
    QCOMPARE(handedOver.text, address.text);
}

void TestOutsideAddress::target_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("normalWindow");
    QTest::addColumn<bool>("httpsOnly");
    QTest::addColumn<QString>("expected"); // empty: refused

    // clang-format off
    QTest::newRow("web address") << "http://example.org/x" << true << false << "http://example.org/x";
    QTest::newRow("HTTPS-only upgrades it") << "http://example.org/x" << true << true << "https://example.org/x";
    QTest::newRow("single word opens as a host") << "example" << true << false << "http://example";
    QTest::newRow("words are searched") << "cats & dogs" << true << false << "https://search.test/?q=cats%20%26%20dogs";
    // The row passes false for normalWindow, so it also shows that the search fallback does not
    // depend on the window kind.
    QTest::newRow("a word with a blank in the host is searched") << "exa mple.org" << false << false << "https://search.test/?q=exa%20mple.org";
    QTest::newRow("local file in a normal window") << "file:///tmp/a.html" << true << false << "file:///tmp/a.html";
    // A local file is opened only in a normal window. In the other kind it is refused and a reason
    // is set.
    QTest::newRow("local file in a private window") << "file:///tmp/a.html" << false << false << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << true << false << "";
    // clang-format on
}

void TestOutsideAddress::target() {
    QFETCH(QString, argument);
    QFETCH(bool, normalWindow);
    QFETCH(bool, httpsOnly);
    QFETCH(QString, expected);
    QString reason;
    const QUrl url =
        outsideAddressTarget(classifyOutsideAddress(argument, QString()), normalWindow, httpsOnly, fakeSearch, &reason);
    QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
    // A reason is set exactly when the result is refused, which the rows mark with an empty
    // expected URL.
    QCOMPARE(reason.isEmpty(), !expected.isEmpty());
}

void TestOutsideAddress::message_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("addresses"); // empty: refused

    // Exactly kMaxAddresses lines, "0" upward, joined by line feeds with none after the last one.
    // This is the largest payload that may be accepted.
    QStringList most;
    for (int i = 0; i < AddressMessage::kMaxAddresses; ++i)
        most.append(QString::number(i));
    const QByteArray hundred = most.join(QLatin1Char('\n')).toUtf8();
    // clang-format off
    QTest::newRow("two addresses") << QByteArray("https://example.org/\nbücher") << QStringList{"https://example.org/", "bücher"};
    QTest::newRow("the most addresses") << hundred << most;
    // One line more than the maximum must refuse the whole payload, not cut it short.
    QTest::newRow("one too many") << hundred + "\nx" << QStringList{};
    QTest::newRow("not UTF-8") << QByteArray("https://example.org/\xff\xfe") << QStringList{};
    QTest::newRow("empty line inside") << QByteArray("a\n\nb") << QStringList{};
    // A final line feed makes an empty last line, so it is refused like the empty line inside.
    QTest::newRow("line feed at the end") << QByteArray("a\n") << QStringList{};
    QTest::newRow("empty payload") << QByteArray() << QStringList{};
    // clang-format on
}

void TestOutsideAddress::message() {
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, addresses);
    QStringList decoded;
    QString reason;
    const bool ok = AddressMessage::decodePayload(payload, &decoded, &reason);
    QCOMPARE(ok, !addresses.isEmpty());
    // On refusal the decoded list must stay empty, with no partial list of the lines read before
    // the fault.
    QCOMPARE(decoded, addresses);
    if (!ok)
        return;
    // What the sender encodes is what the window decodes.
    const QByteArray message = AddressMessage::encode(addresses);
    // The message starts with the 8-byte magic and then the rest of the header. The bytes after
    // the header are exactly the original payload, so encode joins with single line feeds and adds
    // none at the end.
    QCOMPARE(message.left(8), QByteArray(AddressMessage::kMagic));
    QCOMPARE(message.size(), AddressMessage::kHeaderSize + payload.size());
    QCOMPARE(message.mid(AddressMessage::kHeaderSize), payload);
}

QTEST_GUILESS_MAIN(TestOutsideAddress)
#include "tst_outside_address.moc"
