/*
 * Runs xdg-settings to check whether this browser is the default web browser or to make it so,
 * either in the background through a QProcess owned by a DefaultBrowser, or blocking for the
 * command line. Both paths share interpret, which turns a finished run into an Outcome, and
 * confirmedChange, which judges a set by the check run after it. In the background path, run
 * starts the tool and onFinished collects the result; a set always chains a check before
 * makeDefaultFinished and stateChanged are emitted. A non-null m_process marks the object busy,
 * and refresh and makeDefault do nothing meanwhile.
 */
#include "desktop/default_browser.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QVariant>

#include <cstdio>

namespace {

// xdg-settings runs a few dozen small programs; on a busy machine that takes seconds.
constexpr int kToolTimeoutMs = 20000;

// One run's result: error holds the reason when ok is false, and state leaves Unknown only after a
// successful check answered yes or no.
struct Outcome {
    bool ok = false;
    DefaultBrowser::State state = DefaultBrowser::State::Unknown;
    QString error;
};

QString toolPath() {
    return QStandardPaths::findExecutable(QStringLiteral("xdg-settings"));
}

// For a set this gives "set default-web-browser ruvo-browser.desktop"; for a check, the same with
// "check".
QStringList toolArguments(bool set) {
    return {set ? QStringLiteral("set") : QStringLiteral("check"), QStringLiteral("default-web-browser"),
            QString::fromLatin1(DefaultBrowser::kDesktopId)};
}

Outcome missingTool() {
    return {false, DefaultBrowser::State::Unknown, QStringLiteral("xdg-settings is not installed (package xdg-utils)")};
}

// What a finished xdg-settings run means. Its exit codes: 1 wrong arguments, 2 a file it needs (here the desktop
// entry) is missing, 3 a program it needs is missing, 4 the desktop refused the action.
Outcome interpret(bool set, QProcess& process) {
    Outcome outcome;
    // A crashed or killed run has no meaningful exit code, so it is reported before the code is
    // read.
    if (process.exitStatus() != QProcess::NormalExit) {
        outcome.error = QStringLiteral("xdg-settings stopped unexpectedly");
        return outcome;
    }
    // Only the first line of standard error is kept, so the message stays one line.
    const QString detail =
        QString::fromLocal8Bit(process.readAllStandardError()).trimmed().section(QLatin1Char('\n'), 0, 0);
    switch (process.exitCode()) {
    case 0:
        break;
    case 2:
        outcome.error =
            QStringLiteral("the desktop entry %1 is not installed").arg(QLatin1String(DefaultBrowser::kDesktopId));
        return outcome;
    case 3:
        outcome.error = QStringLiteral("a program that xdg-settings needs is missing");
        return outcome;
    default:
        // Exit codes 1, 4 and any other land here; exit 4 with an empty standard error gives
        // "xdg-settings failed (exit code 4)".
        outcome.error = detail.isEmpty() ? QStringLiteral("xdg-settings failed (exit code %1)").arg(process.exitCode())
                                         : QStringLiteral("xdg-settings: %1").arg(detail);
        return outcome;
    }
    outcome.ok = true;
    // A set has nothing to read on standard output; whether it held is judged by the check that
    // follows.
    if (set)
        return outcome;
    const QByteArray answer = process.readAllStandardOutput().trimmed();
    if (answer == "yes") {
        outcome.state = DefaultBrowser::State::Default;
    } else if (answer == "no") {
        outcome.state = DefaultBrowser::State::NotDefault;
    } else {
        // Exit 0 without "yes" or "no" counts as a failure, and state stays Unknown.
        outcome.ok = false;
        outcome.error = QStringLiteral("xdg-settings gave no answer");
    }
    return outcome;
}

Outcome runBlocking(bool set) {
    const QString tool = toolPath();
    if (tool.isEmpty())
        return missingTool();
    QProcess process;
    process.start(tool, toolArguments(set));
    if (!process.waitForStarted(kToolTimeoutMs))
        return {false, DefaultBrowser::State::Unknown, process.errorString()};
    if (!process.waitForFinished(kToolTimeoutMs)) {
        // The child is killed and waited on for up to a second before the QProcess goes out of
        // scope.
        process.kill();
        process.waitForFinished(1000);
        return {false, DefaultBrowser::State::Unknown, QStringLiteral("xdg-settings did not answer in time")};
    }
    return interpret(set, process);
}

// A change that xdg-settings reports as done but that a check does not see has not happened.
bool confirmedChange(const Outcome& set, const Outcome& check, QString* error) {
    if (!set.ok) {
        *error = set.error;
        return false;
    }
    // Only a clear "no" overturns a successful set; a check that failed, or answered Unknown,
    // leaves the change counted as done.
    if (check.ok && check.state == DefaultBrowser::State::NotDefault) {
        *error = QStringLiteral("the desktop did not take the change");
        return false;
    }
    // error must not be null; both callers pass a local or a member.
    error->clear();
    return true;
}

} // namespace

