/*
 * Serves the command-line options that print and exit. The choice made by scanCommandLine arrives
 * as options.console, and runConsoleMode dispatches on it. Version and help print to stdout here,
 * while the Tor check, the circuit display and default-browser registration run elsewhere with the
 * original argc and argv. The help text is built in the language stored in the settings file,
 * which is read without creating anything.
 */
#include "app/console_modes.h"

#include "desktop/default_browser.h"
#include "i18n/ui_text.h"
#include "onionize/onionize_entry.h"

#include <QSettings>
#include <QStringList>

#include <cstdio>
#include <utility>

namespace {

// Columns on a terminal: wide East Asian characters take two.
qsizetype displayWidth(const QString& text) {
    // Counts UTF-16 code units and takes any at or above U+1100 as two columns, so "--tor-circuit
    // 主机" is 14 plus 2×2, or 18 columns wide.
    qsizetype width = 0;
    for (const QChar c : text)
        width += c.unicode() >= 0x1100 ? 2 : 1;
    return width;
}

// The language of the settings, read without the settings store, which would make the download folder; a missing
// settings file stays missing.
void applyStoredLanguage() {
    const QSettings ini(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ruvo"),
                        QStringLiteral("RuvoBrowser"));
    setUiLanguage(ini.value(QStringLiteral("language")).toString());
}

} // namespace

QString helpText() {
    const QString address = uiText("cli.address");
    const QString host = uiText("cli.host");
    const QString program = QStringLiteral("ruvo-browser");
    QStringList lines{uiText("cli.usage")};
    for (const QString& synopsis :
         {QStringLiteral("[--anon [--tor]] [%1...]").arg(address), QStringLiteral("--verify-tor"),
          QStringLiteral("--tor-circuit [%1]").arg(host), QStringLiteral("--make-default"), QStringLiteral("--version"),
          QStringLiteral("-h | --help")})
        lines.append(QStringLiteral("  ") + program + QLatin1Char(' ') + synopsis);
    lines.append(QString());

    const std::pair<QString, QString> options[] = {
        {address, uiText("cli.addresses")},
        {QStringLiteral("--anon"), uiText("cli.anon")},
        {QStringLiteral("--tor"), uiText("cli.tor")},
        {QStringLiteral("--verify-tor"), uiText("cli.verify")},
        {QStringLiteral("--tor-circuit ") + host, uiText("cli.circuit").arg(host)},
        {QStringLiteral("--make-default"), uiText("cli.default")},
        {QStringLiteral("--version"), uiText("cli.version")},
        {QStringLiteral("-h, --help"), uiText("cli.help")},
    };
    // Aligns the descriptions: column is the widest option's width, and each name is padded to
    // column plus two spaces. With a widest option of 18 columns, "--tor" (5 columns) gets 15
    // spaces.
    qsizetype column = 0;
    for (const auto& option : options)
        column = qMax(column, displayWidth(option.first));
    for (const auto& [name, text] : options)
        lines.append(QStringLiteral("  ") + name + QString(column - displayWidth(name) + 2, QLatin1Char(' ')) + text);
    lines.append(QString());
    lines.append(uiText("cli.more"));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

int runConsoleMode(const RunOptions& options, int argc, char* argv[]) {
    switch (options.console) {
    case RunOptions::Console::Version:
        std::printf("Ruvo Browser %s\n", RUVO_VERSION);
        return 0;
    case RunOptions::Console::Help:
        // main has not loaded the settings when a console mode runs, so the stored language is set
        // here before the help text is translated.
        applyStoredLanguage();
        std::fputs(helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case RunOptions::Console::VerifyTor:
        return runVerifyTor(argc, argv);
    case RunOptions::Console::TorCircuit:
        return circuitCli(argc, argv, options.circuitHost);
    case RunOptions::Console::MakeDefault:
        return runMakeDefault(argc, argv);
    // Reached only when called for a normal start; it does nothing and returns exit code 0.
    case RunOptions::Console::None:
        break;
    }
    return 0;
}
