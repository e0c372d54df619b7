/*
 * Recolours the hand-made dark design for the active theme and holds the process-wide theme state.
 * setActiveTheme normalises the name, records the first theme as the startup theme and passes the
 * choice to the toolkit, as a colour-scheme hint or, before Qt 6.8, as the application palette.
 * qss finds each six-digit hex colour in a style sheet and swaps it through the light table and
 * grey formula, or through the system lift; designPalette sends its colours through qss too. All
 * recolouring reads the active theme at call time, so results made before a switch keep the old
 * theme until they are recomputed.
 */
#include "theme/theme.h"

#include <QApplication>
#include <QHash>
#include <QPalette>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleHints>

namespace {

// Process-wide theme state; touched on the GUI thread only.
struct ThemeState {
    // The active theme is "ruvo" before any setActiveTheme call, and startup stays empty until the
    // first call.
    QString active = QStringLiteral("ruvo");
    QString startup;
};

ThemeState& state() {
    static ThemeState s;
    return s;
}

const QRegularExpression& colourPattern() {
    // Matches exactly six digits followed by a word boundary: "#fff" is skipped, and so is
    // "#ffffffaa", because its seventh hex digit leaves no boundary.
    static const QRegularExpression pattern(QStringLiteral("#[0-9a-fA-F]{6}\\b"));
    return pattern;
}

// Keys are lower-case, and lightThemeColor lowercases its input before the lookup.
const QHash<QString, QString>& lightTable() {
    // clang-format off
    static const QHash<QString, QString> table{
        {QStringLiteral("#e6c07b"), QStringLiteral("#a8741a")}, {QStringLiteral("#e8d8b0"), QStringLiteral("#6b4e12")},
        {QStringLiteral("#3a2a12"), QStringLiteral("#fbecc8")}, {QStringLiteral("#12221a"), QStringLiteral("#e6f4ea")},
        {QStringLiteral("#453318"), QStringLiteral("#f6e0b0")}, {QStringLiteral("#1f3a29"), QStringLiteral("#b7dcc3")},
        {QStringLiteral("#f0d9a0"), QStringLiteral("#6e4c0e")}, {QStringLiteral("#a6dcb0"), QStringLiteral("#1e6b34")},
        {QStringLiteral("#5a4320"), QStringLiteral("#e2c27a")}, {QStringLiteral("#261412"), QStringLiteral("#fbe9e6")},
        {QStringLiteral("#6a5230"), QStringLiteral("#d4ad5c")}, {QStringLiteral("#44231e"), QStringLiteral("#f0c1b8")},
        {QStringLiteral("#4a3f2a"), QStringLiteral("#ead9b0")}, {QStringLiteral("#f2b8ab"), QStringLiteral("#a8352a")},
        {QStringLiteral("#1a1510"), QStringLiteral("#fdf5e3")}, {QStringLiteral("#2a1714"), QStringLiteral("#f9dcd6")},
        {QStringLiteral("#2a2010"), QStringLiteral("#f0dfb8")},
    };
    // clang-format on
    return table;
}

QString greyName(int level) {
    // Two zero-padded hex digits are repeated three times, so level 36 gives #242424. Callers keep
    // the level within 0–255 so that it stays two digits.
    const QString two = QStringLiteral("%1").arg(level, 2, 16, QLatin1Char('0'));
    return QLatin1Char('#') + two + two + two;
}

// The "system" theme only lifts the design's dark greys; accents and light greys stay.
QString systemThemeColor(const QString& colour) {
    bool ok = false;
    // Only qss calls this, and only with a pattern match, so the text after '#' is always six hex
    // digits.
    const uint rgb = QStringView(colour).mid(1).toUInt(&ok, 16);
    const int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    // Only pure greys up to 0x50 are lifted, by 22: #0e0e0e (14) becomes #242424 (36), while
    // #5a5a5a (90) stays as it is. The largest result, 80 + 22 = 102, still fits in two digits.
    if (!ok || r != g || g != b || r > 0x50)
        return colour;
    return greyName(r + 22);
}

// The widget palette for what style sheets do not reach (native dialogs, item views' defaults), from the same
// design colours as the style sheets, so that it follows the theme like they do.
QPalette designPalette() {
    // Each colour goes through qss, so the palette is recoloured the same way as the style sheets.
    auto c = [](const char* hex) {
        return QColor(Theme::qss(QLatin1String(hex)));
    };
    QPalette p;
    p.setColor(QPalette::Window, c("#0e0e0e"));
    p.setColor(QPalette::WindowText, c("#ececec"));
    p.setColor(QPalette::Base, c("#101010"));
    p.setColor(QPalette::AlternateBase, c("#151515"));
    p.setColor(QPalette::Text, c("#eeeeee"));
    p.setColor(QPalette::Button, c("#1f1f1f"));
    p.setColor(QPalette::ButtonText, c("#e8e8e8"));
    p.setColor(QPalette::BrightText, c("#f2f2f2"));
    p.setColor(QPalette::Highlight, c("#3a2a12"));
    p.setColor(QPalette::HighlightedText, c("#f0d9a0"));
    p.setColor(QPalette::ToolTipBase, c("#1a1a1a"));
    p.setColor(QPalette::ToolTipText, c("#e8e8e8"));
    p.setColor(QPalette::PlaceholderText, c("#6a6a6a"));
    p.setColor(QPalette::Link, c("#e6c07b"));
    p.setColor(QPalette::LinkVisited, c("#e6c07b"));
    p.setColor(QPalette::Light, c("#2c2c2c"));
    p.setColor(QPalette::Midlight, c("#222222"));
    p.setColor(QPalette::Mid, c("#1c1c1c"));
    p.setColor(QPalette::Dark, c("#121212"));
    p.setColor(QPalette::Shadow, QColor(Qt::black));
    // Disabled text uses the same grey as the disabled icon ink in themedIcon.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c("#5a5a5a"));
    return p;
}

// Tells the toolkit whether the shell is dark, light or follows the operating system.
void applyColorSchemeHint(const QString& theme) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // A plain QCoreApplication, as in command-line tools, has no styling to hint at.
    if (!app)
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QGuiApplication::styleHints()->setColorScheme(theme == u"light"    ? Qt::ColorScheme::Light
                                                  : theme == u"system" ? Qt::ColorScheme::Unknown
                                                                       : Qt::ColorScheme::Dark);
#else
    // Qt before 6.8 has no colour-scheme hint: the application palette carries the same choice. An empty palette
    // hands the choice back to the platform ("follow the operating system").
    QGuiApplication::setPalette(theme == u"system" ? QPalette() : designPalette());
#endif
}

} // namespace

