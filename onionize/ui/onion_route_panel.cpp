/*
 * A popup frame that draws the route of a page request as rows in a RouteView, with a note and
 * buttons below. The owner feeds it through setExitInfo, setReading and setCircuit, which only
 * store state; rebuild turns that state into rows, texts and button states. popup calls rebuild,
 * places and shows the panel, and may ask for a fresh probe. The buttons call the std::function
 * actions the owner sets, each checked for null first. The paint and resize handlers give the
 * frame its rounded corners, with the same outline for drawing and for the mask.
 */
#include "onionize/ui/onion_route_panel.h"

#include "i18n/ui_text.h"
#include "onionize/ui/route_view.h"
#include "theme/theme.h"
#include "window/window_motion.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

namespace {

// Fixed width: rebuild takes away the column's 20 px margins on both sides, so the view gets 400 -
// 20 - 20 = 360 px.
constexpr int kPanelWidth = 400;
constexpr int kFadeMs = 180;
// popup asks for a new probe when the last one is older than this, or when there has been none.
constexpr qint64 kProbeMaxAgeSeconds = 60;
// Separator between the parts of one relay line, and between the parts of a probed exit.
const QString kDot = QStringLiteral("  ·  ");

QPushButton* makeButton(const char* textKey, QWidget* parent) {
    auto* button = new QPushButton(uiText(textKey), parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The nickname, or "$" and the first 8 fingerprint characters when it has none, then the address
// and country when present. A relay with a nickname and a country but no address gives "nick  ·
// country".
QString relayText(const TorControl::Relay& relay) {
    QStringList parts{relay.nickname.isEmpty() ? QLatin1Char('$') + relay.fingerprint.left(8) : relay.nickname};
    if (!relay.address.isEmpty())
        parts << relay.address;
    if (!relay.country.isEmpty())
        parts << relay.country;
    return parts.join(kDot);
}

// Error kinds with no case of their own get the generic text.
QString unknownText(int errorKind) {
    switch (errorKind) {
    case TorControl::ErrorUnreachable:
        return uiText("route.unknown.nosocket");
    case TorControl::ErrorNotVerified:
        return uiText("route.unknown.notverified");
    case TorControl::ErrorCookie:
        return uiText("route.unknown.auth");
    case TorControl::ErrorNoCircuit:
        return uiText("route.unknown.nocircuit");
    default:
        return uiText("route.unknown.other");
    }
}

// Used by both paintEvent and resizeEvent, so the drawn border and the mask share one 14 px
// radius.
QPainterPath roundedOutline(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, 14, 14);
    return path;
}
} // namespace

// As a Qt::Popup, the frame hides itself on a click outside it, and hideEvent records the time of
// that.
OnionRoutePanel::OnionRoutePanel(bool torMode, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_torMode(torMode) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("onionRoute"));
    setFixedWidth(kPanelWidth);
    setThemedStyleSheet(
        this,
        QStringLiteral(
            "#onionRoute QLabel { background: transparent; }#onionRoute QLabel#routeTitle { color: #f0f0f0; "
            "font-size: 15px; font-weight: 600; }#onionRoute QLabel#routeNote { color: #6f6f6f; font-size: 11px; "
            "}#onionRoute QPushButton { background: #1f1f1f; color: #e8e8e8; border: 1px solid #2c2c2c;  "
            "border-radius: 10px; padding: 6px 12px; font-size: 12px; }#onionRoute QPushButton:hover { background: "
            "#272727; border-color: #383838; }#onionRoute QPushButton:disabled { color: #5a5a5a; background: "
            "#171717; border-color: #212121; }#onionRoute QPushButton#dangerBtn { color: #f2b8ab; }#onionRoute "
            "QPushButton#dangerBtn:hover { background: #2a1714; border-color: #44231e; }"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The rows live in their own widget, so that popup can fade them in while the frame itself
    // stays opaque.
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);

    m_title = new QLabel(uiText("route.title"), m_content);
    m_title->setObjectName(QStringLiteral("routeTitle"));
    m_view = new RouteView(m_content);
    m_note = new QLabel(m_content);
    m_note->setObjectName(QStringLiteral("routeNote"));
    m_note->setWordWrap(true);
    column->addWidget(m_title);
    column->addWidget(m_view);
    column->addWidget(m_note);

    // Beyond a look at the route: a new one for the site in the current tab. With it, four buttons do not fit one
    // row of the panel's width: the two about the route go first, the check page and turning off below.
    m_newRoute = makeButton("route.newroute", m_content);
    m_newRoute->setObjectName(QStringLiteral("newRouteBtn"));
    m_refresh = makeButton("route.refresh", m_content);
    m_refresh->setObjectName(QStringLiteral("refreshBtn"));
    m_check = makeButton("route.check", m_content);
    m_check->setObjectName(QStringLiteral("checkBtn"));
    // A private window without Tor has no Onionize to turn off: its button opens an Onionize window, as the window's
    // own switch does, and says so.
    m_off = makeButton(m_torMode ? "route.off" : "onionize", m_content);
    m_off->setObjectName(m_torMode ? QStringLiteral("dangerBtn") : QStringLiteral("onionizeBtn"));
    // Without Tor there is no route to refresh, renew or check, so only the fourth button shows.
    for (QPushButton* button : {m_newRoute, m_refresh, m_check})
        button->setVisible(m_torMode);
    auto* routeRow = new QHBoxLayout;
    routeRow->setSpacing(8);
    routeRow->addWidget(m_newRoute);
    routeRow->addWidget(m_refresh);
    routeRow->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_check);
    buttons->addStretch();
    buttons->addWidget(m_off);
    column->addLayout(routeRow);
    column->addLayout(buttons);

