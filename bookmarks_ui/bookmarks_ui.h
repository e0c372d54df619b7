#pragma once

#include <QObject>

#include <functional>

class BookmarksStore;
class QPushButton;
class QTabWidget;
class QUrl;
class QWebEngineView;
class QWidget;
struct Settings;

/// The window's bookmarks: the star that bookmarks or un-bookmarks the current page, the bookmarks dialog and the
/// pins of the new-tab page. Only normal windows offer them; private and Onionize windows show no bookmark
/// buttons and no pins, and never write a bookmark.
class BookmarksUi : public QObject {
    Q_OBJECT
public:
    struct Parts {
        const Settings& settings;
        BookmarksStore& store;
        QTabWidget* tabs; // the tabs whose views get pins and whose current view the star looks at
        QPushButton* star;
        QPushButton* list;                 // the bookmarks button
        QWidget* window;                   // parents the dialogs
        std::function<bool()> unlockVault; // true when the vault is open at return; may prompt
    };

    BookmarksUi(const Parts& parts, bool normalWindow);

    /// Star and bookmarks buttons: shown while bookmarks are on; the star filled when the page is bookmarked.
    void updateButtons();
    void toggleBookmark();
    void showDialog();
    /// True when the bookmarks can be read and changed, unlocking the vault first when they are sealed.
    bool ensureOpen();
    /// Writes the pins into a view's new-tab page.
    void pushPins(QWebEngineView* view);
    void refreshPins();
    /// Buttons and pins after the store opened, closed or changed.
    void refresh();

Q_SIGNALS:
    void openRequested(const QUrl& url);

private:
    QWebEngineView* currentView() const;
    /// Normal window, bookmarks on (else it says how to turn them on) and the store open.
    bool readyToAct();

    const Settings& m_settings;
    BookmarksStore& m_store;
    QTabWidget* m_tabs;
    QPushButton* m_star;
    QPushButton* m_list;
    QWidget* m_window;
    std::function<bool()> m_unlockVault;
    bool m_normal;
};

/// A bookmark's address names the page: the same text, or an address that parses to the same URL.
bool isBookmarkOf(const QString& bookmarkUrl, const QUrl& page);
