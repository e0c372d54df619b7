#pragma once

// The window's tab features behind one narrow interface: the low-RAM lifecycle of background tabs, the load bar and
// the reload/stop button, reopening closed tabs, the tab context menu, middle-click closing, and the shortcuts that
// pick tabs by number. The window creates it once its tab widget, load bar and reload button exist.

#include "tabs/closed_tabs.h"
#include "tabs/tab_host.h"

#include <QObject>

class LoadIndicator;
class QProgressBar;
class QPushButton;
class QWebEngineView;
class TabLifecycle;

class TabFeatures : public QObject {
    Q_OBJECT
public:
    /// `newTab` and `closeTab` are the window's own (see TabHost); `window` carries the shortcuts and is the parent
    /// of this object.
    TabFeatures(QTabWidget* tabs, std::function<QWebEngineView*()> newTab, std::function<void(int)> closeTab,
                QProgressBar* loadBar, QPushButton* reloadButton, QWidget* window);

    /// Wires a new tab's view: its load progress.
    void watch(QWebEngineView* view);
    /// Wires the page the view shows (again whenever it gets a new one): the background it shows before it paints.
    void watchPage(QWebEngineView* view);
    /// The current tab changed; `current` is null when it holds no view (the settings tab).
    void currentChanged(QWebEngineView* current);
    /// The tab at `index` is about to close; a view's tab is remembered for reopening.
    void tabClosing(int index);
    void applyLowRamMode(bool on);
    /// Forgets every closed tab: a window keeps nothing of them after its close.
    void forgetClosedTabs();
    void retranslate();

    bool reopenClosedTab();
    int closedTabCount() const { return m_closed.count(); }
    /// A copy of the tab at `index` with the same history, placed right after it and made current.
    void duplicateTab(int index);
    void closeOtherTabs(int index);
    /// Ctrl+1 to Ctrl+8 pick that tab when it exists; Ctrl+9 picks the last.
    void selectTabByNumber(int number);

    TabLifecycle* lifecycle() const { return m_lifecycle; }

private:
    void buildShortcuts(QWidget* window);
    void showTabMenu(const QPoint& pos);
    void nameTabBarButtons();
    bool eventFilter(QObject* watched, QEvent* event) override;
    QWebEngineView* viewAt(int index) const;

    TabHost m_host;
    TabLifecycle* m_lifecycle = nullptr;
    LoadIndicator* m_loads = nullptr;
    ClosedTabs m_closed;
};
