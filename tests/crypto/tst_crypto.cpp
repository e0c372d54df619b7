/*
 * Checks the crypto layer against fixed vectors and its own rules. SecureBuffer has a hard 64-byte
 * capacity and wipes on failure. HKDF, Argon2id and PBKDF2 must reproduce known outputs.
 * AES-256-GCM blobs are nonce, then tag, then ciphertext, and open only when every byte and the
 * associated data are intact. KDF parameters are checked against fixed ranges before any
 * derivation. Sealed containers carry a label in an authenticated header, so a container opens
 * only under the label it was sealed with. Random bytes must differ between calls.
 */
#include "crypto/kdf.h"
#include "crypto/seal.h"
#include "crypto/secure_buffer.h"

#include <QtTest>

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Copies exactly size() bytes of the buffer, so an empty buffer gives an empty array.
QByteArray bufferBytes(const SecureBuffer& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// Assign copies the bytes in and fails above 64 bytes, as secureBufferLimits shows.
void setKey(SecureBuffer& key, const QByteArray& bytes) {
    QVERIFY(key.assign(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace

class TestCrypto : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secureBufferLimits();
    void hkdfVectors();
    void argon2idVector();
    void pbkdf2Vector();
    void aesGcmVectors_data();
    void aesGcmVectors();
    void sealRoundTripAndTampering();
    void kdfParameterRanges_data();
    void kdfParameterRanges();
    void defaultParameters();
    void containerLayoutAndLabelBinding();
    void containerHeaderTampering();
    void randomBytes();
};

void TestCrypto::secureBufferLimits() {
    SecureBuffer b;
    // Storage exists even while the buffer is empty.
    QVERIFY(b.data() != nullptr);
    const QByteArray max(64, 'k');
    QVERIFY(b.assign(max.constData(), 64));
    QCOMPARE(b.size(), std::size_t(64));
    const QByteArray tooLong(65, 'x');
    // A failed assign also drops what the buffer held: size becomes 0.
    QVERIFY(!b.assign(tooLong.constData(), 65));
    QCOMPARE(b.size(), std::size_t(0));
    // All 64 bytes of storage are read past size 0 and must be zeros.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.data()), 64), QByteArray(64, '\0')); // wiped, not kept
    // reserve is bounded by the same 64-byte capacity. A successful reserve sets size to the
    // amount reserved.
    QVERIFY(b.reserve(65) == nullptr);
    QVERIFY(b.reserve(32) != nullptr);
    QCOMPARE(b.size(), std::size_t(32));
    b.clear();
    QVERIFY(b.isEmpty());
}

// RFC 5869, test cases 1 and 3 (the latter without salt and info, as the subkeys are derived).
void TestCrypto::hkdfVectors() {
    // clang-format off
    const QByteArray ikm = hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    const QByteArray okm1 = hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    const QByteArray okm3 = hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    // clang-format on
    unsigned char out[42];
    // Arguments are key material, salt, info, output and length. The full 42-byte output is
    // compared.
    QVERIFY(kdf_detail::hkdfSha256(ikm, hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), out, 42));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 42), okm1);

    SecureBuffer master, sub;
    setKey(master, ikm);
    // An empty label reproduces the first 32 bytes of the salt- and info-free vector. So a subkey
    // is 32 bytes of HKDF, with the label as the only varying input.
    QVERIFY(deriveSubkey(master, QByteArray(), sub));
    QCOMPARE(bufferBytes(sub), okm3.left(32));

    SecureBuffer settingsKey, bookmarksKey;
    // Different labels on one master key must give different subkeys.
    QVERIFY(deriveSubkey(master, "ruvo/settings", settingsKey));
    QVERIFY(deriveSubkey(master, "ruvo/bookmarks", bookmarksKey));
    QVERIFY(bufferBytes(settingsKey) != bufferBytes(bookmarksKey));

    SecureBuffer empty;
    // An empty master key fails, and the output that held 32 bytes from above is left empty.
    QVERIFY(!deriveSubkey(empty, "ruvo/vault", sub));
    QVERIFY(sub.isEmpty());
}