    // m_refreshing is set until setExitInfo arrives, so repeated clicks start at most one probe at
    // a time.
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (m_torMode && !m_refreshing)
            requestRefresh();
    });
    // The panel hides before the action runs, so it is gone by the time a page opens or the window
    // changes.
    connect(m_check, &QPushButton::clicked, this, [this] {
        hide();
        if (openCheckAction)
            openCheckAction();
    });
    connect(m_off, &QPushButton::clicked, this, [this] {
        hide();
        if (turnOffAction)
            turnOffAction();
    });
    // Same condition that enables the button in rebuild, checked again at click time.
    connect(m_newRoute, &QPushButton::clicked, this, [this] {
        if (newRouteAction && circuitKnown() && !m_reading)
            newRouteAction();
    });
    rebuild();
}

OnionRoutePanel::~OnionRoutePanel() = default;

void OnionRoutePanel::setExitInfo(const TorExitInfo& info) {
    // This ends a refresh that requestRefresh began. Unlike the circuit setters, it rebuilds even
    // while hidden.
    m_refreshing = false;
    m_refresh->setEnabled(true);
    m_exitInfo = info;
    rebuild();
}

void OnionRoutePanel::setReading() {
    // A hidden panel is not rebuilt here, because popup rebuilds it before showing it.
    m_reading = true;
    if (isVisible())
        rebuild();
}

void OnionRoutePanel::setCircuit(const TorControl::Circuit& circuit) {
    m_reading = false;
    m_circuit = circuit;
    if (isVisible())
        rebuild();
}

bool OnionRoutePanel::circuitKnown() const {
    // Needs two or more relays, because the first is shown as the guard and the last as the exit.
    // With exactly two, the middle row has no relays.
    return m_circuit.ok && m_circuit.path.size() > 1;
}

QString OnionRoutePanel::note() const {
    return m_note->text();
}

// The button is disabled and the panel rebuilt before the action runs, so the exit row shows
// "checking" at once: m_refreshing makes rebuild treat the old result as unchecked.
void OnionRoutePanel::requestRefresh() {
    m_refreshing = true;
    m_refresh->setEnabled(false);
    rebuild();
    if (refreshAction)
        refreshAction();
}

