#include "app/run_mode.h"
#include "desktop/default_browser.h"
#include "desktop/window_addresses.h"
#include "i18n/ui_text.h"
#include "onionize/onionize_entry.h"
#include "platform/process_hardening.h"
#include "storage/settings.h"
#include "web/search.h"
#include "window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStyleFactory>

#include <cstdio>
#include <memory>

namespace {

void writeEngineFlags(bool tor) {
    Settings settings = Settings::defaults();
    SettingsStore().load(settings);
    const QByteArray previous = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", buildEngineFlags(settings, tor, runningUnderWine(), previous));
}

void applyStyleAndFont() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QStringList families{QStringLiteral("Segoe UI")};
    for (const QString& family : families) {
        if (QFontDatabase::hasFamily(family)) {
            QFont font(family);
            font.setPointSize(10);
            QApplication::setFont(font);
            break;
        }
    }
}

void applyIdentity() {
    QApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QApplication::setApplicationVersion(QStringLiteral(RUVO_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QApplication::setDesktopFileName(QStringLiteral("ruvo-browser"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ruvo-browser.png")));
}

int showRefusal(const QString& refusal, QProcess* tor) {
    std::fprintf(stderr, "Ruvo: Onionize refused: %s\n", refusal.toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Ruvo Browser"), uiText("integrity.body"));
    box.setInformativeText(refusal);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    delete tor;
    return 3;
}

} // namespace

int main(int argc, char* argv[]) {
    // Settings, data folders and the legacy migration all resolve their paths from the organisation and
    // application names, which must be right before the application object exists.
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    migrateLegacyStorage();

    const RunOptions options = scanCommandLine(argc, argv);
    switch (options.console) {
    case RunOptions::Console::Version:
        std::printf("Ruvo Browser %s\n", RUVO_VERSION);
        return 0;
    case RunOptions::Console::VerifyTor:
        return runVerifyTor(argc, argv);
    case RunOptions::Console::TorCircuit:
        return circuitCli(argc, argv, options.circuitHost);
    case RunOptions::Console::MakeDefault:
        return runMakeDefault(argc, argv);
    case RunOptions::Console::None:
        break;
    }

    readSearchOverride();
    if (qgetenv("RUVO_ALLOW_DEBUG") != "1")
        applyProcessHardening();
    registerRuvoScheme();
    writeEngineFlags(options.tor);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    QApplication app(argc, argv);
    applyStyleAndFont();
    applyIdentity();

    // Addresses of a normal start go to this user's running normal window when there is one.
    const QStringList addresses =
        commandLineOutsideAddresses(commandLineAddresses(QCoreApplication::arguments()), QDir::currentPath());
    if (options.acceptsOutsideAddresses() && handOffToRunningWindow(addresses))
        return 0;

    {
        Settings settings = Settings::defaults();
        SettingsStore().load(settings);
        setUiLanguage(settings.language);
    }

    QString refusal;
    QProcess* tor = nullptr;
    if (options.tor)
        tor = runOnionizeStart(refusal);
    if (!refusal.isEmpty())
        return showRefusal(refusal, tor);

    int result = 0;
    {
        auto window = std::make_unique<MainWindow>(options.anon, options.tor);
        window->show();
        (new WindowAddresses(window.get(), options.acceptsOutsideAddresses()))->openInitial(addresses);
        result = app.exec();
    }
    // stopOwnedTor asks Tor to end (2000 ms at most), deletes the process and removes its data folder.
    if (tor)
        stopOwnedTor(tor);
    return result;
}
