/*
 * Widget motion and placement helpers: slides that close or open a widget by animating its
 * maximumHeight, a fade-in through an opacity effect, fitting a window to its screen, and showing
 * or hiding a toolbar widget through its action. A slide keeps its state on the widget itself, as
 * a named child animation and a dynamic "hiding" property. A new slide therefore stops the running
 * one, and slideOpen can reverse a close that is still under way. When a slide ends, it lifts the
 * height cap back to the maximum.
 */
#include "window/window_motion.h"

#include <QAction>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

#include <algorithm>

namespace {

// Restoring this value removes the height cap that a slide set.
constexpr int kNoMaximumHeight = 16777215; // QWIDGETSIZE_MAX
const char kSlideName[] = "motionSlide";
// Set while a close is under way, when the widget is still visible but about to hide: slideClose
// skips it, and slideOpen treats it as closed.
const char kHidingProperty[] = "motionHiding";

// The running slide is found by object name among direct children only; stopping and deleting it
// leaves no second animation driving maximumHeight.
void stopSlide(QWidget* widget) {
    auto* running = widget->findChild<QPropertyAnimation*>(QLatin1String(kSlideName), Qt::FindDirectChildrenOnly);
    if (!running)
        return;
    running->stop();
    delete running;
}

// The animation is parented to the widget and named so that stopSlide can find it.
QPropertyAnimation* makeSlide(QWidget* widget, int from, int to, int ms, QEasingCurve::Type curve) {
    auto* slide = new QPropertyAnimation(widget, "maximumHeight", widget);
    slide->setObjectName(QLatin1String(kSlideName));
    slide->setStartValue(from);
    slide->setEndValue(to);
    slide->setDuration(ms);
    slide->setEasingCurve(curve);
    return slide;
}

} // namespace

// Margins of 16 px keep the window off the edges: an area of 1000x700 with a request of 1200x800
// gives 968x668 at offset 16,16. If a side would fall below 200 wide or 160 high, it takes the
// whole area instead.
QRect fittedGeometry(const QRect& area, int width, int height) {
    int w = std::min(width, area.width() - 32);
    if (w < 200)
        w = area.width();
    int h = std::min(height, area.height() - 32);
    if (h < 160)
        h = area.height();
    return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
}

void fitToScreen(QWidget* widget, int width, int height) {
    if (!widget)
        return;
    // A widget without a screen falls back to the primary one; with no screen at all, it is only
    // resized and not moved.
    QScreen* screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        widget->resize(width, height);
        return;
    }
    const QRect fitted = fittedGeometry(screen->availableGeometry(), width, height);
    widget->resize(fitted.size());
    widget->move(fitted.topLeft());
}

void slideClose(QWidget* widget, int ms) {
    if (!widget || widget->isHidden() || widget->property(kHidingProperty).toBool())
        return;
    stopSlide(widget);
    widget->setProperty(kHidingProperty, true);
    QPropertyAnimation* slide = makeSlide(widget, widget->height(), 0, ms, QEasingCurve::InCubic);
    // On the end of the slide, the widget hides, its cap is lifted, and the hiding flag is
    // cleared.
    QObject::connect(slide, &QPropertyAnimation::finished, widget, [widget] {
        widget->hide();
        widget->setMaximumHeight(kNoMaximumHeight);
        widget->setProperty(kHidingProperty, false);
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void slideOpen(QWidget* widget, int ms) {
    if (!widget)
        return;
    const bool visible = !widget->isHidden();
    // A widget that is open and not closing stays as it is; one that is closing reverses from its
    // current height.
    if (visible && !widget->property(kHidingProperty).toBool())
        return;
    stopSlide(widget);
    widget->setProperty(kHidingProperty, false);
    const int start = visible ? widget->height() : 0;
    // The cap is lifted while the target is read, and the target is at least 1; the cap is then
    // set to the start height so that the widget shows at that height.
    widget->setMaximumHeight(kNoMaximumHeight);
    const int target = std::max(1, widget->sizeHint().height());
    widget->setMaximumHeight(start);
    widget->show();
    QPropertyAnimation* slide = makeSlide(widget, start, target, ms, QEasingCurve::OutCubic);
    QObject::connect(slide, &QPropertyAnimation::finished, widget,
                     [widget] { widget->setMaximumHeight(kNoMaximumHeight); });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void fadeIn(QWidget* widget, int ms, int delayMs) {
    if (!widget)
        return;
    // A fresh opacity effect replaces any effect the widget had.
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.0);
    widget->setGraphicsEffect(effect);
    widget->show();
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(ms);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QWidget> target(widget);
    QPointer<QGraphicsOpacityEffect> faded(effect);
    // Removing the effect deletes it and its animation, so it waits for the next event-loop turn.
    QObject::connect(fade, &QPropertyAnimation::finished, widget, [target, faded] {
        QTimer::singleShot(0, target.data(), [target, faded] {
            // The effect is removed only if it is still the widget's own, so an effect installed
            // later stays.
            if (target && faded && target->graphicsEffect() == faded.data())
                target->setGraphicsEffect(nullptr);
        });
    });
    // The delay timer is tied to the animation, so deleting the animation cancels a pending start.
    if (delayMs < 1)
        fade->start();
    else
        QTimer::singleShot(delayMs, fade, [fade] { fade->start(); });
}

// The widget must not be null. Visibility is set on each action of its parent toolbar whose widget
// it is; a widget whose parent is not a toolbar is left unchanged.
void setToolbarWidgetVisible(QWidget* widget, bool visible) {
    auto* toolbar = qobject_cast<QToolBar*>(widget->parentWidget());
    if (!toolbar)
        return;
    const auto actions = toolbar->actions();
    for (QAction* action : actions) {
        if (toolbar->widgetForAction(action) == widget)
            action->setVisible(visible);
    }
}
