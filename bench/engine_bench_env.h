#pragma once

// A benchmark that starts the web engine runs in a throw-away home with the offscreen platform: it never reads or
// writes the real profile and needs no display. Called first thing in main, before the application exists.

#include <QTemporaryDir>
#include <QtGlobal>

#include <unistd.h>

inline void useThrowAwayEngineHome(const QTemporaryDir& home) {
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(var, home.path().toLocal8Bit());
    // The engine refuses to start its helper processes as root with their sandbox on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
