#pragma once

// One hand-made dark design, three themes: "ruvo" uses it as written, "system" lifts its dark greys, "light" maps
// every colour to a light counterpart. Style sheets and icons are written once for the dark design; themed widgets
// remember their source ("ruvoCss", "ruvoIcon") and are recomputed from it whenever the theme changes.

#include <QColor>
#include <QIcon>
#include <QString>

class QAbstractButton;
class QObject;
class QUrl;
class QWebEngineProfile;
class QWidget;

namespace Theme {

/// "system" and "light" are kept; every other value (including "dark" or an empty one) becomes "ruvo".
QString normalizeThemeName(const QString& name);
/// Makes `name` (normalised) the active theme. The first call also fixes the startup theme, which is what websites
/// were told at process start. Sets the application's colour-scheme hint.
void setActiveTheme(const QString& name);
QString activeTheme();
/// The theme of the first setActiveTheme call; empty before it.
QString startupTheme();

/// Recolours every "#rrggbb" of a style sheet written for the dark design to the active theme.
QString qss(const QString& css);
/// The light counterpart of one design colour: the table first, then the grey formula; other colours unchanged.
QString lightThemeColor(const QString& colour);

/// The SVG icon inked for the active theme ("currentColor" replaced), rendered at 18, 27, 36 and 54 px.
QIcon themedIcon(const QString& svgPath);
void setThemedIcon(QAbstractButton* button, const QString& svgPath);
void setThemedStyleSheet(QWidget* widget, const QString& css);
/// Recomputes the icons and style sheets of every themed widget below `root` from their remembered sources.
void reapplyThemedWidgets(QObject* root);

/// What a page shows before and while it paints.
QColor themeBackgroundColor();
/// The background for a page showing `url`: the theme's for the browser's own pages (and a tab that shows nothing
/// yet), the engine's white for web pages, which may set no background of their own.
QColor pageBackgroundColor(const QUrl& url);
/// Sets the theme classes on the root element of internal (qrc:) pages; does nothing on other pages.
QString themePageScript();
/// Replaces the profile's "ruvo-theme" script so that every later load carries the active theme.
void installThemeScript(QWebEngineProfile* profile);

/// The shell's design style sheet (dark, as written); the window sets Theme::qss of it on itself.
QString shellStyleSheet();

} // namespace Theme

// The rest of the window names these without the namespace; only Theme::qss keeps it.
using Theme::activeTheme;
using Theme::installThemeScript;
using Theme::lightThemeColor;
using Theme::normalizeThemeName;
using Theme::pageBackgroundColor;
using Theme::reapplyThemedWidgets;
using Theme::setActiveTheme;
using Theme::setThemedIcon;
using Theme::setThemedStyleSheet;
using Theme::shellStyleSheet;
using Theme::startupTheme;
using Theme::themeBackgroundColor;
using Theme::themedIcon;
using Theme::themePageScript;
