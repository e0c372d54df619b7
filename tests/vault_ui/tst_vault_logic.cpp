// The vault UI's decisions without a browser page: string literals for page scripts, which saved login a page
// gets, what passes for a vault file, sites typed into the add form, typed secrets, the strength hint and the
// automatic lock's timing and triggers.

#include "platform/file_ops.h"
#include "storage/settings.h"
#include "storage/vault_store.h"
#include "vault_ui/auto_lock.h"
#include "vault_ui/autofill.h"
#include "vault_ui/secret_text.h"
#include "vault_ui/vault_dialog.h"
#include "vault_ui/vault_prompt.h"
#include "vault_ui/vault_transfer.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Writes the value as four big-endian bytes, so 65536 becomes 00 01 00 00, the byte order the
// version-2 header fields use below.
QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A version-2 header prefix with the given key derivation parameters, padded to a plausible file size.
QByteArray version2File(char kind, quint32 memoryKiB, quint32 iterations, quint32 lanes, int size = 125) {
    // The prefix is 6 bytes, one kind byte and three 4-byte fields, 19 bytes in all; the default
    // size of 125 then adds 106 bytes of 'x'.
    QByteArray file = QByteArray("RUVO2\x02", 6) + kind + be32(memoryKiB) + be32(iterations) + be32(lanes);
    file.append(QByteArray(size - file.size(), 'x'));
    return file;
}

} // namespace

// Each slot ending in _data fills rows that QtTest feeds, one at a time, to the slot of the same
// name without the suffix, which reads them back with QFETCH.
class TestVaultLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void jsStringLiteral_data();
    void jsStringLiteral();
    void autofillEntry_data();
    void autofillEntry();
    void looksLikeVaultFile_data();
    void looksLikeVaultFile();
    void looksLikeAStoreWrittenVault();
    void savedSiteFor_data();
    void savedSiteFor();
    void secretTextWipesTheField();
    void secretTextKeepsLongText();
    void passwordStrength_data();
    void passwordStrength();
    void idleLock_data();
    void idleLock();
    void inputRestartsIdleLockAtMostOncePerSecond();
    void sleepAndLockSignals_data();
    void sleepAndLockSignals();
};

void TestVaultLogic::jsStringLiteral_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    QTest::newRow("plain") << "hunter2"
                           << "\"hunter2\"";
    // The expected literals are written as C++ source, so "\"a\\\"b\"" is the six characters
    // "a\"b" with the outer quotes included.
    QTest::newRow("double quote") << "a\"b"
                                  << "\"a\\\"b\"";
    QTest::newRow("backslash") << "a\\b"
                               << "\"a\\\\b\"";
    QTest::newRow("line end and tab") << "a\nb\tc"
                                      << "\"a\\nb\\tc\"";
    QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c") << "\"a\\u2028b\\u2029c\"";
    // Only the string syntax is escaped: the slash of an end tag is left as it is.
    QTest::newRow("script end tag stays text") << "</script>"
                                               << "\"</script>\"";
    QTest::newRow("non-ASCII kept") << QStringLiteral("grüße 猫") << QStringLiteral("\"grüße 猫\"");
    QTest::newRow("empty") << ""
                           << "\"\"";
}

void TestVaultLogic::jsStringLiteral() {
    QFETCH(QString, text);
    QFETCH(QString, literal);
    // The leading :: reaches the free function, because this slot's own name would otherwise hide
    // it; the other tests call their functions the same way.
    QCOMPARE(::jsStringLiteral(text), literal);
}

