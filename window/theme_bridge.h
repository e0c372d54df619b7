#pragma once

// The window's styling entry points. Until the theme switcher lands, these give the dark design as written: style
// sheets are used unchanged and icons are inked in the design's light grey. Every themed widget already records
// its source ("ruvoIcon", "ruvoCss") so that a later theme change can restyle it from there.

#include <QColor>
#include <QIcon>
#include <QString>

class QAbstractButton;
class QWidget;

namespace Theme {

QString qss(const QString& css);
} // namespace Theme

void setActiveTheme(const QString& name);
QString activeTheme();
QIcon themedIcon(const QString& svgPath);
void setThemedIcon(QAbstractButton* button, const QString& svgPath);
void setThemedStyleSheet(QWidget* widget, const QString& css);
QColor themeBackgroundColor();
/// The shell's design style sheet, set on the main window so that every widget and dialog inherits it.
QString shellStyleSheet();
