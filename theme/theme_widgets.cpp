/*
 * Builds icons and style sheets for the active theme and records their dark-design sources on the
 * widgets as properties, so that reapplyThemedWidgets can rebuild both after a theme change. It
 * also chooses page background colours and installs the profile script that tags internal pages.
 * setActiveTheme has to run first, because every function here reads the active theme when it is
 * called.
 */
#include "theme/theme.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPalette>
#include <QPixmap>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWidget>

namespace {

const char kIconProperty[] = "ruvoIcon";
const char kCssProperty[] = "ruvoCss";

bool systemLooksDark() {
    // Before Qt 6.8 the platform's colour scheme shows only in its palette (the "system" theme hands the palette
    // back to the platform).
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // A window lightness below 128 counts as dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

QIcon Theme::themedIcon(const QString& svgPath) {
    QFile file(svgPath);
    if (!file.open(QIODevice::ReadOnly))
        return QIcon(svgPath);
    const QByteArray source = file.readAll();
    QIcon icon;
    // The toolkit's own disabled look hardly dims a light ink on a dark ground: disabled buttons get the design's
    // disabled text colour instead.
    const std::pair<QIcon::Mode, const char*> inks[] = {{QIcon::Normal, "#e8e8e8"}, {QIcon::Disabled, "#5a5a5a"}};
    for (const auto& [mode, ink] : inks) {
        QByteArray svg = source;
        // The ink goes through qss, so in the light theme #e8e8e8 (232) maps by the grey formula
        // to #262626.
        svg.replace("currentColor", Theme::qss(QLatin1String(ink)).toLatin1());
        for (const int size : {18, 27, 36, 54}) {
            // Each size gets a fresh buffer, because every read advances the device's position.
            QBuffer buffer(&svg);
            QImageReader reader(&buffer, "svg");
            reader.setScaledSize(QSize(size, size));
            const QImage image = reader.read();
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image), mode, QIcon::Off);
        }
    }
    // If no size rendered, the plain icon for the path stands in.
    return icon.isNull() ? QIcon(svgPath) : icon;
}

void Theme::setThemedIcon(QAbstractButton* button, const QString& svgPath) {
    if (!button)
        return;
    button->setProperty(kIconProperty, svgPath);
    button->setIcon(themedIcon(svgPath));
}

void Theme::setThemedStyleSheet(QWidget* widget, const QString& css) {
    if (!widget)
        return;
    widget->setProperty(kCssProperty, css);
    widget->setStyleSheet(Theme::qss(css));
}

void Theme::reapplyThemedWidgets(QObject* root) {
    if (!root)
        return;
    const auto buttons = root->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        const QString path = button->property(kIconProperty).toString();
        // Buttons without a remembered source are left alone.
        if (!path.isEmpty())
            button->setIcon(themedIcon(path));
    }
    const auto widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        const QString css = widget->property(kCssProperty).toString();
        if (!css.isEmpty())
            widget->setStyleSheet(Theme::qss(css));
    }
}

QColor Theme::themeBackgroundColor() {
    const QString theme = activeTheme();
    if (theme == u"light")
        return QColor(Qt::white);
    if (theme == u"system")
        return systemLooksDark() ? QColor(Theme::qss(QStringLiteral("#0e0e0e"))) : QColor(Qt::white);
    return QColor(QStringLiteral("#0e0e0e"));
}

QColor Theme::pageBackgroundColor(const QUrl& url) {
    // An empty URL means a tab that shows nothing yet.
    if (url.isEmpty() || url.scheme() == u"qrc")
        return themeBackgroundColor();
    return QColor(Qt::white);
}

void Theme::installThemeScript(QWebEngineProfile* profile) {
    if (!profile)
        return;
    QWebEngineScriptCollection* scripts = profile->scripts();
    const QString name = QStringLiteral("ruvo-theme");
    // Every earlier copy is removed, so repeated calls leave exactly one script carrying the
    // current theme.
    const auto old = scripts->find(name);
    for (const QWebEngineScript& script : old)
        scripts->remove(script);
    QWebEngineScript script;
    script.setName(name);
    // Runs before the page's own scripts, so the classes are present from the first paint.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The application world: page scripts can neither see nor change it.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    // The source is fixed at this point, so a later theme change needs another call.
    script.setSourceCode(themePageScript());
    scripts->insert(script);
}
