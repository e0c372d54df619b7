/*
 * Puts either one page or the whole window over the screen, and brings the window back as it was.
 * handleRequest passes a page's own requests to enterPage and leavePage. enterPage hides every
 * visible piece of chrome, remembering each in m_hidden and the window state in m_stateBeforePage;
 * leavePage shows them again, tells the page it has left and restores that state. F11 keeps its
 * own flag and saved state, so while the window is in full screen a page can enter and leave
 * without the window leaving too. Each entry shows the hint.
 */
#include "page_tools/fullscreen.h"

#include "i18n/ui_text.h"
#include "theme/theme.h"

#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineView>

namespace {
// How long, in milliseconds, the hint stays up after it is shown.
constexpr int kHintMs = 3000;
} // namespace

FullscreenController::FullscreenController(QMainWindow* window, QTabWidget* tabs)
    : QObject(window), m_window(window), m_tabs(tabs) {}

void FullscreenController::handleRequest(QWebEngineView* view, QWebEngineFullScreenRequest request) {
    if (request.toggleOn()) {
        // A tab in the background is refused, so only the page the user is looking at can take the
        // screen.
        if (view != m_tabs->currentWidget()) {
            request.reject();
            return;
        }
        request.accept();
        enterPage(view);
        return;
    }
    // Leaving is always accepted, but the chrome comes back only when the view is the one in full
    // screen; a request from any other view changes nothing here.
    request.accept();
    if (view == m_pageView)
        leavePage();
}

void FullscreenController::enterPage(QWebEngineView* view) {
    if (m_pageView == view)
        return;
    // A second page takes over: the first is left before the window state is saved again, so
    // m_stateBeforePage never records the first page's full screen.
    if (m_pageView)
        leavePage();
    m_pageView = view;
    // A tab closed in full screen takes the page with it; the window comes back.
    connect(
        view, &QObject::destroyed, this, [this] { leavePage(); }, Qt::SingleShotConnection);
    m_stateBeforePage = m_window->windowState();
    // Everything around the page goes: toolbars, the tab bar and the bars above and below the tabs.
    QList<QWidget*> chrome;
    for (QToolBar* toolbar : m_window->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        chrome << toolbar;
    chrome << m_tabs->tabBar();
    // When there is no central widget or it has no layout, only the toolbars and the tab bar are
    // hidden.
    if (QLayout* layout = m_window->centralWidget() ? m_window->centralWidget()->layout() : nullptr) {
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* widget = layout->itemAt(i)->widget();
            if (widget && widget != m_tabs)
                chrome << widget;
        }
    }
    m_hidden.clear();
    // Only widgets visible now are hidden and remembered, so leavePage does not show a bar that
    // was already hidden.
    for (QWidget* widget : std::as_const(chrome)) {
        if (widget->isVisible()) {
            m_hidden << widget;
            widget->hide();
        }
    }
    m_window->setWindowState(m_window->windowState() | Qt::WindowFullScreen);
    showHint();
}

void FullscreenController::leavePage() {
    // The view is guarded in both steps that touch it, because leavePage also runs from the view's
    // destroyed signal.
    QPointer<QWebEngineView> view = m_pageView;
    if (view)
        disconnect(view, &QObject::destroyed, this, nullptr);
    m_pageView.clear();
    // The QPointer entries skip chrome deleted while it was hidden.
    for (const QPointer<QWidget>& widget : std::as_const(m_hidden)) {
        if (widget)
            widget->show();
    }
    m_hidden.clear();
    // Tells the page that it has left, needed when leaving starts from Escape, F11, a tab change
    // or another page instead of the page itself.
    if (view)
        view->triggerPageAction(QWebEnginePage::ExitFullScreen);
    // With F11 full screen on, the window stays full screen and only the chrome returns.
    if (!m_windowFullScreen)
        m_window->setWindowState(m_stateBeforePage & ~Qt::WindowFullScreen);
    if (m_hint)
        m_hint->hide();
}

void FullscreenController::toggleWindowFullScreen() {
    // F11 during a page's full screen only leaves the page, so a second F11 is needed to change
    // the window.
    if (m_pageView) {
        leavePage();
        return;
    }
    if (m_windowFullScreen) {
        m_windowFullScreen = false;
        // The state saved on entering comes back without the full-screen flag, so a maximised
        // window is maximised again.
        m_window->setWindowState(m_stateBeforeWindow & ~Qt::WindowFullScreen);
        if (m_hint)
            m_hint->hide();
        return;
    }
    m_windowFullScreen = true;
    m_stateBeforeWindow = m_window->windowState();
    m_window->setWindowState(m_window->windowState() | Qt::WindowFullScreen);
    showHint();
}

// One level per call, page before window: a page in full screen inside a full-screen window takes
// two calls. The result tells the caller whether anything was left.
bool FullscreenController::leave() {
    if (m_pageView) {
        leavePage();
        return true;
    }
    if (m_windowFullScreen) {
        toggleWindowFullScreen();
        return true;
    }
    return false;
}

void FullscreenController::currentViewChanged() {
    // Switching away from the full-screen page's tab leaves it, and its chrome comes back.
    if (m_pageView && m_pageView != m_tabs->currentWidget())
        leavePage();
}

void FullscreenController::showHint() {
    // A page in full screen can draw anything, a fake address bar included: the way out is always shown first.
    if (!m_hint) {
        // Made once as a child of the window and reused; it lets mouse events through to the page
        // beneath.
        m_hint = new QLabel(m_window);
        m_hint->setObjectName(QStringLiteral("fullscreenHint"));
        m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        setThemedStyleSheet(m_hint, QStringLiteral("background:#1a1510; color:#e8d8b0; border:1px solid #5a4320; "
                                                   "border-radius:10px; padding:10px 18px; font-size:13px;"));
    }
    m_hint->setText(uiText("fullscreen.hint"));
    m_hint->adjustSize();
    const auto place = [this] {
        // Centred across the top, 24 px down: a 1920 px window and a 400 px hint give x = 760.
        m_hint->move((m_window->width() - m_hint->width()) / 2, 24);
        m_hint->raise();
    };
    place();
    m_hint->show();
    // The window reaches its full-screen size a moment later; centre the hint again then.
    QTimer::singleShot(100, m_hint, place);
    // Both timers are tied to the hint, so they are dropped if it is deleted.
    QTimer::singleShot(kHintMs, m_hint, &QWidget::hide);
}
