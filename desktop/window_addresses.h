#pragma once

// Addresses from outside meet the window here: those of the command line, and those another program hands to a
// running normal window through the address socket. Private and Onionize windows never listen.

#include <QObject>
#include <QPointer>
#include <QStringList>

class AddressServer;
class MainWindow;

/// Exit status of a start whose addresses were all refused: it opens nothing, not even an empty window.
inline constexpr int kExitNothingToOpen = 2;

/// The command line's addresses in hand-off form, each classified against `workingDir` and checked against the kind
/// of window this start opens; refused ones are reported on standard error and dropped.
QStringList commandLineOutsideAddresses(const QStringList& addressArguments, const QString& workingDir,
                                        bool normalWindow);

/// Hands `addresses` to a running normal window of this user. True when it took them, so that this process can
/// end; false when no window listens or it did not take them (this process then opens them itself).
bool handOffToRunningWindow(const QStringList& addresses);

class WindowAddresses : public QObject {
    Q_OBJECT
public:
    /// With `listen`, the window receives addresses from other programs through this user's address socket.
    WindowAddresses(MainWindow* window, bool listen);
    ~WindowAddresses() override;

    /// The command line's addresses, each in a new tab; the window's first new-tab page gives way to them.
    void openInitial(const QStringList& addresses);
    /// Each address in a new tab of the window; how many opened.
    int open(const QStringList& addresses);
    bool isListening() const;

private:
    void onReceived(const QStringList& addresses);

    QPointer<MainWindow> m_window;
    AddressServer* m_server = nullptr;
};
