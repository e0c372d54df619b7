/*
 * Checks the network for a newer program release and for the latest Tor expert bundle version,
 * asks the installed tor for its version, and runs the bundle update script. Each check makes a
 * throwaway network manager under the caller's object, sends one GET, frees manager and reply, and
 * hands a parsed result to a callback. Tests can replace the URLs, the timeout, an extra CA file
 * and the script path through testSeam. TorBundleUpdate runs the script either captured through
 * QProcess, streaming its output, or in a terminal window whose result it learns by polling a
 * status file; both end in one finished signal.
 */
#include "settings_ui/update_checks.h"

#include "onionize/onionize_os.h"
#include "onionize/port_owner.h"
#include "platform/test_seam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVersionNumber>

namespace {

constexpr int kReleaseTimeoutMs = 15000;
constexpr int kTorVersionWaitMs = 3000;
// How often, and for how long at most (half an hour), a run in a terminal window looks for the script's status.
constexpr int kStatusPollMs = 500;
// 30 minutes at one poll per 500 ms gives 3600 polls.
constexpr int kStatusPollLimit = 30 * 60 * 1000 / kStatusPollMs;

// An empty seam value keeps the shipped address.
QUrl seamOr(const char* seam, const char* shipped) {
    const QString tested = testSeam(seam);
    return QUrl(tested.isEmpty() ? QString::fromLatin1(shipped) : tested);
}

// Test builds trust one more certificate authority (the local test server's); the shipped program trusts only the
// system's.
void applyTlsTrust(QNetworkRequest& request) {
    const QString caFile = testSeam("update.caFile");
    if (caFile.isEmpty())
        return;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(caFile));
    request.setSslConfiguration(tls);
}

// The seam value counts only when it parses as a positive integer; e.g. "abc" or "0" keeps 15000
// ms.
int releaseTimeoutMs() {
    bool ok = false;
    const int tested = testSeam("update.timeoutMs").toInt(&ok);
    return ok && tested > 0 ? tested : kReleaseTimeoutMs;
}

} // namespace

QString programVersion() {
    return QStringLiteral(RUVO_VERSION);
}

QUrl releaseApiUrl() {
    return seamOr("update.releaseApi", "https://api.github.com/repos/ruvo-browser/ruvo-browser/releases/latest");
}

QUrl torDownloadsUrl() {
    return seamOr("update.torDownloads", "https://www.torproject.org/download/tor/");
}

QUrl releaseDownloadPage() {
    return QUrl(QStringLiteral("https://ruvo-browser.github.io/#download"));
}

// Yields the tag_name string of a JSON object; invalid JSON, an array, or a missing or non-string
// field all give an empty string, which checkForRelease treats as failure.
QString releaseTagFromJson(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    return doc.isObject() ? doc.object().value(QLatin1String("tag_name")).toString() : QString();
}

// Drops one leading "v", e.g. "v1.2.3" becomes "1.2.3"; a tag without it is returned unchanged.
QString releaseVersionFromTag(const QString& tag) {
    return tag.startsWith(QLatin1Char('v')) ? tag.mid(1) : tag;
}

// An offered version that does not parse is never newer. Numbers compare segment by segment, so
// "1.10.0" is newer than "1.9.2" although it sorts lower as text.
bool isNewerVersion(const QString& version, const QString& current) {
    const QVersionNumber offered = QVersionNumber::fromString(version);
    if (offered.isNull())
        return false;
    return QVersionNumber::compare(offered, QVersionNumber::fromString(current)) > 0;
}

// Only "arm64" maps to aarch64; every other architecture falls back to x86_64.
QString torBundleArch(const QString& cpuArchitecture) {
    return cpuArchitecture == QLatin1String("arm64") ? QStringLiteral("aarch64") : QStringLiteral("x86_64");
}

QString torBundleOs() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

// Takes the version from the first bundle file name on the page for this OS and architecture, both
// escaped so they match literally; e.g. "tor-expert-bundle-linux-x86_64-1.2.3.tar.gz" gives
// "1.2.3", and no match gives an empty string.
QString latestTorBundleVersion(const QString& page, const QString& os, const QString& arch) {
    const QRegularExpression name(QStringLiteral("tor-expert-bundle-%1-%2-([0-9.]+)\\.tar\\.gz")
                                      .arg(QRegularExpression::escape(os), QRegularExpression::escape(arch)));
    return name.match(page).captured(1);
}

QNetworkAccessManager* makeUpdateNetworkManager(QObject* owner, bool viaTor) {
    auto* manager = new QNetworkAccessManager(owner);
    if (viaTor)
        manager->setProxy(
            QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), TorSocksPort, QString(), QString()));
    else
        manager->setProxy(QNetworkProxy::NoProxy);
    return manager;
}

