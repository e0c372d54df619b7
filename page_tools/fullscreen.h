#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QLabel;
class QMainWindow;
class QTabWidget;
class QWebEngineFullScreenRequest;
class QWebEngineView;
class QWidget;

/// Full screen for a window: a page's own request (a video player's button) shows only that page over the whole
/// screen; F11 shows the whole window over the screen. Either way a short hint says how to leave.
class FullscreenController : public QObject {
    Q_OBJECT
public:
    FullscreenController(QMainWindow* window, QTabWidget* tabs);

    /// A page of `view` asks to enter or leave full screen. Only the current tab may enter.
    void handleRequest(QWebEngineView* view, QWebEngineFullScreenRequest request);
    /// F11: the window goes full screen or back; a page in full screen leaves it.
    void toggleWindowFullScreen();
    /// Leaves page and window full screen; false when neither was on.
    bool leave();
    bool isPageFullScreen() const { return !m_pageView.isNull(); }
    bool isWindowFullScreen() const { return m_windowFullScreen; }
    /// The current tab changed: a page of another tab loses its full screen.
    void currentViewChanged();

private:
    void enterPage(QWebEngineView* view);
    void leavePage();
    void showHint();

    QMainWindow* m_window;
    QTabWidget* m_tabs;
    QPointer<QWebEngineView> m_pageView;
    QList<QPointer<QWidget>> m_hidden;
    Qt::WindowStates m_stateBeforePage;
    bool m_windowFullScreen = false;
    Qt::WindowStates m_stateBeforeWindow;
    QLabel* m_hint = nullptr;
};