void OnionRoutePanel::rebuild() {
    // Texts are set here too, so that the panel follows a change of language.
    m_title->setText(uiText("route.title"));
    m_newRoute->setText(uiText("route.newroute"));
    m_newRoute->setToolTip(uiText("route.newroute.tip"));
    m_refresh->setText(uiText("route.refresh"));
    m_check->setText(uiText("route.check"));
    m_off->setText(uiText(m_torMode ? "route.off" : "onionize"));
    // The rows are laid out for the font and width they will be drawn with, which a panel not shown yet has not
    // given the view.
    ensurePolished();
    const QMargins margins = m_content->layout()->contentsMargins();
    // The view is sized to the panel's inner width before setRows, so its rows wrap at the width
    // they are drawn at.
    m_view->resize(width() - margins.left() - margins.right(), m_view->height());
    QList<RouteRow> rows;
    rows.append({uiText("route.you"), uiText(m_torMode ? "route.you.d" : "route.direct.d"), true, false});
    if (!m_torMode) {
        rows.append({uiText("route.site"), uiText("route.direct.site"), true, false});
        m_view->setRows(rows, false, false);
        m_note->setText(uiText("route.direct.note"));
        m_newRoute->setEnabled(false);
    } else {
        const bool known = circuitKnown();
        QString status;
        if (!known)
            status =
                m_reading || !m_circuit.time.isValid() ? uiText("route.reading") : unknownText(m_circuit.errorKind);

        QString guard = uiText("route.guard.d") + QLatin1Char('\n');
        QString middle = uiText("route.middle.d") + QLatin1Char('\n');
        if (known) {
            const QList<TorControl::Relay>& path = m_circuit.path;
            guard += relayText(path.first());
            QStringList middles;
            // The middles are indices 1 to size - 2. A path of 4 gives path[1] and path[2]; a path
            // of 2 gives none.
            for (qsizetype i = 1; i + 1 < path.size(); ++i)
                middles << relayText(path[i]);
            middle += middles.join(QLatin1Char('\n'));
            // Each extra leg adds a guard line when it has 2 or more relays, and a line of middles
            // when it has 3 or more.
            for (const QList<TorControl::Relay>& leg : std::as_const(m_circuit.legs)) {
                if (leg.size() > 1)
                    guard += QLatin1Char('\n') + uiText("route.leg").arg(relayText(leg.first()));
                if (leg.size() >= 3) {
                    QStringList legMiddles;
                    for (qsizetype i = 1; i + 1 < leg.size(); ++i)
                        legMiddles << relayText(leg[i]);
                    middle += QLatin1Char('\n') + uiText("route.leg").arg(legMiddles.join(QStringLiteral(", ")));
                }
            }
        } else {
            guard += status;
            middle += status;
        }
        rows.append({uiText("route.guard"), guard, known, false});
        rows.append({uiText("route.middle"), middle, known, false});

        // While a refresh is in flight the old result counts as unchecked, so it is not shown as
        // current.
        const bool checked = !m_refreshing && m_exitInfo.checkedAt.isValid();
        const bool foundTor = checked && m_exitInfo.ok && m_exitInfo.isTor;
        QString exitStatus;
        if (!checked)
            exitStatus = uiText("route.exit.checking");
        else if (!m_exitInfo.ok)
            exitStatus = uiText("route.exit.fail") +
                         (m_exitInfo.error.isEmpty() ? QString() : QStringLiteral(" (") + m_exitInfo.error + u')');
        else if (!m_exitInfo.isTor)
            exitStatus = uiText("route.exit.nottor");

        QString exit;
        bool exitSolid = true;
        if (known) {
            const TorControl::Relay& last = m_circuit.path.last();
            exit = relayText(last);
            // The probed exit address is compared with the last relay's address. A mismatch names
            // the probed address.
            if (foundTor)
                exit += QLatin1Char('\n') + (m_exitInfo.ip == last.address
                                                 ? uiText("route.exit.checkmatch")
                                                 : uiText("route.exit.checkdiff").arg(m_exitInfo.ip));
            else if (!exitStatus.isEmpty())
                exit += QLatin1Char('\n') + exitStatus;
        } else if (foundTor) {
            QStringList parts{m_exitInfo.ip};
            if (!m_exitInfo.nickname.isEmpty())
                parts << m_exitInfo.nickname;
            if (!m_exitInfo.country.isEmpty())
                parts << m_exitInfo.country;
            exit = parts.join(kDot);
            if (!m_exitInfo.asName.isEmpty())
                exit += QLatin1Char('\n') + m_exitInfo.asName;
        } else {
            exit = exitStatus;
            exitSolid = false;
        }
        rows.append({uiText("route.exit"), exit, exitSolid, true});
        rows.append({uiText("route.site"), uiText("route.site.d"), true, false});

        // Busy while a probe or a circuit read is pending, or before the first probe ever
        // finished.
        const bool busy = m_refreshing || !m_exitInfo.checkedAt.isValid() || m_reading;
        m_view->setRows(rows, exitSolid && !busy, busy);

        QStringList note;
        if (known) {
            if (m_circuit.pick == TorControl::PickStream)
                note << uiText("route.pick.stream")
                            .arg(m_circuit.detail.left(m_circuit.detail.lastIndexOf(QLatin1Char(':'))));
            else if (m_circuit.pick == TorControl::PickExit)
                note << uiText("route.pick.exit");
            else
                note << uiText("route.pick.newest");
            if (!m_circuit.legs.isEmpty())
                note << uiText("route.conflux").arg(m_circuit.legs.size() + 1);
            note << uiText("route.note.ctl").arg(m_circuit.time.toString(QStringLiteral("HH:mm")));
        } else {
            if (foundTor)
                note << uiText("route.checked").arg(m_exitInfo.checkedAt.toString(QStringLiteral("HH:mm")));
            note << uiText("route.note");
        }
        m_note->setText(note.join(QLatin1Char(' ')));
        m_newRoute->setEnabled(known && !m_reading);
    }
    // Both layouts are activated first, so that the size hints read just below reflect the new
    // texts.
    m_content->layout()->activate();
    layout()->activate();
    // The wrapped note needs the height it takes at the panel's width, which the plain size hint does not know.
    resize(width(), hasHeightForWidth() ? std::max(heightForWidth(width()), sizeHint().height()) : sizeHint().height());
}