void TestVaultLogic::autofillEntry_data() {
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("user"); // the user of the chosen entry; empty: none
    // Each saved site gets the user name "u<index>".
    // clang-format off
    QTest::newRow("exact host") << QStringList{"other.example", "example.com"} << "https://example.com/login" << "u1";
    QTest::newRow("saved in upper case") << QStringList{"EXAMPLE.COM"} << "https://example.com/" << "u0";
    // Both entries match once case is ignored, and an ambiguous match must yield no entry rather
    // than the first one.
    QTest::newRow("two logins fill nothing") << QStringList{"example.com", "Example.com"} << "https://example.com/" << "";
    QTest::newRow("subdomain is another host") << QStringList{"example.com"} << "https://www.example.com/" << "";
    QTest::newRow("parent is another host") << QStringList{"www.example.com"} << "https://example.com/" << "";
    QTest::newRow("label boundary") << QStringList{"example.com"} << "https://notexample.com/" << "";
    // A site saved without a port stands for its scheme's own port; one with a port for that port only.
    QTest::newRow("bare host on another port") << QStringList{"example.com"} << "https://example.com:8443/" << "";
    QTest::newRow("bare host with its port") << QStringList{"example.com:8443"} << "https://example.com:8443/" << "u0";
    QTest::newRow("saved port") << QStringList{"https://example.com:8443"} << "https://example.com:8443/x" << "u0";
    QTest::newRow("saved port, another port") << QStringList{"https://example.com:8443"} << "https://example.com:9443/" << "";
    QTest::newRow("saved port, default page") << QStringList{"https://example.com:8443"} << "https://example.com/" << "";
    // Both saved sites spell out their scheme's default port, yet each still matches a page that
    // leaves that port out.
    QTest::newRow("default port written out") << QStringList{"https://example.com:443", "http://example.org:80"} << "https://example.com/" << "u0";
    QTest::newRow("http default port written out") << QStringList{"https://example.com:443", "http://example.org:80"} << "http://example.org/" << "u1";
    QTest::newRow("http login on its port") << QStringList{"http://login.test:18810"} << "http://login.test:18810/" << "u0";
    QTest::newRow("http login, another port") << QStringList{"http://login.test:18810"} << "http://login.test:18811/" << "";
    QTest::newRow("http login without port, page on a port") << QStringList{"http://login.test"} << "http://login.test:18810/" << "";
    // On the default-port page only the bare host matches, so the entry with port 8443 is passed
    // over and u1 is chosen.
    QTest::newRow("one login per port") << QStringList{"https://example.com:8443", "example.com"} << "https://example.com/" << "u1";
    // The scheme is part of the origin too.
    QTest::newRow("plain http page, https login") << QStringList{"example.com"} << "http://example.com/" << "";
    QTest::newRow("plain http page, http login") << QStringList{"http://example.com"} << "http://example.com/" << "u0";
    QTest::newRow("https page, http login") << QStringList{"http://example.com"} << "https://example.com/" << "";
    QTest::newRow("http login of another host") << QStringList{"http://example.org"} << "http://example.com/" << "";
    QTest::newRow("only the http login on http") << QStringList{"example.com", "http://example.com"} << "http://example.com/" << "u1";
    QTest::newRow("only the https login on https") << QStringList{"example.com", "http://example.com"} << "https://example.com/" << "u0";
    QTest::newRow("login of another scheme") << QStringList{"ftp://example.com"} << "https://example.com/" << "";
    // A host matches whether it was saved in Unicode or in its punycode form, in both directions.
    QTest::newRow("IDN saved in Unicode") << QStringList{QStringLiteral("bücher.example")} << "https://xn--bcher-kva.example/" << "u0";
    QTest::newRow("IDN saved in ASCII") << QStringList{"xn--bcher-kva.example"} << QStringLiteral("https://bücher.example/") << "u0";
    QTest::newRow("IPv6 address with a port") << QStringList{"https://[2001:db8::1]:8443"} << "https://[2001:db8::1]:8443/" << "u0";
    // Pages that are not http or https are never filled, even when a saved site is empty or names
    // localhost.
    QTest::newRow("internal page") << QStringList{""} << "qrc:/newtab.html" << "";
    QTest::newRow("file") << QStringList{"", "localhost"} << "file:///etc/hosts" << "";
    QTest::newRow("data page") << QStringList{""} << "data:text/html,x" << "";
    // clang-format on
}

void TestVaultLogic::autofillEntry() {
    QFETCH(QStringList, sites);
    QFETCH(QString, page);
    QFETCH(QString, user);
    QList<VaultEntry> entries;
    for (int i = 0; i < sites.size(); ++i)
        entries.append({sites.at(i), QStringLiteral("u%1").arg(i), QStringLiteral("p%1").arg(i)});
    const std::optional<VaultEntry> chosen = ::autofillEntry(entries, QUrl(page));
    // No chosen entry is turned into an empty string, which is how the rows write "none".
    QCOMPARE(chosen ? chosen->user : QString(), user);
}

