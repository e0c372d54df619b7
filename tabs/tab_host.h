#pragma once

#include <functional>

class QTabWidget;
class QWebEngineView;

/// What the tab features need of the window that holds the tabs, and nothing more.
struct TabHost {
    QTabWidget* tabs = nullptr;
    /// Adds a wired tab on the window profile, makes it current and returns its view; loads nothing.
    std::function<QWebEngineView*()> newTab;
    /// Closes the tab at an index as its close button does (the window never shows zero tabs).
    std::function<void(int)> closeTab;
};