void checkForRelease(QObject* owner, bool viaTor, std::function<void(const ReleaseCheckResult&)> done) {
    QNetworkAccessManager* manager = makeUpdateNetworkManager(owner, viaTor);
    QNetworkRequest request(releaseApiUrl());
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setRawHeader("User-Agent", "RuvoBrowser/" RUVO_VERSION);
    // The transfer timeout aborts the request once no data has moved for that long, which ends as
    // an error and so as Failed.
    request.setTransferTimeout(releaseTimeoutMs());
    applyTlsTrust(request);
    QNetworkReply* reply = manager->get(request);
    // Deleting the owner deletes the manager and with it the reply, which then reports nothing.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, manager, done = std::move(done)] {
        // Both objects are only scheduled for deletion, so reading the reply below is still valid.
        reply->deleteLater();
        manager->deleteLater();
        // A network error or a body without a tag gives an empty tag and a Failed result; only a
        // Newer result carries the version.
        const QString tag = reply->error() == QNetworkReply::NoError ? releaseTagFromJson(reply->readAll()) : QString();
        ReleaseCheckResult result;
        if (tag.isEmpty()) {
            result.status = ReleaseStatus::Failed;
        } else {
            const QString version = releaseVersionFromTag(tag);
            result.status = isNewerVersion(version, programVersion()) ? ReleaseStatus::Newer : ReleaseStatus::Latest;
            if (result.status == ReleaseStatus::Newer)
                result.version = version;
        }
        done(result);
    });
}

void checkLatestTor(QObject* owner, std::function<void(const QString& version)> done) {
    // The Tor downloads page is always fetched directly, never through the proxy.
    QNetworkAccessManager* manager = makeUpdateNetworkManager(owner, false);
    QNetworkRequest request(torDownloadsUrl());
    applyTlsTrust(request);
    QNetworkReply* reply = manager->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, manager, done = std::move(done)] {
        reply->deleteLater();
        manager->deleteLater();
        // A failed request simply has no body to find a version in.
        const QString page = reply->error() == QNetworkReply::NoError ? QString::fromUtf8(reply->readAll()) : QString();
        // An empty page, as after an error, matches nothing and so reports an empty version.
        done(latestTorBundleVersion(page, torBundleOs(), torBundleArch(QSysInfo::currentCpuArchitecture())));
    });
}

// A test path is canonicalised the same way as the shipped one. Otherwise the script is
// scripts/fetch-tor.sh one folder above the executable's folder; canonicalFilePath returns an
// empty string when the file does not exist, so a missing script yields an empty path.
QString torUpdateScriptPath() {
    const QString tested = testSeam("update.torScript");
    if (!tested.isEmpty())
        return QFileInfo(tested).canonicalFilePath();
    const QString exe = ownExecutablePath();
    if (exe.isEmpty())
        return {};
    return QFileInfo(QFileInfo(exe).absolutePath() + QStringLiteral("/../scripts/fetch-tor.sh")).canonicalFilePath();
}

// findExecutable returns an empty string when no x-terminal-emulator is on the search path.
QString terminalEmulator() {
    return QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
}

TorVersionProbe::TorVersionProbe(const QString& torExe, QObject* parent) : QObject(parent) {
    m_process = new QProcess(this);
    m_process->setProgram(torExe);
    m_process->setArguments({QStringLiteral("--version")});
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
}

// Disconnecting first keeps the kill below from calling finish on an object being destroyed; it
// then waits up to one second for the process to end.
TorVersionProbe::~TorVersionProbe() {
    disconnect(m_process, nullptr, this, nullptr);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

// tor may hang, so after 3 s a process still running is disconnected, killed and reported as "tor:
// ?". Only FailedToStart is handled among errors; other errors are left to the finished signal.
// Connecting before the process starts lets a failure during start reach finish.
void TorVersionProbe::start() {
    connect(m_process, &QProcess::finished, this, &TorVersionProbe::finish);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish();
    });
    QTimer::singleShot(kTorVersionWaitMs, this, [this] {
        if (m_process->state() != QProcess::NotRunning) {
            disconnect(m_process, nullptr, this, nullptr);
            m_process->kill();
            m_done = true;
            Q_EMIT finished(QStringLiteral("tor: ?"));
        }
    });
    m_process->start(QIODevice::ReadOnly);
}

// m_done makes the first report the only one. The result is the first line of standard output,
// trimmed, or "tor: ?" when that is empty, as after a failed start.
void TorVersionProbe::finish() {
    if (m_done)
        return;
    m_done = true;
    const QString out = QString::fromUtf8(m_process->readAllStandardOutput());
    const QString line = out.section(QLatin1Char('\n'), 0, 0).trimmed();
    Q_EMIT finished(line.isEmpty() ? QStringLiteral("tor: ?") : line);
}

