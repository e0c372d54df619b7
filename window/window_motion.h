#pragma once

// Geometry and motion helpers shared by the window, its bars and its dialogs.

#include <QRect>

class QWidget;

/// The geometry fitToScreen gives a width x height window on a screen whose available area is `available`.
QRect fittedGeometry(const QRect& available, int width, int height);

/// Resizes to width x height, shrunk to the screen's available area less a 32-pixel margin, and centres it there.
void fitToScreen(QWidget* widget, int width, int height);
/// Bars open and close by animating their maximum height; "motionHiding" is true while a close runs.
void slideOpen(QWidget* widget, int ms);
void slideClose(QWidget* widget, int ms);
/// Fades the widget in from transparent, starting after delayMs (at once when below 1).
void fadeIn(QWidget* widget, int ms, int delayMs);
/// Shows or hides a widget of a toolbar. A toolbar shows its widgets through their actions; hiding the widget
/// itself does not hold.
void setToolbarWidgetVisible(QWidget* widget, bool visible);
