#pragma once

#include <QObject>

class OnionRoutePanel;
class QAbstractButton;
class TorStatus;

/// The onion button's popup in a private or Onionize window: makes the route panel on first use, keeps it fed with
/// the window's probe results and circuits (an Onionize window's TorStatus), and opens or closes it.
class OnionRoute : public QObject {
    Q_OBJECT
public:
    /// `status` is null in a private window without Tor, which shows the direct way.
    OnionRoute(QAbstractButton* button, bool torMode, TorStatus* status, QWidget* window);

    /// Opens the panel under the button, or closes it when it is open.
    void toggle();
    OnionRoutePanel* panel() const { return m_panel; }

Q_SIGNALS:
    void turnOffRequested();

private:
    void createPanel();

    QAbstractButton* m_button;
    bool m_torMode;
    TorStatus* m_status;
    QWidget* m_window;
    OnionRoutePanel* m_panel = nullptr;
};
