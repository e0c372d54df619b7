#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

/// What the onion button, "Ctrl+Shift+N", the new-tab page's switch and the internal command do. A window that does
/// not browse through Tor opens an Onionize window: the bundle and the port are checked (with a dialog naming the
/// cause when they fail), then the own executable starts detached with "--anon" "--tor". An Onionize window turns
/// Onionize off by closing itself, asking first when it holds more than one tab.
class OnionizeLauncher : public QObject {
    Q_OBJECT
public:
    /// `onionWindow`: the window browses through Tor (an Onionize window). The two functions answer the window's
    /// current number of tabs and its search template, which the Onionize window inherits.
    OnionizeLauncher(QWidget* window, bool onionWindow, std::function<int()> tabCount,
                     std::function<QString()> searchTemplate);

    void toggle();
    /// The checks, their dialogs and the detached start. False when nothing was started.
    bool openOnionizeWindow();
    /// Closes the Onionize window, after a question when it has more than one tab. False when the user kept it.
    bool turnOff();

Q_SIGNALS:
    /// An Onionize window was not opened because a check failed: the window resets its onion button.
    void openRefused();

private:
    QWidget* m_window;
    bool m_onionWindow;
    std::function<int()> m_tabCount;
    std::function<QString()> m_searchTemplate;
};
