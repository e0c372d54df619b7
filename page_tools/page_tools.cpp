/*
 * Wires a window's page tools (find bar, printer, full screen) to its keyboard shortcuts and tabs.
 * The constructor makes the three helpers, binds every shortcut and passes each change of the
 * current tab to both the full-screen controller and the find bar. The window calls attach once
 * per tab view and attachPage for each page the view shows. escape runs through the helpers in a
 * fixed order and, when none has anything to undo, hands the key on.
 */
#include "page_tools/page_tools.h"

#include "page_tools/context_menu.h"
#include "page_tools/find_bar.h"
#include "page_tools/fullscreen.h"
#include "page_tools/page_printer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QShortcut>
#include <QTabWidget>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

PageTools::PageTools(QMainWindow* window, QTabWidget* tabs, std::function<QString()> pdfFolder)
    : QObject(window), m_window(window), m_tabs(tabs), m_pdfFolder(std::move(pdfFolder)) {
    m_findBar = new FindBar([this] { return currentView(); }, window);
    m_printer = new PagePrinter(this);
    m_fullscreen = new FullscreenController(window, tabs);

    // Each shortcut works anywhere in this window, a page included, and is returned so the Escape
    // one can be kept.
    auto bind = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, m_window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    bind(QKeySequence(QStringLiteral("Ctrl+F")), [this] { m_findBar->open(); });
    m_escape = bind(QKeySequence(Qt::Key_Escape), [this] { escape(); });
    bind(QKeySequence(QStringLiteral("F11")), [this] { m_fullscreen->toggleWindowFullScreen(); });
    bind(QKeySequence(QStringLiteral("Ctrl+P")), [this] { printToPdf(); });
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+P")), [this] { printWithDialog(); });

    connect(m_printer, &PagePrinter::pdfFinished, this, &PageTools::pdfSaved);
    // A page in full screen on the old tab leaves it, and the find bar switches to the new tab's
    // matches.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        m_fullscreen->currentViewChanged();
        m_findBar->currentViewChanged();
    });
}

QWebEngineView* PageTools::currentView() const {
    // Null when the current tab is not a web view or there is no tab.
    return qobject_cast<QWebEngineView*>(m_tabs->currentWidget());
}

void PageTools::attach(QWebEngineView* view) {
    // The view now emits customContextMenuRequested instead of showing its own menu.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
        // A view that is no longer among this window's tabs shows no menu.
        if (m_tabs->indexOf(view) >= 0)
            showContextMenu(view, pos, [this](const QUrl& url) { Q_EMIT openInNewTabRequested(url); });
    });
}

void PageTools::attachPage(QWebEngineView* view) {
    // The settings belong to the page.
    view->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // The view is captured so the controller can compare the requesting view with the current tab.
    connect(view->page(), &QWebEnginePage::fullScreenRequested, this,
            [this, view](QWebEngineFullScreenRequest request) { m_fullscreen->handleRequest(view, request); });
}

void PageTools::retranslate() {
    m_findBar->retranslate();
}

void PageTools::escape() {
    // Order: full screen, then the find bar, then a load, so one Escape undoes only the innermost
    // thing.
    if (m_fullscreen->leave())
        return;
    if (m_findBar->isOpen()) {
        m_findBar->close();
        return;
    }
    QWebEngineView* view = currentView();
    // "ruvoProgress" is set on a tab's view exactly while its page loads.
    if (view && view->property("ruvoProgress").isValid()) {
        view->stop();
        return;
    }
    // Nothing of the window's own to do: the key belongs to whatever has the focus. A key press sent to a widget
    // meets the shortcuts again, so this one steps aside meanwhile.
    if (QWidget* focus = QApplication::focusWidget()) {
        // A full stroke with no modifiers, press then release, as a real key would send.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        m_escape->setEnabled(false);
        QApplication::sendEvent(focus, &press);
        QApplication::sendEvent(focus, &release);
        m_escape->setEnabled(true);
    }
}

void PageTools::printToPdf() {
    // The folder is asked for on every print; the outcome arrives through pdfSaved.
    if (QWebEngineView* view = currentView())
        m_printer->printToPdf(view, m_pdfFolder());
}

void PageTools::printWithDialog() {
    QWebEngineView* view = currentView();
    // printWithDialog is false with no printer or while this view is printing already; either way
    // the page goes to a PDF instead.
    if (view && !m_printer->printWithDialog(view, m_window))
        m_printer->printToPdf(view, m_pdfFolder());
}
