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

/// The centre of the first element that `selector` finds, scrolled into view, in view coordinates (where a click on
/// the view's focus proxy lands); a null point when there is no such element or it takes no room (hidden).
inline QPoint centreOf(QWebEngineView* view, const QString& selector) {
    const QVariantList centre =
        evaluate(view,
                 QStringLiteral("(function () { var e = document.querySelector('%1'); if (!e) return [];"
                                "  e.scrollIntoView({block: 'center'}); var r = e.getBoundingClientRect();"
                                "  return r.width && r.height ? [r.left + r.width / 2, r.top + r.height / 2] : [];"
                                "})()")
                     .arg(selector))
            .toList();
    return centre.size() == 2 ? QPoint(qRound(centre[0].toDouble()), qRound(centre[1].toDouble())) : QPoint();
}

/// Clicks the first element that `selector` finds as a user does: a mouse press and release at its centre, sent to
/// the view's widget. Unlike a script's click() the page sees a trusted event and a user activation. The view must
/// be shown; false when there is no such element or it takes no room (hidden).
inline bool clickAsUser(QWebEngineView* view, const QString& selector, Qt::MouseButton button = Qt::LeftButton) {
    const QPoint centre = centreOf(view, selector);
    if (centre.isNull())
        return false;
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(target, button, {}, centre);
    return true;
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