QString Theme::normalizeThemeName(const QString& name) {
    if (name == u"system" || name == u"light")
        return name;
    return QStringLiteral("ruvo");
}

void Theme::setActiveTheme(const QString& name) {
    // The name is normalised first, so the startup theme is always one of the three names.
    state().active = normalizeThemeName(name);
    if (state().startup.isEmpty())
        state().startup = state().active;
    applyColorSchemeHint(state().active);
}

QString Theme::activeTheme() {
    return state().active;
}

QString Theme::startupTheme() {
    return state().startup;
}

QString Theme::lightThemeColor(const QString& colour) {
    const auto hit = lightTable().constFind(colour.toLower());
    if (hit != lightTable().constEnd())
        return hit.value();
    bool ok = false;
    const uint rgb = colour.startsWith(QLatin1Char('#')) ? QStringView(colour).mid(1).toUInt(&ok, 16) : 0;
    const int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    if (!ok || r != g || g != b)
        return colour;
    // Dark greys become near-white (every level up to 14 is pure white); light greys become dark text greys.
    const int level = r < 0x60 ? std::min(269 - r, 255) : std::clamp((14025 - 55 * r) / 100 + 26, 0, 255);
    return greyName(level);
}

QString Theme::qss(const QString& css) {
    const QString theme = activeTheme();
    // The design is written for ruvo, so its sheets pass through untouched.
    if (theme == u"ruvo")
        return css;
    const bool light = theme == u"light";
    QString out;
    out.reserve(css.size());
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = colourPattern().globalMatch(css);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Copies the text between the previous match and this one; copied marks where the last
        // match ended.
        out += QStringView(css).mid(copied, match.capturedStart() - copied);
        const QString colour = match.captured();
        out += light ? lightThemeColor(colour) : systemThemeColor(colour);
        copied = match.capturedEnd();
    }
    // Appends the text after the last match.
    out += QStringView(css).mid(copied);
    if (light) {
        // Images that style sheets name directly cannot be inked; they have dark-stroke twins.
        out.replace(QLatin1String(":/icons/close.svg"), QLatin1String(":/icons/close-ink.svg"));
        out.replace(QLatin1String(":/icons/chevron-down.svg"), QLatin1String(":/icons/chevron-down-ink.svg"));
    }
    return out;
}

QString Theme::themePageScript() {
    const QString theme = activeTheme();
    // The two flags are spliced in as JavaScript literals. classList.toggle with a boolean forces
    // each class on or off, so switching back removes them. At document creation the root element
    // may not exist yet, so the MutationObserver retries on each child change and disconnects once
    // it succeeds.
    return QStringLiteral("(function(){if (location.protocol !== 'qrc:') return;var gray = %1, light = %2;function "
                          "apply(){ var e = document.documentElement;  if (!e) return false;  "
                          "e.classList.toggle('theme-gray', gray); e.classList.toggle('theme-light', light);  return "
                          "true; }if (!apply()) new MutationObserver(function(m, o){ if (apply()) o.disconnect(); })  "
                          ".observe(document, {childList: true});})();")
        .arg(theme == u"system" ? QStringLiteral("true") : QStringLiteral("false"),
             theme == u"light" ? QStringLiteral("true") : QStringLiteral("false"));
}