DefaultBrowser::DefaultBrowser(QObject* parent) : QObject(parent) {}

DefaultBrowser::~DefaultBrowser() {
    if (m_process) {
        // Disconnecting first keeps the finished signal that the kill may raise from calling
        // onFinished on an object being destroyed.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void DefaultBrowser::refresh() {
    if (!isBusy())
        run(false);
}

void DefaultBrowser::makeDefault() {
    if (!isBusy())
        run(true);
}

void DefaultBrowser::run(bool set) {
    const QString tool = toolPath();
    // A missing tool fails at once: for a set, makeDefaultFinished(false) comes before
    // stateChanged, the same order as the normal path.
    if (tool.isEmpty()) {
        const Outcome outcome = missingTool();
        m_error = outcome.error;
        m_state = State::Unknown;
        if (set)
            Q_EMIT makeDefaultFinished(false);
        Q_EMIT stateChanged(m_state);
        return;
    }
    m_process = new QProcess(this);
    connect(m_process, &QProcess::finished, this, [this, set] { onFinished(set); });
    // A process that fails to start emits errorOccurred but not finished, so this connection is
    // the only way that case reaches onFinished.
    connect(m_process, &QProcess::errorOccurred, this, [this, set](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onFinished(set);
    });
    // The process is the timer's context object, so deleting it cancels the timer; the property
    // lets onFinished tell a timeout kill from a crash.
    QTimer::singleShot(kToolTimeoutMs, m_process, [process = m_process] {
        process->setProperty("ruvoTimedOut", true);
        process->kill();
    });
    m_process->start(tool, toolArguments(set));
}

void DefaultBrowser::onFinished(bool set) {
    QProcess* process = m_process;
    // m_process is cleared first so isBusy is false and the chained run(false) below can start;
    // deleteLater keeps the old process readable until control returns to the event loop.
    m_process = nullptr;
    process->deleteLater();
    Outcome outcome;
    // A timeout kill also ends as a crash, which interpret would report as an unexpected stop, so
    // the timeout is checked before interpret.
    if (process->error() == QProcess::FailedToStart)
        outcome.error = process->errorString();
    else if (process->property("ruvoTimedOut").toBool())
        outcome.error = QStringLiteral("xdg-settings did not answer in time");
    else
        outcome = interpret(set, *process);

    if (set) {
        // The check that follows tells whether the change holds.
        m_changing = true;
        // Kept in members because the later call for the check receives only the check's own
        // outcome.
        m_setOk = outcome.ok;
        m_setError = outcome.error;
        run(false);
        return;
    }
    m_state = outcome.state;
    if (m_changing) {
        m_changing = false;
        // The set is rebuilt as an Outcome whose Unknown state confirmedChange does not read;
        // m_error receives its verdict and is cleared on success.
        const bool ok = confirmedChange({m_setOk, State::Unknown, m_setError}, outcome, &m_error);
        Q_EMIT makeDefaultFinished(ok);
    } else {
        m_error = outcome.error;
    }
    Q_EMIT stateChanged(m_state);
}

DefaultBrowser::State DefaultBrowser::checkNow(QString* error) {
    const Outcome outcome = runBlocking(false);
    if (error)
        *error = outcome.error;
    return outcome.state;
}

bool DefaultBrowser::makeDefaultNow(QString* error) {
    const Outcome set = runBlocking(true);
    // After a failed set no check runs; the empty Outcome is never read, since confirmedChange
    // returns on set.ok first.
    const Outcome check = set.ok ? runBlocking(false) : Outcome{};
    QString why;
    const bool ok = confirmedChange(set, check, &why);
    if (error)
        *error = why;
    return ok;
}

int runMakeDefault(int argc, char* argv[]) {
    // Creates its own QCoreApplication for the blocking QProcess work.
    QCoreApplication app(argc, argv);
    QString error;
    if (!DefaultBrowser::makeDefaultNow(&error)) {
        std::fprintf(stderr, "Ruvo: could not make Ruvo Browser the default web browser: %s\n",
                     error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("Ruvo Browser is now the default web browser.\n");
    return 0;
}
