// The seam provider reaches the browser code in test programs; the shipped program carries no provider.

#include "platform/test_seam.h"
#include "tests/seams/test_seams.h"

#include <QProcess>
#include <QTest>

class TstTestSeams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void setAndClear();
    void environmentFallback();
    void shippedProgramHasNoProvider();
};

void TstTestSeams::setAndClear() {
    QCOMPARE(testSeam("unit.example"), QString());
    setTestSeam("unit.example", QStringLiteral("https://site.test:8443/"));
    QCOMPARE(testSeam("unit.example"), QStringLiteral("https://site.test:8443/"));
    setTestSeam("unit.example", QString());
    QCOMPARE(testSeam("unit.example"), QString());
}

void TstTestSeams::environmentFallback() {
    qputenv("RUVO_TEST_SEAM_UNIT_FROM_ENV", "value");
    QCOMPARE(testSeam("unit.from-env"), QStringLiteral("value"));
}

void TstTestSeams::shippedProgramHasNoProvider() {
    // The seam provider's symbol must not be in the browser executable: nothing there can give a seam a value.
    const QString exe = qEnvironmentVariable("RUVO_BUILD_DIR") + QStringLiteral("/ruvo-browser");
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-C"), exe});
    QVERIFY(nm.waitForFinished(60000));
    QCOMPARE(nm.exitCode(), 0);
    const QByteArray symbols = nm.readAllStandardOutput();
    QVERIFY(!symbols.contains(" T ruvoTestSeamValue"));
    QVERIFY(!symbols.contains("setTestSeam"));
}

QTEST_GUILESS_MAIN(TstTestSeams)
#include "tst_test_seams.moc"
