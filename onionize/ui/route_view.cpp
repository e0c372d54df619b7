/*
 * Paints a vertical route: a spine from the first node to the last, one circle per row with its
 * title and wrapped description to the right, and optionally a point sliding down the spine.
 * setRows() stores the rows, lays them out and starts or stops the animation. layoutRows()
 * computes the row tops and description heights that paintEvent() reads, and fixes the widget's
 * height to their sum. A single looping 0-to-1 animation drives both the travelling point and the
 * pulsing of active nodes, and it runs only while the widget is visible and flow or pulse is on.
 */
#include "onionize/ui/route_view.h"

#include "theme/theme.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDefaultWidth = 340;
constexpr int kTextLeft = 30;
constexpr int kRowGap = 15;
constexpr qreal kSpineX = 11.5;
constexpr qreal kNodeRadius = 6.5;
constexpr int kAnimationMs = 2400;
const QColor kFlowColour(230, 192, 123);

// A colour of the dark design, mapped to the active theme.
QColor themed(const char* colour) {
    return QColor(Theme::qss(QString::fromLatin1(colour)));
}

QFont pixelFont(const QFont& base, int pixels, int weight = QFont::Normal) {
    QFont font(base);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace

RouteView::RouteView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(kAnimationMs);
    m_animation.setLoopCount(-1);
    m_animation.setEasingCurve(QEasingCurve::InOutSine);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

RouteView::~RouteView() {
    m_animation.stop();
}

void RouteView::setRows(const QList<RouteRow>& rows, bool flow, bool pulse) {
    m_rows = rows;
    m_flow = flow;
    m_pulse = pulse;
    layoutRows();
    updateAnimation();
    update();
}

QSize RouteView::sizeHint() const {
    return QSize(width() > 0 ? width() : kDefaultWidth, m_totalHeight);
}

void RouteView::layoutRows() {
    const int w = width() > 0 ? width() : kDefaultWidth;
    const QFontMetrics metrics(pixelFont(font(), 12));
    m_tops.clear();
    m_descriptionHeights.clear();
    int sum = 0;
    for (const RouteRow& row : std::as_const(m_rows)) {
        m_tops.append(sum);
        int height = 0;
        // A row without a subtitle takes no description height. Otherwise the height is that of
        // the text wrapped to the text column, which is at least 120 pixels wide (310 for the
        // default width of 340).
        if (!row.subtitle.isEmpty())
            height = metrics
                         .boundingRect(QRect(0, 0, std::max(w - kTextLeft, 120), 1000),
                                       Qt::AlignLeft | Qt::TextWordWrap, row.subtitle)
                         .height();
        m_descriptionHeights.append(height);
        sum += height + m_titleHeight + kRowGap;
    }
    // The sum ends with a trailing 15-pixel gap, of which 14 pixels are dropped. One row without a
    // subtitle gives 0 + 18 + 15 = 33, so 19 pixels; no rows give 0.
    const int total = sum < kRowGap ? 0 : sum - 14;
    if (total != m_totalHeight) {
        m_totalHeight = total;
        setFixedHeight(total);
        updateGeometry();
    }
}

void RouteView::updateAnimation() {
    const bool wanted = isVisible() && (m_flow || m_pulse);
    // An animation that is already running is left alone, so a setRows() call does not jump the
    // point back to the top.
    if (wanted && m_animation.state() != QAbstractAnimation::Running)
        m_animation.start();
    else if (!wanted)
        m_animation.stop();
}

void RouteView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutRows();
}

void RouteView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateAnimation();
}

void RouteView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_animation.stop();
}

void RouteView::paintEvent(QPaintEvent*) {
    if (m_rows.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // While the animation is stopped, t is 0: nodes keep their base radius and the flow point sits
    // on the first node.
    const qreal t = m_animation.state() == QAbstractAnimation::Running ? m_animation.currentValue().toReal() : 0.0;
    auto y = [this](qsizetype i) {
        // Node centres sit 9 pixels below the row top, which is the middle of the 18-pixel title
        // line drawn vertically centred.
        return qreal(m_tops[i] + 9);
    };
    const qreal first = y(0);
    const qreal last = y(m_rows.size() - 1);

    painter.setPen(QPen(themed("#2c2c2c"), 2));
    painter.drawLine(QPointF(kSpineX, first), QPointF(kSpineX, last));

    // The point's height runs from the first node to the last. With nodes at 9 and 75, t = 0.5
    // puts it at 42.
    const qreal f = first + (last - first) * t;
    if (m_flow) {
        QLinearGradient tail(0, f - 26, 0, f);
        QColor clear = kFlowColour;
        clear.setAlpha(0);
        QColor strong = kFlowColour;
        strong.setAlpha(150);
        tail.setColorAt(0, clear);
        tail.setColorAt(1, strong);
        painter.setPen(QPen(QBrush(tail), 2));
        painter.drawLine(QPointF(kSpineX, std::max(f - 26, first)), QPointF(kSpineX, f));
    }

    const QFont titleFont = pixelFont(font(), 13, QFont::DemiBold);
    const QFont descriptionFont = pixelFont(font(), 12);
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const RouteRow& row = m_rows[i];
        // Active nodes grow by up to 1.5 pixels. sin(t·π) is 0 at both ends of the loop and 1 at t
        // = 0.5, so the radius goes 6.5, then 8, then back to 6.5.
        const qreal radius = row.active && m_pulse ? kNodeRadius + 1.5 * std::sin(t * 3.14159265) : kNodeRadius;
        QPen outline(row.active ? themed("#e6c07b") : themed("#5a5a5a"), 1.6);
        if (!row.solid)
            outline.setStyle(Qt::DashLine);
        painter.setPen(outline);
        painter.setBrush(row.active ? themed("#3a2a12") : themed("#1f1f1f"));
        painter.drawEllipse(QPointF(kSpineX, y(i)), radius, radius);

        // The titles keep their colours in every theme but light, where light text would vanish on the panel.
        painter.setFont(titleFont);
        painter.setPen(row.active ? themed("#f0d9a0") : themed("#e4e4e4"));
        painter.drawText(QRect(kTextLeft, m_tops[i], width() - kTextLeft, m_titleHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, row.title);
        painter.setFont(descriptionFont);
        painter.setPen(themed("#8a8a8a"));
        painter.drawText(QRect(kTextLeft, m_tops[i] + m_titleHeight + 1, width() - kTextLeft, m_descriptionHeights[i]),
                         Qt::AlignLeft | Qt::TextWordWrap, row.subtitle);
    }

    // The point is drawn after the nodes so it stays on top of them. Its glow uses the fixed flow
    // colour, while its core uses the themed gold.
    if (m_flow) {
        painter.setPen(Qt::NoPen);
        QColor glow = kFlowColour;
        glow.setAlpha(60);
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(kSpineX, f), 6.0, 6.0);
        painter.setBrush(themed("#e6c07b"));
        painter.drawEllipse(QPointF(kSpineX, f), 3.0, 3.0);
    }
}