void OnionRoutePanel::popup(QWidget* button) {
    rebuild();
    // Right edges aligned: x is the button's width minus the panel's, and y is 6 px below the
    // button's bottom.
    QPoint at = button->mapToGlobal(QPoint(button->width() - width(), button->height() + 6));
    if (QScreen* screen = button->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps 8 px from both screen edges. On an area from x 0 to 1919, x is at most 1920 - 400
        // - 8 = 1512 and at least 8.
        at.setX(std::max(std::min(at.x(), area.right() + 1 - width() - 8), area.left() + 8));
    }
    move(at);
    show();
    fadeIn(m_content, kFadeMs, 0);
    // A minute-old probe is refreshed on open, but not while one is already running.
    if (m_torMode && !m_refreshing &&
        (!m_exitInfo.checkedAt.isValid() ||
         m_exitInfo.checkedAt.secsTo(QDateTime::currentDateTime()) > kProbeMaxAgeSeconds))
        requestRefresh();
}

void OnionRoutePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The mask gives the corners; the fill covers it whole, so that no half-clear edge pixel meets a black backdrop.
    painter.fillRect(rect(), QColor(Theme::qss(QStringLiteral("#151515"))));
    // The half-pixel inset puts the 1 px pen on pixel centres, so the border stays sharp and
    // inside the frame.
    const QPainterPath path = roundedOutline(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(QPen(QColor(Theme::qss(QStringLiteral("#2a2a2a"))), 1));
    painter.drawPath(path);
}

// Without a compositing manager a translucent window's clear corners come out black: the mask cuts them away there,
// and changes nothing where they are clear anyway.
void OnionRoutePanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The mask is the outline's fill polygon, recomputed on every resize because rebuild changes
    // the height.
    setMask(QRegion(roundedOutline(QRectF(rect())).toFillPolygon().toPolygon()));
}

void OnionRoutePanel::hideEvent(QHideEvent* event) {
    // The owner compares this time with the current one, so that the click that closed the popup
    // does not reopen it.
    m_hiddenAt = QDateTime::currentMSecsSinceEpoch();
    QFrame::hideEvent(event);
}
