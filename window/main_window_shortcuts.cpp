// Keyboard shortcuts of the main window.

#include "window/main_window.h"

#include "bookmarks_ui/bookmarks_ui.h"

#include <QLineEdit>
#include <QShortcut>
#include <QTabWidget>
#include <QWebEngineView>

// Binds the window's keyboard shortcuts as QShortcut children of the window, so Qt deletes them
// with it.
void MainWindow::buildShortcuts() {
    auto bind = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        // With Qt::WindowShortcut a key fires while any widget in this window has focus, the web
        // view and the address bar included.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // Wraps a QWebEngineView member so the shortcut does nothing when the current tab is not a web
    // view, such as the settings tab.
    auto inCurrentView = [this](void (QWebEngineView::*action)()) {
        return [this, action] {
            if (QWebEngineView* view = currentView())
                (view->*action)();
        };
    };

    bind(QKeySequence(QStringLiteral("Ctrl+T")), [this] { openNewTabPage(); });
    bind(QKeySequence(QStringLiteral("Ctrl+W")), [this] { closeTab(m_tabs->currentIndex()); });
    bind(QKeySequence(QStringLiteral("Ctrl+L")), [this] {
        m_addressBar->setFocus();
        m_addressBar->selectAll();
    });
    bind(QKeySequence(QStringLiteral("Ctrl+R")), inCurrentView(&QWebEngineView::reload));
    bind(QKeySequence(QStringLiteral("F5")), inCurrentView(&QWebEngineView::reload));
    bind(QKeySequence(QStringLiteral("Alt+Left")), inCurrentView(&QWebEngineView::back));
    bind(QKeySequence(QStringLiteral("Alt+Right")), inCurrentView(&QWebEngineView::forward));
    bind(QKeySequence(QStringLiteral("Ctrl+Tab")), [this] { cycleTab(+1); });
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+Tab")), [this] { cycleTab(-1); });
    bind(QKeySequence(QStringLiteral("Ctrl+Q")), [this] { close(); });
    // With bookmarks off these explain where to turn them on.
    bind(QKeySequence(QStringLiteral("Ctrl+D")), [this] { m_bookmarksUi->toggleBookmark(); });
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+B")), [this] { m_bookmarksUi->showDialog(); });
    // Ctrl++ and Ctrl+= both zoom in, for keyboards where + is the shifted = key; zoomBy clamps
    // the factor to between 0.5 and 3.0.
    bind(QKeySequence(QStringLiteral("Ctrl++")), [this] { zoomBy(0.1); });
    bind(QKeySequence(QStringLiteral("Ctrl+=")), [this] { zoomBy(0.1); });
    bind(QKeySequence(QStringLiteral("Ctrl+-")), [this] { zoomBy(-0.1); });
    // Resets to 100% directly rather than through zoomBy, then refreshes the zoom label and mute
    // icon.
    bind(QKeySequence(QStringLiteral("Ctrl+0")), [this] {
        if (QWebEngineView* view = currentView()) {
            view->setZoomFactor(1.0);
            updateZoomAndMute();
        }
    });
    // Unlike the page-title and page-load routes, this calls toggleOnionize with no page
    // permission check.
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+N")), [this] { toggleOnionize(); });
}

void MainWindow::cycleTab(int step) {
    const int count = m_tabs->count();
    if (count == 0)
        return;
    // Adding count keeps the index non-negative when stepping back: with 4 tabs at index 0, step
    // -1 gives (0 - 1 + 4) % 4 = 3, the last tab.
    m_tabs->setCurrentIndex((m_tabs->currentIndex() + step + count) % count);
}
