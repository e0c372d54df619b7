#pragma once

// Shared by the tests that drive real engine pages in a real window.

#include "app/run_mode.h"

#include <QApplication>
#include <QSettings>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

inline constexpr int kEngineTimeout = 20000;

/// Runs `script` in the view's page and waits for its result (a warning "script did not finish" when it never
/// comes).
inline QVariant evaluate(QWebEngineView* view, const QString& script) {
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kEngineTimeout))
        qWarning("script did not finish: %s", qPrintable(script));
    return result;
}

/// The test program's main: the browser's identity and settings format, the internal scheme, and test host names
/// ("*.test") that resolve to the local test servers.
template <class Test> int runEngineTest(int argc, char* argv[]) {
    // The double quotes keep the rule one engine argument.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--host-resolver-rules=\"MAP *.test 127.0.0.1\"");
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    registerRuvoScheme();
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
