// Builds a browser window the way the program does, plays a short script of user steps on it (clicks, keys, typed
// text, page scripts) and saves a PNG of the screen area of the window. Dialogs that a step opens are caught too,
// since the later steps are already scheduled when a dialog runs its own event loop. Used by
// scripts/window-shot.sh under Xvfb, inside a private network namespace, with a throw-away home.
//
// Usage: ruvo-window-shot OUTPUT.png [--anon] [--tor] [--theme ruvo|system|light] [--lang en|de|fr|it|zh] [--dialog]
//        STEP...
// --dialog grabs only the dialog on top (without a window manager a dialog has no frame of its own and blends into
// the window behind it); the whole window when none is open.
// Steps run in order, one every 700 ms:
//   click:NAME   click the first visible button whose object name, tool tip, accessible name or text is NAME
//   menu:TEXT    choose the entry TEXT of the open menu (one that a click opened)
//   key:SEQ      send a key sequence ("Ctrl+T", "Escape") to the focused widget, or to the window
//   type:TEXT    type TEXT into the focused widget
//   js:SCRIPT    run SCRIPT in the current tab's page
//   scroll:Y     scroll the current tab's scroll area (the settings page) to Y pixels from its top ("end": bottom)
//   scrollto:TEXT  scroll the current tab's scroll area so that the first label reading TEXT is near its top
//   wait:MS      wait MS milliseconds more before the next step
// The PNG is taken 1500 ms after the last step.

#include "app/run_mode.h"
#include "i18n/ui_text.h"
#include "storage/settings.h"
#include "theme/theme.h"
#include "window/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>

namespace {

QAbstractButton* findButton(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
            if (b->isVisible() &&
                (b->objectName() == name || b->toolTip() == name || b->accessibleName() == name || b->text() == name))
                return b;
        }
    }
    return nullptr;
}

QWidget* keyTarget(MainWindow* window) {
    // Without a window manager a new dialog is not always made active: keys go to the field it focuses itself.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal->focusWidget() ? modal->focusWidget() : modal;
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    return window;
}

bool runStep(MainWindow* window, const QString& step) {
    const qsizetype colon = step.indexOf(QLatin1Char(':'));
    const QString verb = step.left(colon);
    const QString arg = colon < 0 ? QString() : step.mid(colon + 1);
    if (verb == QLatin1String("click")) {
        QAbstractButton* button = findButton(arg);
        if (!button) {
            std::fprintf(stderr, "Ruvo: no button %s\n", qPrintable(arg));
            return false;
        }
        button->click();
    } else if (verb == QLatin1String("menu")) {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAction* chosen = nullptr;
        for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
            if (action->text() == arg && action->isEnabled())
                chosen = action;
        }
        if (!chosen) {
            std::fprintf(stderr, "Ruvo: no menu entry %s\n", qPrintable(arg));
            return false;
        }
        menu->close();
        chosen->trigger();
    } else if (verb == QLatin1String("key")) {
        const QKeySequence keys(arg);
        if (keys.isEmpty())
            return false;
        QTest::keySequence(keyTarget(window), keys);
    } else if (verb == QLatin1String("type")) {
        QTest::keyClicks(keyTarget(window), arg);
    } else if (verb == QLatin1String("js")) {
        if (QWebEngineView* view = window->currentView())
            view->page()->runJavaScript(arg);
    } else if (verb == QLatin1String("scrollto")) {
        auto* area = qobject_cast<QScrollArea*>(window->tabs()->currentWidget());
        QLabel* target = nullptr;
        for (QLabel* label : area ? area->widget()->findChildren<QLabel*>() : QList<QLabel*>()) {
            if (!target && label->text() == arg)
                target = label;
        }
        if (!target) {
            std::fprintf(stderr, "Ruvo: no label %s\n", qPrintable(arg));
            return false;
        }
        area->verticalScrollBar()->setValue(target->mapTo(area->widget(), QPoint(0, 0)).y() - 40);
    } else if (verb == QLatin1String("scroll")) {
        auto* area = qobject_cast<QScrollArea*>(window->tabs()->currentWidget());
        if (!area)
            return false;
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(arg == QLatin1String("end") ? bar->maximum() : arg.toInt());
    } else if (verb != QLatin1String("wait")) {
        std::fprintf(stderr, "Ruvo: unknown step %s\n", qPrintable(step));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    // The engine flags (the pages' colour scheme follows the theme) and the schemes, as the program sets them.
    Settings settings = Settings::defaults();
    SettingsStore().load(settings);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            buildEngineFlags(settings, false, false, qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    registerRuvoScheme();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [--anon] [--tor] [--theme T] [--lang L] [--dialog] STEP...\n",
                     argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    bool anon = false;
    bool tor = false;
    bool dialogOnly = false;
    QString theme;
    QString lang;
    QStringList steps;
    for (int i = 2; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--anon"))
            anon = true;
        else if (a == QLatin1String("--tor"))
            tor = true;
        else if (a == QLatin1String("--dialog"))
            dialogOnly = true;
        else if (a == QLatin1String("--theme") && i + 1 < argc)
            theme = QString::fromLocal8Bit(argv[++i]);
        else if (a == QLatin1String("--lang") && i + 1 < argc)
            lang = QString::fromLocal8Bit(argv[++i]);
        else
            steps << a;
    }

    // The language of the settings, set before the window as the program does (a shot's --lang is in them too).
    setUiLanguage(lang.isEmpty() ? settings.language : lang);
    auto* window = new MainWindow(anon, tor);
    // The window reads its theme and language from the settings; a shot may ask for others.
    if (!theme.isEmpty()) {
        setActiveTheme(theme);
        window->applyTheme();
    }
    if (!lang.isEmpty()) {
        setUiLanguage(lang);
        window->retranslate();
    }
    window->move(60, 50);
    window->show();
    // No window manager runs under Xvfb: make the window active by hand, or shortcuts never fire.
    window->activateWindow();
    QApplication::setActiveWindow(window);

    int status = 0;
    int at = 2500; // the first page needs a moment to render
    for (const QString& step : steps) {
        QTimer::singleShot(at, window, [window, step, &status] {
            if (!runStep(window, step))
                status = 1;
        });
        at += step.startsWith(QLatin1String("wait:")) ? step.mid(5).toInt() : 700;
    }
    QTimer::singleShot(at + 1500, window, [window, dialogOnly, &output, &status, &app] {
        QWidget* modal = QApplication::activeModalWidget();
        const QRect area = dialogOnly && modal ? modal->frameGeometry() : window->frameGeometry();
        const QPixmap shot = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (shot.isNull() || !shot.save(output, "PNG")) {
            std::fprintf(stderr, "Ruvo: could not write %s\n", qPrintable(output));
            status = 1;
        }
        // A step may have left a modal dialog open; closing every window ends its loop and then this one.
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
        app.exit(status);
        QTimer::singleShot(0, &app, [&app, &status] { app.exit(status); });
    });
    app.exec();
    delete window;
    return status;
}
