#pragma once

// The three actions of the settings page that reach beyond this computer, each started only by a button press:
// the release check, the latest-Tor check and the update of the Tor bundle through its script. Each action owns
// what it creates and reports once, on the GUI thread.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QProcess;
class QTemporaryDir;
class QTimer;

/// The version this program is ("1.2.0").
QString programVersion();

/// The project's latest-release endpoint of the GitHub REST API.
QUrl releaseApiUrl();
/// The Tor Project's download page for the Tor expert bundle.
QUrl torDownloadsUrl();
/// The project's download page, opened in a tab from the release check's link.
QUrl releaseDownloadPage();

/// The string member "tag_name" of the body's top-level JSON object; empty when there is none.
QString releaseTagFromJson(const QByteArray& body);
/// The tag without one leading lower-case "v".
QString releaseVersionFromTag(const QString& tag);
/// Compares numeric dot-separated versions from the left; a version that extends the other is newer, and an
/// unreadable one is never newer.
bool isNewerVersion(const QString& version, const QString& current);

/// "aarch64" for the processor architecture "arm64", else "x86_64".
QString torBundleArch(const QString& cpuArchitecture);
/// The operating-system part of the expert bundle's file name for this build.
QString torBundleOs();
/// The version in the first "tor-expert-bundle-OS-ARCH-VERSION.tar.gz" of a download page; empty when none.
QString latestTorBundleVersion(const QString& page, const QString& os, const QString& arch);

enum class ReleaseStatus { Newer, Latest, Failed };
struct ReleaseCheckResult {
    ReleaseStatus status = ReleaseStatus::Failed;
    QString version; ///< the release's version when it is newer
};

/// A network manager for one update check, owned by `owner`. Through Tor (an Onionize window) it uses the SOCKS5
/// proxy on 127.0.0.1:9250; otherwise it never uses a proxy.
QNetworkAccessManager* makeUpdateNetworkManager(QObject* owner, bool viaTor);
/// Asks the release API once. `done` runs exactly once, unless `owner` is deleted first.
void checkForRelease(QObject* owner, bool viaTor, std::function<void(const ReleaseCheckResult&)> done);
/// Reads the Tor download page once (never through a proxy). `done` gets the version, or an empty string when the
/// page could not be read or names no bundle for this system.
void checkLatestTor(QObject* owner, std::function<void(const QString& version)> done);

/// Asks the checked bundle's tor for its version ("tor --version"), without blocking: finished() gets the first
/// line of its output, trimmed, or "tor: ?" when it prints nothing or takes longer than 3000 ms.
class TorVersionProbe : public QObject {
    Q_OBJECT
public:
    TorVersionProbe(const QString& torExe, QObject* parent);
    ~TorVersionProbe() override;
    void start();

Q_SIGNALS:
    void finished(const QString& versionLine);

private:
    void finish();

    QProcess* m_process = nullptr;
    bool m_done = false;
};

/// The bundle update script: "scripts/fetch-tor.sh" above the executable's folder, canonical; empty when it does
/// not exist (an installed copy).
QString torUpdateScriptPath();
/// The desktop's terminal emulator ("x-terminal-emulator") on the search path, or empty.
QString terminalEmulator();

/// One run of the bundle update script. In a terminal window of its own when the desktop has one, so that the user
/// can follow it and answer a password prompt (that run outlives the page); otherwise with its output captured and
/// passed on.
class TorBundleUpdate : public QObject {
    Q_OBJECT
public:
    /// closePrompt: the line the terminal window shows when the script is done, before it closes.
    TorBundleUpdate(const QString& scriptPath, const QString& closePrompt, QObject* parent);
    ~TorBundleUpdate() override;

    /// False when the script cannot be started; errorString() says why and finished() is not emitted.
    bool start();
    bool inTerminal() const { return !m_terminal.isEmpty(); }
    QString errorString() const { return m_error; }

Q_SIGNALS:
    /// Captured output of the script (only when it does not run in a terminal).
    void output(const QString& text);
    /// Once, when the script has ended; ok when it exited with status 0.
    void finished(bool ok);

private:
    bool startInTerminal(const QString& workingFolder);
    void pollStatusFile();
    void finish(bool ok);

    QString m_script;
    QString m_closePrompt;
    QString m_terminal;
    QString m_error;
    QProcess* m_process = nullptr;
    std::unique_ptr<QTemporaryDir> m_statusDir;
    QTimer* m_statusPoll = nullptr;
    int m_polls = 0;
    bool m_done = false;
};