// RFC 9106, section 5.3 (Argon2id, version 0x13), through whichever backend is active.
void TestCrypto::argon2idVector() {
    // The tag must match whichever Argon2id backend this build uses; the log line shows which one
    // ran.
    qInfo("Argon2id backend: %s", kdf_detail::argon2Backend());
    QVERIFY(argon2idAvailable());
    unsigned char tag[32];
    QVERIFY(kdf_detail::argon2id(QByteArray(32, '\x01'), QByteArray(16, '\x02'), QByteArray(8, '\x03'),
                                 QByteArray(12, '\x04'), 3, 32, 4, tag, sizeof tag));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(tag), 32),
             hex("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
}

// RFC 7914, section 11 (PBKDF2-HMAC-SHA256, "passwd"/"salt", one iteration), first 32 bytes.
void TestCrypto::pbkdf2Vector() {
    SecureBuffer out;
    // The output is 32 bytes long, the first 32 of the vector's longer output.
    QVERIFY(pbkdf2Sha256("passwd", "salt", 1, out));
    QCOMPARE(bufferBytes(out), hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));
}

// NIST GCM specification (McGrew and Viega), AES-256 test cases 14, 15 and 16.
void TestCrypto::aesGcmVectors_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("nonce");
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<QByteArray>("aad");
    QTest::addColumn<QByteArray>("ciphertext");
    QTest::addColumn<QByteArray>("tag");
    // clang-format off
    const QByteArray k = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const QByteArray iv = hex("cafebabefacedbaddecaf888");
    const QByteArray p = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                             "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
    const QByteArray c = hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                             "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");
    QTest::newRow("case 14: zero key, one zero block")
        << QByteArray(32, '\0') << QByteArray(12, '\0') << QByteArray(16, '\0') << QByteArray()
        << hex("cea7403d4d606b6e074ec5d3baf39d18") << hex("d0d1c8a799996bf0265b98b5d48ab919");
    QTest::newRow("case 15: four blocks, no additional data")
        << k << iv << p << QByteArray() << c << hex("b094dac5d93471bdec1a502270e3cc6c");
    // 60 bytes is three full blocks and 12 bytes of a fourth. Same key and nonce give the same
    // keystream, so the ciphertext is the first 60 bytes of case 15's, while the tag changes with
    // the associated data.
    QTest::newRow("case 16: partial block with additional data")
        << k << iv << p.left(60) << hex("feedfacedeadbeeffeedfacedeadbeefabaddad2") << c.left(60)
        << hex("76fc6ece0f4e1768cddf8853bb2d551b");
    // clang-format on
}

void TestCrypto::aesGcmVectors() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, nonce);
    QFETCH(QByteArray, plaintext);
    QFETCH(QByteArray, aad);
    QFETCH(QByteArray, ciphertext);
    QFETCH(QByteArray, tag);
    SecureBuffer k;
    setKey(k, key);
    // The fixed-nonce seal exists only to match vectors; aesGcmSeal chooses its own nonce.
    const QByteArray blob = seal_detail::aesGcmSealWithNonce(k, nonce, plaintext, aad);
    QCOMPARE(blob, nonce + tag + ciphertext); // the tag comes before the ciphertext
    QByteArray opened;
    QVERIFY(aesGcmOpen(k, blob, aad, &opened));
    QCOMPARE(opened, plaintext);
}