TorBundleUpdate::TorBundleUpdate(const QString& scriptPath, const QString& closePrompt, QObject* parent)
    : QObject(parent), m_script(scriptPath), m_closePrompt(closePrompt), m_terminal(terminalEmulator()) {}

TorBundleUpdate::~TorBundleUpdate() {
    // A captured run ends with the page that shows it; a run in a terminal window is the user's and goes on.
    if (m_process) {
        // The captured process is disconnected before the kill so no finished signal is emitted
        // from a dying object; the wait is capped at one second.
        disconnect(m_process, nullptr, this, nullptr);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
}

bool TorBundleUpdate::start() {
    // A missing script leaves its path in m_error for the caller's message.
    if (m_script.isEmpty() || !QFileInfo(m_script).isFile()) {
        m_error = m_script;
        return false;
    }
    // The script runs from the parent of its own folder, in both modes.
    const QString workingFolder = QFileInfo(m_script).absolutePath() + QStringLiteral("/..");
    if (inTerminal())
        return startInTerminal(workingFolder);
    m_process = new QProcess(this);
    m_process->setWorkingDirectory(workingFolder);
    m_process->setProgram(QStringLiteral("bash"));
    m_process->setArguments({m_script});
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { Q_EMIT output(QString::fromUtf8(m_process->readAllStandardOutput())); });
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && exitCode == 0);
    });
    m_process->start();
    // Blocks up to 10 s for the start; on failure the connections are dropped so a later process
    // error emits no finished signal, and the caller gets false.
    if (!m_process->waitForStarted(10000)) {
        m_error = m_process->errorString();
        disconnect(m_process, nullptr, this, nullptr);
        return false;
    }
    // Closing stdin gives a script that reads input an end of file instead of a wait that never
    // ends.
    m_process->closeWriteChannel();
    return true;
}

bool TorBundleUpdate::startInTerminal(const QString& workingFolder) {
    // Many terminals hand their window to a server process and return at once, so the script's exit status comes
    // back through a file in a private folder rather than through the terminal's own exit.
    m_statusDir = std::make_unique<QTemporaryDir>();
    // The folder and the status file in it are removed when m_statusDir is reset in finish.
    if (!m_statusDir->isValid()) {
        m_error = m_statusDir->errorString();
        return false;
    }
    // The paths and the prompt reach the shell as positional parameters, never as part of its program text.
    static const QString wrapper = QStringLiteral(
        "bash \"$1\"; status=$?; printf '%s\\n' \"$status\" > \"$2\"; echo; printf '%s' \"$3\"; read -r _; "
        "exit \"$status\"");
    // The terminal is run as "-e bash -c wrapper", after which "ruvo-tor-update" becomes $0, the
    // script $1, the status file $2 and the close prompt $3. The wrapper records the script's exit
    // status, shows the prompt, waits for Enter and exits with that status.
    const QStringList arguments = {QStringLiteral("-e"),
                                   QStringLiteral("bash"),
                                   QStringLiteral("-c"),
                                   wrapper,
                                   QStringLiteral("ruvo-tor-update"),
                                   m_script,
                                   m_statusDir->filePath(QStringLiteral("status")),
                                   m_closePrompt};
    // The terminal is detached, so it is neither owned nor killed here; a failed start leaves the
    // terminal path in m_error.
    if (!QProcess::startDetached(m_terminal, arguments, workingFolder)) {
        m_error = m_terminal;
        return false;
    }
    m_statusPoll = new QTimer(this);
    m_statusPoll->setInterval(kStatusPollMs);
    connect(m_statusPoll, &QTimer::timeout, this, &TorBundleUpdate::pollStatusFile);
    m_statusPoll->start();
    return true;
}

// A status file that cannot be opened yet or is still empty means the script has not ended. "0" is
// success and any other text failure. After kStatusPollLimit polls, 3600 at 500 ms, the run counts
// as failed.
void TorBundleUpdate::pollStatusFile() {
    QFile status(m_statusDir->filePath(QStringLiteral("status")));
    if (status.open(QIODevice::ReadOnly)) {
        const QByteArray text = status.readAll().trimmed();
        if (!text.isEmpty()) {
            finish(text == "0");
            return;
        }
    }
    if (++m_polls > kStatusPollLimit)
        finish(false);
}

// m_done makes the first outcome win; polling stops, the status folder is removed and finished is
// emitted once.
void TorBundleUpdate::finish(bool ok) {
    if (m_done)
        return;
    m_done = true;
    if (m_statusPoll)
        m_statusPoll->stop();
    m_statusDir.reset();
    Q_EMIT finished(ok);
}
