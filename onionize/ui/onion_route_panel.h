#pragma once

#include "onionize/tor_control_types.h"
#include "onionize/tor_exit_probe.h"

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;
class RouteView;

/// The popup under the onion button that shows the way a page request travels: this computer, the Tor guard,
/// middle and exit relays, and the website, with the relays of the circuit the control client found and the exit the
/// probe saw. In a private window without Tor it shows the direct way. The window sets the actions.
class OnionRoutePanel : public QFrame {
    Q_OBJECT
public:
    OnionRoutePanel(bool torMode, QWidget* parent);
    ~OnionRoutePanel() override;

    void setExitInfo(const TorExitInfo& info);
    void setReading();
    void setCircuit(const TorControl::Circuit& circuit);
    /// Shows the panel under `button`, right edges aligned, inside the screen; in an Onionize window asks for a
    /// new probe when the last one is missing or older than a minute.
    void popup(QWidget* button);
    /// When the panel was last hidden, in milliseconds since the epoch (0 before that).
    qint64 hiddenAt() const { return m_hiddenAt; }

    std::function<void()> refreshAction;
    /// Turns Onionize off; in a private window without Tor, opens an Onionize window.
    std::function<void()> turnOffAction;
    std::function<void()> openCheckAction;
    std::function<void()> newRouteAction;

    /// The note under the diagram, as shown.
    QString note() const;
    RouteView* view() const { return m_view; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void requestRefresh();
    bool circuitKnown() const;

    bool m_torMode;
    TorExitInfo m_exitInfo;
    TorControl::Circuit m_circuit;
    bool m_reading = false;
    bool m_refreshing = false;
    qint64 m_hiddenAt = 0;
    QWidget* m_content;
    QLabel* m_title;
    RouteView* m_view;
    QLabel* m_note;
    QPushButton* m_newRoute;
    QPushButton* m_refresh;
    QPushButton* m_check;
    QPushButton* m_off;
};