void TestCrypto::sealRoundTripAndTampering() {
    SecureBuffer key;
    setKey(key, QByteArray(32, 'K'));
    const QByteArray empty = aesGcmSeal(key, QByteArray(), QByteArray());
    // 28 bytes is a 12-byte nonce and a 16-byte tag with no ciphertext.
    QCOMPARE(empty.size(), 28);
    // Pre-filled so the check shows that opening clears the output.
    QByteArray out = "not cleared";
    QVERIFY(aesGcmOpen(key, empty, QByteArray(), &out));
    QVERIFY(out.isEmpty());

    const QByteArray blob = aesGcmSeal(key, "attack at dawn", "header");
    QVERIFY(blob != aesGcmSeal(key, "attack at dawn", "header")); // fresh nonce every time
    QVERIFY(aesGcmOpen(key, blob, "header", &out));
    QCOMPARE(out, QByteArray("attack at dawn"));
    // Flipping any single bit of nonce, tag or ciphertext must fail, and the output stays empty,
    // so no plaintext leaves a failed open.
    for (int i = 0; i < blob.size(); ++i) {
        QByteArray bad = blob;
        bad[i] = char(bad[i] ^ 0x01);
        QByteArray partial;
        QVERIFY2(!aesGcmOpen(key, bad, "header", &partial), qPrintable(QString("byte %1").arg(i)));
        QVERIFY(partial.isEmpty());
    }
    QVERIFY(!aesGcmOpen(key, blob, "other header"));
    // 27 bytes is one short of nonce plus tag, so there is nothing to open.
    QVERIFY(!aesGcmOpen(key, blob.left(27), "header"));
    SecureBuffer shortKey;
    // A 31-byte key is rejected by both seal and open.
    setKey(shortKey, QByteArray(31, 'K'));
    QVERIFY(aesGcmSeal(shortKey, "x", {}).isEmpty());
    QVERIFY(!aesGcmOpen(shortKey, blob, "header"));
}

void TestCrypto::kdfParameterRanges_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint>("memoryKiB");
    QTest::addColumn<uint>("iterations");
    QTest::addColumn<uint>("lanes");
    QTest::addColumn<bool>("accepted");
    // Kind 1 is Argon2id: memory below 8192 KiB or at 1048577 KiB, 0 or 17 iterations, and 0 or 9
    // lanes are refused. Kind 2 takes 100000 to 10000000 iterations and ignores the other fields.
    // Any other kind is refused.
    QTest::newRow("argon2 lowest") << 1 << 8192u << 1u << 1u << true;
    QTest::newRow("argon2 memory 8191") << 1 << 8191u << 1u << 1u << false;
    QTest::newRow("argon2 memory 1048577") << 1 << 1048577u << 1u << 1u << false;
    QTest::newRow("argon2 iterations 0") << 1 << 8192u << 0u << 1u << false;
    QTest::newRow("argon2 iterations 16, lanes 8") << 1 << 8192u << 16u << 8u << true;
    QTest::newRow("argon2 iterations 17") << 1 << 8192u << 17u << 1u << false;
    QTest::newRow("argon2 lanes 0") << 1 << 8192u << 1u << 0u << false;
    QTest::newRow("argon2 lanes 9") << 1 << 8192u << 1u << 9u << false;
    QTest::newRow("pbkdf2 99999") << 2 << 0u << 99999u << 0u << false;
    QTest::newRow("pbkdf2 100000, other fields ignored") << 2 << 77u << 100000u << 99u << true;
    QTest::newRow("pbkdf2 10000000") << 2 << 0u << 10000000u << 0u << true;
    QTest::newRow("pbkdf2 10000001") << 2 << 0u << 10000001u << 0u << false;
    QTest::newRow("unknown kind") << 3 << 65536u << 3u << 1u << false;
}

void TestCrypto::kdfParameterRanges() {
    QFETCH(int, kind);
    QFETCH(uint, memoryKiB);
    QFETCH(uint, iterations);
    QFETCH(uint, lanes);
    QFETCH(bool, accepted);
    const KdfParams params{std::uint8_t(kind), memoryKiB, iterations, lanes};
    QCOMPARE(kdfParamsAccepted(params), accepted);
    // Every row but ten million PBKDF2 rounds is cheap enough to derive for real.
    if (!(kind == 2 && iterations > 1000000)) {
        SecureBuffer out;
        // Derivation agrees with the range check: refused parameters produce nothing, and accepted
        // ones produce 32 bytes.
        QCOMPARE(derivePasswordKey("password", QByteArray(16, 's'), params, out), accepted);
        QCOMPARE(out.size(), accepted ? std::size_t(32) : std::size_t(0));
    }
}