void TestVaultLogic::looksLikeVaultFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    // For PBKDF2, kind 2, the memory and lane fields are 0 and only the iteration count carries a
    // value.
    QTest::newRow("Argon2id defaults") << version2File(1, 65536, 3, 1) << true;
    QTest::newRow("PBKDF2") << version2File(2, 0, 600000, 0) << true;
    // These are the largest values accepted; the rows for too much memory and too many passes go
    // one step past the memory and pass values here.
    QTest::newRow("largest accepted Argon2id") << version2File(1, 1048576, 16, 8) << true;
    // 122 versus 123 bytes marks the smallest version-2 file accepted.
    QTest::newRow("version 2 of 122 bytes") << version2File(1, 65536, 3, 1, 122) << false;
    QTest::newRow("version 2 of 123 bytes") << version2File(1, 65536, 3, 1, 123) << true;
    // Index 5 is the byte right after the five magic characters; setting it to 3 leaves all else
    // valid.
    QTest::newRow("wrong version byte") << QByteArray(version2File(1, 65536, 3, 1)).replace(5, 1, "\x03") << false;
    QTest::newRow("unknown KDF kind") << version2File(3, 65536, 3, 1) << false;
    QTest::newRow("too much memory") << version2File(1, 1048577, 3, 1) << false;
    QTest::newRow("too many passes") << version2File(1, 65536, 17, 1) << false;
    // 99999 rounds is refused, while 600000 is accepted above.
    QTest::newRow("too few PBKDF2 rounds") << version2File(2, 0, 99999, 0) << false;
    // Five magic bytes plus 44 fill bytes make 49, the smallest version-1 file accepted; the next
    // row is one byte shorter.
    QTest::newRow("version 1 of 49 bytes") << QByteArray("RUVO1") + QByteArray(44, 'x') << true;
    QTest::newRow("version 1 of 48 bytes") << QByteArray("RUVO1") + QByteArray(43, 'x') << false;
    QTest::newRow("a PNG image") << QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(200, 'x') << false;
    // The first five bytes are swapped for lower-case letters, so the magic is compared
    // case-sensitively.
    QTest::newRow("lower-case magic") << QByteArray("ruvo2") + version2File(1, 65536, 3, 1).mid(5) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestVaultLogic::looksLikeVaultFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    QCOMPARE(::looksLikeVaultFile(bytes), accepted);
}

void TestVaultLogic::looksLikeAStoreWrittenVault() {
    QTemporaryDir dir;
    // The store is created inside a temporary directory that is removed when dir goes out of
    // scope.
    VaultStore vault(dir.filePath(QStringLiteral("vault.bin")), true);
    QVERIFY(vault.create(QStringLiteral("correct horse")));
    // The bytes written by the real store must pass the same check as the hand-built headers
    // above.
    QVERIFY(::looksLikeVaultFile(readFileBytes(vault.path())));
}

void TestVaultLogic::savedSiteFor_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("site");
    // clang-format off
    QTest::newRow("host as typed") << "  example.com " << "example.com";
    // An https address without a port is reduced to its lower-cased bare host, with path and query
    // dropped.
    QTest::newRow("https address gives its host") << "https://Example.com/login?x=1" << "example.com";
    QTest::newRow("https address keeps its port") << "https://example.com:8443/login" << "https://example.com:8443";
    QTest::newRow("http address stays marked") << "http://site.example/a" << "http://site.example";
    QTest::newRow("http address keeps its port") << "http://login.test:18810/a" << "http://login.test:18810";
    // An explicit default port is dropped, but the http scheme stays, since a bare host would mean
    // https.
    QTest::newRow("default port written out") << "http://site.example:80/" << "http://site.example";
    QTest::newRow("IDN host") << "https://xn--bcher-kva.example:444/" << "https://xn--bcher-kva.example:444";
    // The IPv6 address is lower-cased along with keeping its brackets and port.
    QTest::newRow("IPv6 address") << "https://[2001:DB8::1]:8443/" << "https://[2001:db8::1]:8443";
    QTest::newRow("other scheme kept") << "ftp://example.com" << "ftp://example.com";
    // clang-format on
}

