#include "onionize/ui/onion_route.h"

#include "onionize/ui/onion_route_panel.h"
#include "onionize/ui/tor_status.h"

#include <QAbstractButton>
#include <QDateTime>

namespace {

// A click on the button while the popup is open first closes the popup; the same click must not open it again.
constexpr qint64 kReopenGuardMs = 250;

} // namespace

OnionRoute::OnionRoute(QAbstractButton* button, bool torMode, TorStatus* status, QWidget* window)
    : QObject(window), m_button(button), m_torMode(torMode), m_status(status), m_window(window) {}

void OnionRoute::createPanel() {
    m_panel = new OnionRoutePanel(m_torMode, m_window);
    m_panel->turnOffAction = [this] {
        Q_EMIT turnOffRequested();
    };
    if (!m_status)
        return;
    m_panel->openCheckAction = [this] {
        m_status->openCheckPage();
    };
    m_panel->refreshAction = [this] {
        if (!m_status->probing())
            m_status->startProbe();
    };
    m_panel->newRouteAction = [this] {
        m_status->newRouteForSite();
    };
    if (m_status->lastExit().checkedAt.isValid())
        m_panel->setExitInfo(m_status->lastExit());
    if (m_status->lastCircuit().time.isValid())
        m_panel->setCircuit(m_status->lastCircuit());
    if (m_status->readingCircuit())
        m_panel->setReading();
    connect(m_status, &TorStatus::exitChecked, m_panel, &OnionRoutePanel::setExitInfo);
    connect(m_status, &TorStatus::circuitReading, m_panel, &OnionRoutePanel::setReading);
    connect(m_status, &TorStatus::circuitRead, m_panel, &OnionRoutePanel::setCircuit);
}

void OnionRoute::toggle() {
    if (!m_panel) {
        createPanel();
    } else if (m_panel->isVisible() || QDateTime::currentMSecsSinceEpoch() - m_panel->hiddenAt() < kReopenGuardMs) {
        m_panel->hide();
        return;
    }
    m_panel->popup(m_button);
    // The route shown must be the current tab's: a tab that moved to another site since the last read is read anew.
    if (m_status && !m_status->probing() && !m_status->readingCircuit() &&
        m_status->circuitHost() != m_status->currentHost())
        m_status->readCircuit();
}
