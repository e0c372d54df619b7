#pragma once

// The recently closed tabs of one window, newest last, so that Ctrl+Shift+T can bring them back with their
// history. Kept in memory only and forgotten when the window closes: nothing of it ever reaches the disk.

#include <QByteArray>
#include <QList>
#include <QUrl>

struct TabHost;
class QWebEngineView;

class ClosedTabs {
public:
    static constexpr int kMaxEntries = 25;

    /// Remembers the tab of `view`, which sat at `index`; a tab that never showed a page is not kept.
    void remember(QWebEngineView* view, int index);
    /// Opens the most recently closed tab again at its old place, with its history; false when none is left.
    bool reopen(const TabHost& host);
    void clear();
    int count() const { return int(m_entries.size()); }

    /// The history of a view as bytes, and a view brought to such a history (its current entry loads).
    static QByteArray saveHistory(QWebEngineView* view);
    static void restoreHistory(QWebEngineView* view, const QByteArray& history, const QUrl& fallback);

private:
    struct Entry {
        QUrl url;
        QByteArray history;
        int index = 0;
    };
    QList<Entry> m_entries;
};
