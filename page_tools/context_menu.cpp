/*
 * Builds a page's context menu from the engine's standard menu, putting link actions first when a
 * link was clicked and appending back and reload.
 */
#include "page_tools/context_menu.h"

#include "i18n/ui_text.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineView>

QMenu* buildContextMenu(QWebEngineView* view, const std::function<void(const QUrl&)>& openInNewTab) {
    QMenu* menu = view->createStandardContextMenu();
    // The menu deletes itself when it closes, and its actions go with it because each one is
    // parented to the menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QWebEngineContextMenuRequest* request = view->lastContextMenuRequest();
    const QUrl link = request ? request->linkUrl() : QUrl();
    if (link.isValid() && !link.isEmpty()) {
        auto* open = new QAction(uiText("open.link"), menu);
        QObject::connect(open, &QAction::triggered, menu, [openInNewTab, link] { openInNewTab(link); });
        const QList<QAction*> before = menu->actions();
        // Inserting before the first action puts the new action at the top. On an empty menu
        // value(0) is null, so the action is appended.
        menu->insertAction(before.value(0), open);
        auto* copy = new QAction(uiText("copy.link"), menu);
        QObject::connect(copy, &QAction::triggered, menu,
                         [link] { QGuiApplication::clipboard()->setText(link.toString(QUrl::FullyEncoded)); });
        // actions().value(1) is the entry after the new first one, so copy lands second.
        menu->insertAction(menu->actions().value(1), copy);
    }
    // The guard turns back and reload into no-ops if the view is destroyed while the menu is still
    // open.
    QPointer<QWebEngineView> target(view);
    auto* back = new QAction(uiText("back"), menu);
    QObject::connect(back, &QAction::triggered, menu, [target] {
        if (target)
            target->back();
    });
    auto* reload = new QAction(uiText("reload"), menu);
    QObject::connect(reload, &QAction::triggered, menu, [target] {
        if (target)
            target->reload();
    });
    menu->addAction(back);
    menu->addAction(reload);
    return menu;
}

void showContextMenu(QWebEngineView* view, const QPoint& pos, const std::function<void(const QUrl&)>& openInNewTab) {
    QMenu* menu = buildContextMenu(view, openInNewTab);
    menu->popup(view->mapToGlobal(pos));
}
