/*
 * Implements a switch that paints itself and a settings row that holds one. SwitchBox keeps
 * QCheckBox's checked state and click handling, and on each toggle runs a QVariantAnimation
 * between 0 and 1; paintEvent reads the knob position from it and blends every colour and the
 * knob's place by that fraction. ToggleRow lays out a title, an optional description and the
 * switch, and turns a left click released anywhere on the row into a toggle.
 */
#include "settings_ui/switch_box.h"

#include "theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int kSlideMs = 140;
constexpr QSize kSwitchSize(38, 22);

// Each colour string is passed through Theme::qss before it becomes a QColor, so the values below
// are what the theme receives, not necessarily what is drawn.
QColor themed(const char* colour) {
    return QColor(Theme::qss(QString::fromLatin1(colour)));
}

QColor mix(const QColor& from, const QColor& to, double t) {
    auto channel = [t](double a, double b) {
        return a + (b - a) * t;
    };
    return QColor::fromRgbF(float(channel(from.redF(), to.redF())), float(channel(from.greenF(), to.greenF())),
                            float(channel(from.blueF(), to.blueF())), 1.0f);
}

} // namespace

SwitchBox::SwitchBox(QWidget* parent) : QCheckBox(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kSwitchSize);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kSlideMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step only schedules a repaint; paintEvent reads the current value itself
    // through knobPosition.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // toggled also fires on setChecked when the value changes, so a switch created checked, as
    // ToggleRow does, slides in once.
    connect(this, &QCheckBox::toggled, this, &SwitchBox::restartSlide);
}

QSize SwitchBox::sizeHint() const {
    return kSwitchSize;
}

QSize SwitchBox::minimumSizeHint() const {
    return kSwitchSize;
}

// While a slide runs the animation's value is the position; otherwise the checked state decides,
// 1.0 or 0.0.
double SwitchBox::knobPosition() const {
    if (m_animation->state() == QAbstractAnimation::Running)
        return m_animation->currentValue().toDouble();
    return isChecked() ? 1.0 : 0.0;
}

void SwitchBox::restartSlide(bool checked) {
    // A toggle in the middle of a slide turns the knob around where it is instead of jumping to an end.
    const bool running = m_animation->state() == QAbstractAnimation::Running;
    // With no slide running the start is the opposite end, e.g. turning on starts from 0.0. With
    // one running, e.g. at 0.6 on its way to 1 and then turned off, it goes from 0.6 back to 0
    // over the full 140 ms.
    const double start = running ? m_animation->currentValue().toDouble() : (checked ? 0.0 : 1.0);
    m_animation->stop();
    m_animation->setStartValue(start);
    m_animation->setEndValue(checked ? 1.0 : 0.0);
    m_animation->start();
}

// Any point inside the widget counts as a hit, not only an indicator area.
bool SwitchBox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

// Repainting on enter and leave lets the hover lightening in paintEvent follow the mouse.
void SwitchBox::enterEvent(QEnterEvent* event) {
    update();
    QCheckBox::enterEvent(event);
}

void SwitchBox::leaveEvent(QEvent* event) {
    update();
    QCheckBox::leaveEvent(event);
}

void SwitchBox::paintEvent(QPaintEvent*) {
    const double t = knobPosition();
    const bool enabled = isEnabled();
    // A disabled switch uses its own set of colours for every part, and gets no hover effect.
    const QColor trackOff = themed(enabled ? "#262626" : "#1a1a1a");
    const QColor borderOff = themed(enabled ? "#363636" : "#242424");
    const QColor knobOff = themed(enabled ? "#9a9a9a" : "#444444");
    const QColor trackOn = themed(enabled ? "#e6c07b" : "#4a3f2a");
    const QColor knobOn = themed(enabled ? "#141414" : "#1a1a1a");

    QColor fill = mix(trackOff, trackOn, t);
    // lighter(112) makes the hovered track 12% lighter than the blended fill.
    if (enabled && underMouse())
        fill = fill.lighter(112);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel offset puts the 1-pixel border on whole pixels inside the 38 by 22 widget; a
    // radius of 10.5, half the track height, makes both ends round.
    const QRectF track(0.5, 0.5, 37, 21);
    painter.setPen(QPen(mix(borderOff, trackOn, t), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(track, 10.5, 10.5);

    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(knobOff, knobOn, t));
    // The knob centre runs from x 11 at t 0 to x 27 at t 1, e.g. 19 at t 0.5; radius 7.5 keeps it
    // inside the track.
    painter.drawEllipse(QPointF(11 + 16 * t, 11), 7.5, 7.5);

    // Focus is shown as a second, translucent outline drawn over the track border.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(230, 192, 123, 110), 1));
        painter.drawRoundedRect(track, 10.5, 10.5);
    }
}

ToggleRow::ToggleRow(const QString& title, const QString& description, bool checked, QWidget* parent)
    : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(16);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("rowTitle"));
    m_title->setWordWrap(true);
    text->addWidget(m_title);
    // The description label exists only when the text is non-empty, so a row without one is just
    // the title.
    if (!description.isEmpty()) {
        auto* desc = new QLabel(description, this);
        desc->setObjectName(QStringLiteral("rowDesc"));
        desc->setWordWrap(true);
        text->addWidget(desc);
    }
    row->addLayout(text, 1);

    m_switchBox = new SwitchBox(this);
    m_switchBox->setChecked(checked);
    // The title also names the switch for accessibility tools, since the switch itself has no
    // text.
    m_switchBox->setAccessibleName(title);
    row->addWidget(m_switchBox, 0, Qt::AlignVCenter);
}

void ToggleRow::mouseReleaseEvent(QMouseEvent* event) {
    // A left-button release inside the row toggles the switch only while it is enabled; a release
    // dragged outside the row does nothing.
    if (event->button() == Qt::LeftButton && m_switchBox->isEnabled() && rect().contains(event->position().toPoint()))
        m_switchBox->toggle();
    QWidget::mouseReleaseEvent(event);
}
