#pragma once

// Whether this browser is the desktop's default web browser, and making it so, through xdg-settings (xdg-utils),
// which knows how each desktop keeps that choice. The tool runs without a shell, with its arguments as a list.

#include <QObject>
#include <QString>

class QProcess;

class DefaultBrowser : public QObject {
    Q_OBJECT
public:
    enum class State { Unknown, Default, NotDefault };
    Q_ENUM(State)

    /// The desktop entry the desktop knows this browser by.
    static constexpr const char* kDesktopId = "ruvo-browser.desktop";

    explicit DefaultBrowser(QObject* parent = nullptr);
    ~DefaultBrowser() override;

    /// The answer of the last check; Unknown before the first one or when the desktop gave none.
    State state() const { return m_state; }
    /// Why the last check or change failed, in English (for a tooltip or the console); empty after a success.
    QString lastError() const { return m_error; }
    /// A check or change is running; a second request meanwhile is ignored.
    bool isBusy() const { return m_process != nullptr; }

    /// Asks the desktop in the background; stateChanged follows.
    void refresh();
    /// Makes this browser the default in the background; makeDefaultFinished follows, then stateChanged.
    void makeDefault();

    /// The same, blocking (at most 20 seconds each), for the command line.
    static State checkNow(QString* error = nullptr);
    [[nodiscard]] static bool makeDefaultNow(QString* error = nullptr);

Q_SIGNALS:
    void stateChanged(DefaultBrowser::State state);
    void makeDefaultFinished(bool ok);

private:
    void run(bool set);
    void onFinished(bool set);

    QProcess* m_process = nullptr;
    State m_state = State::Unknown;
    QString m_error;
    // A change waits for the check after it: what the change itself reported.
    bool m_changing = false;
    bool m_setOk = false;
    QString m_setError;
};

/// "--make-default": makes this browser the default, prints the outcome and gives the exit code (0 or 1).
int runMakeDefault(int argc, char* argv[]);