void TestCrypto::defaultParameters() {
    // The normal default is Argon2id with 65536 KiB, 3 passes and 1 lane.
    const KdfParams normal = defaultKdfParams(false);
    QCOMPARE(int(normal.kind), 1);
    QCOMPARE(normal.memoryKiB, 65536u);
    QCOMPARE(normal.iterations, 3u);
    QCOMPARE(normal.lanes, 1u);
    // With true, memory is halved to 32768 KiB and one pass is added.
    const KdfParams low = defaultKdfParams(true);
    QCOMPARE(low.memoryKiB, 32768u);
    QCOMPARE(low.iterations, 4u);
    QCOMPARE(low.lanes, 1u);
}

void TestCrypto::containerLayoutAndLabelBinding() {
    SecureBuffer key;
    setKey(key, QByteArray(32, 'c'));
    const QByteArray settings = sealContainer(key, "ruvo/settings", "{\"filterExtra\":\"\"}");
    // The sixth header byte is the label's length, 13 for "ruvo/settings", and the label follows
    // it.
    QCOMPARE(settings.left(6), QByteArray("RUVS\x01\x0d", 6));
    QCOMPARE(settings.mid(6, 13), QByteArray("ruvo/settings"));
    // 47 = 6 header bytes + 13 label bytes + 12 nonce + 16 tag, plus the 18 bytes of plaintext.
    QCOMPARE(settings.size(), 47 + 18);
    QByteArray out;
    QVERIFY(openContainer(key, "ruvo/settings", settings, out));
    QCOMPARE(out, QByteArray("{\"filterExtra\":\"\"}"));
    // The right key under the wrong label does not open.
    QVERIFY(!openContainer(key, "ruvo/bookmarks", settings, out));

    const QByteArray bookmarks = sealContainer(key, "ruvo/bookmarks", "[]");
    // The 14-byte label gives 6 + 14 + 28 = 48, plus 2 bytes of plaintext.
    QCOMPARE(bookmarks.size(), 48 + 2);
    // Same key, other label: the header is authenticated, so rewriting it does not help either.
    QByteArray relabelled = QByteArray("RUVS\x01\x0d", 6) + "ruvo/settings" + bookmarks.mid(20);
    QVERIFY(!openContainer(key, "ruvo/settings", relabelled, out));

    // The label must be 1 to 255 bytes long, the range one length byte can hold. Empty and
    // 256-byte labels give an empty result.
    QVERIFY(sealContainer(key, QByteArray(), "x").isEmpty());
    QVERIFY(sealContainer(key, QByteArray(256, 'l'), "x").isEmpty());
    QVERIFY(!sealContainer(key, QByteArray(255, 'l'), "x").isEmpty());
    // A truncated header is refused rather than read past its end.
    QVERIFY(!openContainer(key, "ruvo/settings", "RUVS\x01", out));
}

void TestCrypto::containerHeaderTampering() {
    SecureBuffer key;
    setKey(key, QByteArray(32, 'c'));
    const QByteArray container = sealContainer(key, "ruvo/bookmarks", "[]");
    QByteArray out;
    // Covers all 6 + 14 header bytes. Flipping 0x20 changes only a letter's case, and even that
    // must fail.
    for (int i = 0; i < 6 + 14; ++i) {
        QByteArray bad = container;
        bad[i] = char(bad[i] ^ 0x20);
        QVERIFY2(!openContainer(key, "ruvo/bookmarks", bad, out), qPrintable(QString("header byte %1").arg(i)));
    }
}

void TestCrypto::randomBytes() {
    // Zero gives an empty array, and a negative count gives an empty one rather than failing.
    QCOMPARE(::randomBytes(0).size(), 0);
    QVERIFY(::randomBytes(-1).isEmpty());
    QCOMPARE(::randomBytes(16).size(), 16);
    QVERIFY(::randomBytes(16) != ::randomBytes(16));
    // A null destination is refused.
    QVERIFY(!fillRandom(nullptr, 4));
}

// A GUI-less application is enough because nothing here uses widgets.
QTEST_GUILESS_MAIN(TestCrypto)
#include "tst_crypto.moc"
