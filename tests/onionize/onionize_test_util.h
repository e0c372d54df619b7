#pragma once

// Helpers shared by the Onionize tests: copies of the built Tor bundle (the baked digests apply to them), the
// guard that keeps every Tor inside a private network namespace, and the probe program.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QString>
#include <QTest>

#include <memory>

namespace onionize_test {

/// The bundle the build baked its digests from.
inline QString builtBundle() {
    return qEnvironmentVariable("RUVO_TEST_TOR_BUNDLE");
}

inline bool haveBuiltBundle() {
    return QFileInfo(builtBundle() + QStringLiteral("/tor")).isFile();
}

/// Copies the built bundle into `target` (created), keeping the file modes.
[[nodiscard]] inline bool copyBundle(const QString& target) {
    const QString source = builtBundle();
    if (!QDir().mkpath(target))
        return false;
    QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = target + from.mid(source.size());
        if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !QFile::copy(from, to))
            return false;
        QFile::setPermissions(to, QFile::permissions(from));
    }
    return true;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

/// True when this process sees no network interface but loopback, as inside scripts/netns.sh.
inline bool networkIsPrivate() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        if (!(i.flags() & QNetworkInterface::IsLoopBack) && (i.flags() & QNetworkInterface::IsUp))
            return false;
    }
    return true;
}

/// The probe program that runs the Onionize entry points in a process of their own.
inline QString probeProgram() {
    return qEnvironmentVariable("RUVO_BUILD_DIR") + QStringLiteral("/tests/onionize_probe");
}

/// A listener on ADDRESS:9250 in a child process (the probe), so that the port has an owner other than the test.
struct ChildListener {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    bool start(const QString& address) {
        process->setProgram(probeProgram());
        process->setArguments({QStringLiteral("listen"), address});
        process->start();
        return process->waitForStarted(5000) && process->waitForReadyRead(5000) &&
               process->readLine().startsWith("listening");
    }
    ~ChildListener() {
        process->closeWriteChannel();
        if (!process->waitForFinished(5000))
            process->kill();
    }
};

/// Points the bundle search at `bundle` for as long as it lives.
struct BundleDir {
    explicit BundleDir(const QString& bundle) { qputenv("RUVO_TOR_DIR", bundle.toLocal8Bit()); }
    ~BundleDir() { qunsetenv("RUVO_TOR_DIR"); }
};

} // namespace onionize_test

/// Tor must never run where it could reach the public network: fail instead of starting it.
#define REQUIRE_PRIVATE_NETWORK()                                                                                      \
    do {                                                                                                               \
        if (!onionize_test::networkIsPrivate())                                                                        \
            QFAIL("refusing to start tor with a network interface up: run the tests through scripts/netns.sh");        \
    } while (false)

#define REQUIRE_BUILT_BUNDLE()                                                                                         \
    do {                                                                                                               \
        if (!onionize_test::haveBuiltBundle())                                                                         \
            QFAIL("no Tor bundle was built into this program: run scripts/fetch-tor.sh and rebuild");                  \
    } while (false)