void TestVaultLogic::savedSiteFor() {
    QFETCH(QString, typed);
    QFETCH(QString, site);
    QCOMPARE(::savedSiteFor(typed), site);
    // What is saved is filled back into the page it was typed for.
    const QUrl page(typed.trimmed());
    // The prefix test admits both http and https; ftp is skipped because autofill never fills
    // other schemes.
    if (page.scheme().startsWith(QLatin1String("http")))
        QVERIFY(::autofillEntry({{site, QStringLiteral("u"), QStringLiteral("p")}}, page));
}

void TestVaultLogic::secretTextWipesTheField() {
    QLineEdit field;
    field.setEchoMode(QLineEdit::Password);
    QTest::keyClicks(&field, QStringLiteral("hunter22"));
    // A copy that shares the field's buffer shows whether that buffer itself was wiped.
    const QString shared = field.text();
    const SecretText secret = SecretText::takeFrom(&field);
    QVERIFY(field.text().isEmpty());
    // Eight NUL characters show the typed characters were overwritten in place, not just dropped
    // from the field.
    QCOMPARE(shared, QString(8, QChar(0)));
    QCOMPARE(secret.length(), 8);
    QString copy = secret.toString();
    QCOMPARE(copy, QStringLiteral("hunter22"));
    // toString hands back an ordinary QString, so the test passes its plain copy to cleanse once
    // it has been compared.
    cleanse(copy);
}

void TestVaultLogic::secretTextKeepsLongText() {
    // Longer than one 64-byte key buffer, with characters of two to four UTF-8 bytes across the chunk edges.
    QString text = QString(60, QLatin1Char('a')) + QStringLiteral("ßü猫🔑") + QString(100, QLatin1Char('z'));
    const QString expected = text;
    const SecretText secret = SecretText::take(text);
    // take empties the string it was given.
    QVERIFY(text.isEmpty());
    // length counts UTF-16 units, so 165 is expected here.
    QCOMPARE(secret.length(), expected.size());
    QCOMPARE(secret.toString(), expected);
    QString same = expected;
    QString other = expected;
    // Index 160 lies among the trailing z's, at UTF-8 byte 71+95 = 166, so the one differing
    // character sits in the third 64-byte chunk.
    other[160] = QLatin1Char('y');
    // A separate copy is passed because take empties its argument, and expected must stay intact.
    QVERIFY(secret.matches(SecretText::take(same)));
    QVERIFY(!secret.matches(SecretText::take(other)));
    // A default-constructed SecretText matches nothing non-empty.
    QVERIFY(!secret.matches(SecretText()));
}

void TestVaultLogic::passwordStrength_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("level");
    // Eight letters of one case score level 0.
    QTest::newRow("eight lower-case letters") << "abcdefgh" << 0;
    // Twenty characters still score 0 when they repeat a single letter, so length alone does not
    // raise the level.
    QTest::newRow("one letter repeated") << "aaaaaaaaaaaaaaaaaaaa" << 0;
    QTest::newRow("mixed eight") << "kX9#mP2q" << 1;
    // A long passphrase of plain words reaches level 3, the same as sixteen mixed characters.
    QTest::newRow("four words") << "correct horse battery staple" << 3;
    QTest::newRow("mixed sixteen") << "x7#Kp2!vQ9@mL4$z" << 3;
}

void TestVaultLogic::passwordStrength() {
    QFETCH(QString, password);
    QFETCH(int, level);
    QCOMPARE(::passwordStrength(password), level);
}

void TestVaultLogic::idleLock_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<bool>("armed");
    QTest::newRow("15 minutes") << 15 << true << true;
    QTest::newRow("0 switches it off") << 0 << true << false;
    QTest::newRow("locked vault") << 15 << false << false;
}

