/*
 * Turns the process arguments into a RunOptions and into the engine's flag line, and registers the
 * custom URL schemes. main calls scanCommandLine before any application object exists. It takes
 * addresses from commandLineAddresses using the toolkit's filtered arguments. It sets
 * QTWEBENGINE_CHROMIUM_FLAGS from buildEngineFlags before the engine starts.
 */
#include "app/run_mode.h"

#include "extensions/hosted_extension.h"
#include "storage/settings.h"

#include <QWebEngineUrlScheme>

#include <cstring>

namespace {

// A null argument never matches, and strcmp compares whole strings, so "--tor=1" and "--torx"
// match no option.
bool argumentIs(const char* argument, const char* option) {
    return argument && std::strcmp(argument, option) == 0;
}

// The SOCKS port of the Tor started from the bundle; deliberately not Tor's usual 9050, so a system Tor is never
// mistaken for the verified one.
constexpr int kTorSocksPort = 9250;

} // namespace

RunOptions scanCommandLine(int argc, char* argv[]) {
    RunOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argumentIs(argument, "--anon")) {
            options.anon = true;
        } else if (argumentIs(argument, "--tor")) {
            options.tor = true;
        } else if (argumentIs(argument, "--verify-tor")) {
            options.console = RunOptions::Console::VerifyTor;
            // The first console option ends the scan. For "--anon --version --tor", anon is true,
            // console is Version and tor stays false.
            return options;
        } else if (argumentIs(argument, "--tor-circuit")) {
            options.console = RunOptions::Console::TorCircuit;
            // The host is taken only when a non-null argument follows, so a trailing
            // "--tor-circuit" leaves circuitHost empty.
            if (i + 1 < argc && argv[i + 1])
                options.circuitHost = QString::fromLocal8Bit(argv[i + 1]);
            return options;
        } else if (argumentIs(argument, "--version")) {
            options.console = RunOptions::Console::Version;
            return options;
        } else if (argumentIs(argument, "--help") || argumentIs(argument, "-h")) {
            options.console = RunOptions::Console::Help;
            return options;
        } else if (argumentIs(argument, "--make-default")) {
            options.console = RunOptions::Console::MakeDefault;
            return options;
        }
    }
    return options;
}

QStringList commandLineAddresses(const QStringList& applicationArguments) {
    QStringList addresses;
    // Starts at 1 to skip the program name. Empty arguments are dropped, and so is anything
    // starting with '-', from "-" to "--anon".
    for (qsizetype i = 1; i < applicationArguments.size(); ++i) {
        const QString& argument = applicationArguments[i];
        if (!argument.isEmpty() && !argument.startsWith(QLatin1Char('-')))
            addresses.append(argument);
    }
    return addresses;
}

QByteArray buildEngineFlags(const Settings& settings, bool tor, bool underWine, const QByteArray& previous) {
    QByteArray flags = "--autoplay-policy=no-user-gesture-required";
    // Compiled GPU shaders would stay in the profile's folder (for a private profile, in a folder of its own).
    flags += " --disable-gpu-shader-disk-cache";
    if (underWine)
        flags += " --disable-gpu";
    // Any theme other than "system" and "light" is the dark design (the settings loader maps unknown values so).
    if (settings.theme == QLatin1String("light"))
        flags += " --blink-settings=preferredColorScheme=1";
    else if (settings.theme != QLatin1String("system"))
        flags += " --blink-settings=preferredColorScheme=0";
    if (settings.lowRamMode) {
        flags += " --process-per-site";
        flags += " --renderer-process-limit=3";
        flags += " --enable-low-end-device-mode";
        flags += " --disable-features=BackForwardCache";
    }
    if (tor) {
        flags += " --proxy-server=socks5://127.0.0.1:" + QByteArray::number(kTorSocksPort);
        flags += " --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    }
    if (!previous.isEmpty())
        flags += ' ' + previous;
    return flags;
}

bool runningUnderWine() {
    return false;
}

void registerRuvoScheme() {
    QWebEngineUrlScheme scheme("ruvo");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    registerExtensionScheme();
}
