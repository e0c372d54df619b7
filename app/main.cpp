#include "accessibility/accessible_names.h"
#include "accessibility/assistive_technology.h"
#include "app/console_modes.h"
#include "app/run_mode.h"
#include "desktop/window_addresses.h"
#include "i18n/ui_text.h"
#include "onionize/tor_session.h"
#include "onionize/ui/refusal_text.h"
#include "platform/process_hardening.h"
#include "platform/shader_caches.h"
#include "platform/termination_signals.h"
#include "storage/settings.h"
#include "web/search.h"
#include "window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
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

// The main text names the cause: the bundle's check, the port held by another program, or a Tor that would not start.
int showRefusal(const QString& refusal, TorRefusal cause) {
    std::fprintf(stderr, "Ruvo: Onionize refused: %s\n", refusal.toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Ruvo Browser"), uiText(refusalTextKey(cause)));
    box.setInformativeText(refusal);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    return 3;
}

} // namespace

int main(int argc, char* argv[]) {
    // Settings, data folders and the legacy migration all resolve their paths from the organisation and
    // application names, which must be right before the application object exists.
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);

    // The console modes need no display and write nothing, so they run before the migration of old settings.
    const RunOptions options = scanCommandLine(argc, argv);
    if (options.console != RunOptions::Console::None)
        return runConsoleMode(options, argc, argv);
    migrateLegacyStorage();

    readSearchOverride();
    if (qgetenv("RUVO_ALLOW_DEBUG") != "1")
        applyProcessHardening();
    registerRuvoScheme();
    writeEngineFlags(options.tor);
    keepShaderCachesOffDisk();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    QApplication app(argc, argv);
    applyStyleAndFont();
    applyIdentity();
    new AccessibleNames(&app);

    // Addresses of a normal start go to this user's running normal window when there is one. When every one was
    // refused (and reported), nothing opens: an empty window would pass for success.
    const QStringList arguments = commandLineAddresses(QCoreApplication::arguments());
    const QStringList addresses =
        commandLineOutsideAddresses(arguments, QDir::currentPath(), !options.anon && !options.tor);
    if (addresses.isEmpty() && !arguments.isEmpty())
        return kExitNothingToOpen;
    if (options.acceptsOutsideAddresses() && handOffToRunningWindow(addresses))
        return 0;

    {
        Settings settings = Settings::defaults();
        SettingsStore().load(settings);
        setUiLanguage(settings.language);
    }
    // The engine starts with the first window's profile and decides then, once, whether pages join the tree.
    exposeWebContentWhenAssistiveTechnologyOn();

    // From here on a termination signal closes whatever is open and ends the event loop, so that everything after
    // it still runs. One that arrives while Tor starts is answered once the start is over.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &app, [] {
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);
    });
    // The Tor data folder a killed browser left behind, once its Tor is gone too.
    removeStaleTorData();

    // Stops the Tor it started, and removes its data folder, when it goes out of scope: after the event loop, on a
    // refusal and on a termination signal alike.
    TorSession torSession;
    QString refusal;
    if (options.tor && !torSession.start(refusal))
        return showRefusal(refusal, torSession.refusalKind());
    if (termination.takePending())
        return 0;

    int result = 0;
    {
        auto window = std::make_unique<MainWindow>(options.anon, options.tor);
        if (options.tor)
            window->watchTor(&torSession);
        window->show();
        (new WindowAddresses(window.get(), options.acceptsOutsideAddresses()))->openInitial(addresses);
        result = app.exec();
    }
    torSession.stop();
    return result;
}