void TestVaultLogic::idleLock() {
    QFETCH(int, minutes);
    QFETCH(bool, unlocked);
    QFETCH(bool, armed);
    // Starting from the defaults isolates the one setting each row changes.
    Settings settings = Settings::defaults();
    settings.autoLockMinutes = minutes;
    // One "minute" of 20 ms: 15 minutes pass in 300 ms.
    AutoLock lock(settings, 20ms);
    QSignalSpy requests(&lock, &AutoLock::lockRequested);
    // restart arms the timer only when the vault is unlocked and the minute count is above 0, as
    // the armed column shows.
    lock.restart(unlocked);
    QCOMPARE(lock.timer()->isActive(), armed);
    if (!armed)
        return;
    QCOMPARE(lock.timer()->interval(), minutes * 20);
    // Waits up to 10 s for exactly one lock request.
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, 10000);
    // Once locked, the timer waits to be armed again.
    QVERIFY(!lock.timer()->isActive());
    lock.stop();
    // Stopping after the request has fired emits no second one.
    QCOMPARE(requests.size(), 1);
}

void TestVaultLogic::inputRestartsIdleLockAtMostOncePerSecond() {
    Settings settings = Settings::defaults();
    settings.autoLockMinutes = 1;
    // With one minute of 600 s the interval is 600000 ms, far longer than the test, so
    // remainingTime can only rise through a restart.
    AutoLock lock(settings, 600s); // an hour: only restarts move the countdown
    // install is called before the timer is armed and before any of the mouse events that are
    // meant to restart it.
    lock.install();
    lock.restart(true);
    QWidget target;
    QElapsedTimer sinceArm;
    sinceArm.start();
    QList<qint64> restartTimes;
    // The baseline for spotting a restart, since the countdown otherwise only falls.
    int previousRemaining = lock.timer()->remainingTime();
    // Mouse moves every few milliseconds for 2.5 seconds; the countdown only goes up when input restarts it.
    while (sinceArm.elapsed() < 2500) {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &move);
        const int remaining = lock.timer()->remainingTime();
        if (remaining > previousRemaining)
            restartTimes.append(sinceArm.elapsed());
        previousRemaining = remaining;
        // qWait runs the event loop for 5 ms so timers advance between moves.
        QTest::qWait(5);
    }
    QVERIFY2(!restartTimes.isEmpty(), "input never restarted the countdown");
    // The first restart comes at least a second after arming, so arming itself counts toward the
    // once-per-second limit.
    QVERIFY2(restartTimes.first() >= 1000, qPrintable(QString::number(restartTimes.first())));
    for (int i = 1; i < restartTimes.size(); ++i)
        QVERIFY2(restartTimes[i] - restartTimes[i - 1] >= 1000, qPrintable(QString::number(restartTimes[i])));
}

void TestVaultLogic::sleepAndLockSignals_data() {
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("argument");
    QTest::addColumn<bool>("lockOnSleep");
    QTest::addColumn<bool>("locks");
    QTest::newRow("sleep starts") << "sleep" << true << true << true;
    QTest::newRow("sleep ends") << "sleep" << false << true << false;
    QTest::newRow("sleep, setting off") << "sleep" << true << false << false;
    QTest::newRow("screen saver on") << "screen" << true << true << true;
    QTest::newRow("screen saver off") << "screen" << false << true << false;
    QTest::newRow("screen saver, setting off") << "screen" << true << false << false;
    // onSessionLock takes no argument, so the session rows only use true.
    QTest::newRow("session lock") << "session" << true << true << true;
    QTest::newRow("session lock, setting off") << "session" << true << false << false;
}

void TestVaultLogic::sleepAndLockSignals() {
    QFETCH(QString, signal);
    QFETCH(bool, argument);
    QFETCH(bool, lockOnSleep);
    QFETCH(bool, locks);
    Settings settings = Settings::defaults();
    settings.lockOnSleep = lockOnSleep;
    // No minute length is given, so the default is used; only the signal handlers are under test
    // here.
    AutoLock lock(settings);
    QSignalSpy requests(&lock, &AutoLock::lockRequested);
    if (signal == QLatin1String("sleep"))
        lock.onPrepareForSleep(argument);
    else if (signal == QLatin1String("screen"))
        lock.onScreenLockChanged(argument);
    else
        lock.onSessionLock();
    // Each signal yields a single lock request or none; none when it reports an end or lockOnSleep
    // is off.
    QCOMPARE(requests.size(), locks ? 1 : 0);
}

// QTEST_MAIN supplies main, creating the application object that the widgets and events need, and
// runs every private slot in turn.
QTEST_MAIN(TestVaultLogic)
#include "tst_vault_logic.moc"
