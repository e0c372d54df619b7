#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class TorSession;
class TorWatch;

/// The red line of an Onionize window whose Tor went away: it says that nothing is sent, and offers "Restart Tor",
/// which runs the whole verified start again, and "Close window". Shown exactly while the watch holds no Tor.
class TorFailLine : public QWidget {
    Q_OBJECT
public:
    TorFailLine(TorWatch* watch, QWidget* parent);

    /// The session whose Tor a restart starts again; without one there is nothing to restart.
    void setSession(TorSession* session);
    void retranslate();

Q_SIGNALS:
    void closeRequested();

private:
    void restartTor();

    TorWatch* m_watch;
    TorSession* m_session = nullptr;
    QLabel* m_text;
    QPushButton* m_restart;
    QPushButton* m_close;
};
