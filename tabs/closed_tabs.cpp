/*
 * Keeps up to 25 closed tabs per window, each as its address, serialised navigation history and
 * old index, and drops the oldest beyond that. Reopening takes the newest, opens it in a new tab
 * and moves that tab back toward its old place.
 */
#include "tabs/closed_tabs.h"

#include "tabs/tab_host.h"

#include <QDataStream>
#include <QIODevice>
#include <QTabBar>
#include <QTabWidget>
#include <QWebEngineHistory>
#include <QWebEngineView>

#include <algorithm>

QByteArray ClosedTabs::saveHistory(QWebEngineView* view) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << *view->history();
    return bytes;
}

void ClosedTabs::restoreHistory(QWebEngineView* view, const QByteArray& history, const QUrl& fallback) {
    QDataStream in(history);
    in >> *view->history();
    // A history the engine could not take back (or an empty one) still leaves the page's address.
    if (in.status() != QDataStream::Ok || view->history()->count() == 0)
        view->load(fallback);
}

void ClosedTabs::remember(QWebEngineView* view, int index) {
    const QUrl url = view->url();
    // Tabs that never showed a page are skipped.
    if (url.isEmpty())
        return;
    m_entries.append({url, saveHistory(view), index});
    if (m_entries.size() > kMaxEntries)
        m_entries.removeFirst();
}

bool ClosedTabs::reopen(const TabHost& host) {
    if (m_entries.isEmpty())
        return false;
    const Entry entry = m_entries.takeLast();
    QWebEngineView* view = host.newTab();
    QTabWidget* tabs = host.tabs;
    // The old index is capped at the last tab: a tab closed at index 7 and reopened among 3 tabs
    // lands at index 2.
    tabs->tabBar()->moveTab(tabs->indexOf(view), std::min(entry.index, tabs->count() - 1));
    restoreHistory(view, entry.history, entry.url);
    return true;
}

void ClosedTabs::clear() {
    m_entries.clear();
}
