#pragma once

// The current tab's load: the thin load bar under the toolbar, and the reload button, which stops the load while
// one runs. Each tab keeps its own progress, so switching tabs shows the new tab's state at once.

#include <QObject>
#include <QPointer>

class QProgressBar;
class QPushButton;
class QTabWidget;
class QWebEngineView;

class LoadIndicator : public QObject {
    Q_OBJECT
public:
    /// The dynamic property of a tab's view: the last progress (0 to 100) while a load runs, invalid otherwise.
    static constexpr char kProgress[] = "ruvoProgress";
    /// A just-started load shows at once.
    static constexpr int kMinimumShown = 8;

    /// Takes over the reload button's click: reload, or stop while the current tab loads.
    LoadIndicator(QTabWidget* tabs, QProgressBar* loadBar, QPushButton* reloadButton, QObject* parent);

    /// Follows the loads of a new tab's view.
    void watch(QWebEngineView* view);
    /// Shows the state of `view` when it is the current tab; for the current tab being no view, shows no load.
    void update(QWebEngineView* view);
    /// Re-reads the reload or stop tooltip in the current language.
    void retranslate();

private:
    void showStop(bool stop);
    QWebEngineView* currentView() const;

    QPointer<QTabWidget> m_tabs;
    QProgressBar* m_loadBar = nullptr;
    QPushButton* m_reloadButton = nullptr;
    bool m_stop = false;
};
