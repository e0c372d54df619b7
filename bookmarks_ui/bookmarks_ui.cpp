/*
 * Wires the toolbar star and the bookmarks button to the store, and pushes pins into new-tab
 * pages. Both actions first pass readyToAct, which refuses outside normal windows, explains when
 * bookmarks are off, and may unlock the vault through the unlockVault callback. Toggling the star
 * and each change made in the dialog end in refresh, which redraws the star and the pins from the
 * store.
 */
#include "bookmarks_ui/bookmarks_ui.h"

#include "bookmarks_ui/bookmark_pins.h"
#include "bookmarks_ui/bookmarks_dialog.h"
#include "i18n/ui_text.h"
#include "storage/bookmarks_store.h"
#include "storage/settings.h"
#include "theme/theme.h"
#include "window/window_motion.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

bool isBookmarkOf(const QString& bookmarkUrl, const QUrl& page) {
    // The plain text comparison comes first; the parse catches spellings that QUrl reads as the
    // same URL.
    return bookmarkUrl == page.toString() || QUrl(bookmarkUrl) == page;
}

BookmarksUi::BookmarksUi(const Parts& parts, bool normalWindow)
    : m_settings(parts.settings), m_store(parts.store), m_tabs(parts.tabs), m_star(parts.star), m_list(parts.list),
      m_window(parts.window), m_unlockVault(parts.unlockVault), m_normal(normalWindow) {
    setObjectName(QStringLiteral("bookmarksUi"));
    connect(m_star, &QPushButton::clicked, this, &BookmarksUi::toggleBookmark);
    connect(m_list, &QPushButton::clicked, this, &BookmarksUi::showDialog);
    updateButtons();
}

QWebEngineView* BookmarksUi::currentView() const {
    return qobject_cast<QWebEngineView*>(m_tabs->currentWidget());
}

void BookmarksUi::updateButtons() {
    // Windows that are not normal hide both buttons, whatever the settings say.
    if (!m_normal) {
        setToolbarWidgetVisible(m_star, false);
        setToolbarWidgetVisible(m_list, false);
        return;
    }
    setToolbarWidgetVisible(m_star, m_settings.bookmarksEnabled);
    setToolbarWidgetVisible(m_list, m_settings.bookmarksEnabled);
    if (!m_settings.bookmarksEnabled)
        return;
    bool starred = false;
    if (QWebEngineView* view = currentView()) {
        const QUrl page = view->url();
        const QList<Bookmark> list = m_store.bookmarks();
        // The star is filled when any stored bookmark names the current page.
        starred = std::any_of(list.cbegin(), list.cend(), [&](const Bookmark& b) { return isBookmarkOf(b.url, page); });
    }
    setThemedIcon(m_star, starred ? QStringLiteral(":/icons/star-fill.svg") : QStringLiteral(":/icons/star.svg"));
}

bool BookmarksUi::ensureOpen() {
    if (!m_normal)
        return false;
    if (!m_store.isLocked())
        return true;
    // A locked store needs the callback to return true and the store to be unlocked afterwards; if
    // the callback returns true but the store stays locked, this still fails.
    return m_unlockVault() && !m_store.isLocked();
}

bool BookmarksUi::readyToAct() {
    if (!m_normal)
        return false;
    if (!m_settings.bookmarksEnabled) {
        QMessageBox::information(m_window, uiText("bookmarks"), uiText("bookmarks.off"));
        return false;
    }
    return ensureOpen();
}

void BookmarksUi::toggleBookmark() {
    if (!readyToAct())
        return;
    QWebEngineView* view = currentView();
    if (!view)
        return;
    const QUrl page = view->url();
    // Internal pages cannot be bookmarked.
    if (!page.isValid() || page.scheme() == QLatin1String("qrc"))
        return;
    const QList<Bookmark> list = m_store.bookmarks();
    bool removed = false;
    // The loop runs over a copy taken before any removal, so removing entries does not disturb it.
    for (const Bookmark& b : list) {
        // Every bookmark that names this page goes, also one saved under another spelling of its address.
        if (isBookmarkOf(b.url, page)) {
            (void)m_store.remove(b.url);
            removed = true;
        }
    }
    // The star toggles: a page gets a bookmark, under the view's title, only when none named it.
    if (!removed)
        (void)m_store.add({view->title(), page.toString()});
    refresh();
}

void BookmarksUi::showDialog() {
    if (!readyToAct())
        return;
    // The dialog lives on the stack and exec blocks, so its connections end when it returns.
    BookmarksDialog dialog(m_store, m_window);
    connect(&dialog, &BookmarksDialog::changed, this, &BookmarksUi::refresh);
    connect(&dialog, &BookmarksDialog::openRequested, this, &BookmarksUi::openRequested);
    dialog.exec();
}

void BookmarksUi::pushPins(QWebEngineView* view) {
    // Pins are written only into internal qrc pages, never into web pages.
    if (!m_normal || !view || view->url().scheme() != QLatin1String("qrc"))
        return;
    // With pins off the page gets an empty list, so pins written earlier go away without a reload.
    const bool shown = m_settings.bookmarksEnabled && m_settings.showBookmarksOnHome;
    const QJsonArray rows =
        shown ? pinRows(m_store.bookmarks(), m_store.isLocked(), uiText("bookmarks.locked")) : QJsonArray();
    view->page()->runJavaScript(pinScript(rows));
}

void BookmarksUi::refreshPins() {
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (auto* view = qobject_cast<QWebEngineView*>(m_tabs->widget(i)))
            pushPins(view);
    }
}

void BookmarksUi::refresh() {
    updateButtons();
    refreshPins();
}
