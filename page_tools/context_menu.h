#pragma once

#include <functional>

class QMenu;
class QPoint;
class QUrl;
class QWebEngineView;

/// The context menu for the view's last context-menu request: the engine's own menu for what was clicked (link,
/// image, selection, editable field or the page), led by "open link in new tab" and "copy link" on a link, and
/// ending with back and reload. The menu belongs to the view and deletes itself when it closes.
QMenu* buildContextMenu(QWebEngineView* view, const std::function<void(const QUrl&)>& openInNewTab);

/// Builds the menu and shows it at `pos` (view coordinates) without blocking.
void showContextMenu(QWebEngineView* view, const QPoint& pos, const std::function<void(const QUrl&)>& openInNewTab);
