#pragma once

// Shared by the tests that drive real engine pages in a real window.

#include "app/run_mode.h"

#include <QApplication>
#include <QSettings>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QtTest>

inline constexpr int kEngineTimeout = 20000;

/// Runs `script` in a world of the page (the page's own by default) and waits for its result (a warning "script did
/// not finish" when it never comes). Scripts run in the order they were asked for, so anything run in the page before
/// has run by then.
inline QVariant evaluate(QWebEnginePage* page, const QString& script, quint32 world = QWebEngineScript::MainWorld,
                         int timeout = kEngineTimeout) {
    QVariant result;
    bool done = false;
    page->runJavaScript(script, world, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, timeout))
        qWarning("script did not finish: %s", qPrintable(script.left(200)));
    return result;
}

inline QVariant evaluate(QWebEngineView* view, const QString& script, quint32 world = QWebEngineScript::MainWorld,
                         int timeout = kEngineTimeout) {
    return evaluate(view->page(), script, world, timeout);
}

/// The centre of the element that `selector` finds, in view coordinates (where a click on the view's focus proxy
/// lands); a null point when there is no such element.
inline QPoint centreOf(QWebEngineView* view, const QString& selector) {
    const QVariantList box =
        evaluate(view, QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                                      "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                           .arg(selector))
            .toList();
    return box.size() == 2 ? QPoint(qRound(box[0].toDouble()), qRound(box[1].toDouble())) : QPoint();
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
