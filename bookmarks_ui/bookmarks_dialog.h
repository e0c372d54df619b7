#pragma once

#include <QDialog>

class BookmarksStore;
class QLabel;
class QLineEdit;
class QListWidget;
class QUrl;

/// The bookmarks dialog: the list in the store's order, a row to add an address, open and delete, export to and
/// import from a bookmarks file.
class BookmarksDialog : public QDialog {
    Q_OBJECT
public:
    BookmarksDialog(BookmarksStore& store, QWidget* parent);

    void refill();

Q_SIGNALS:
    /// The store's list changed: pins and star need a refresh.
    void changed();
    void openRequested(const QUrl& url);

private:
    void addTyped();
    void openCurrent();
    void deleteCurrent();
    void exportFile();
    void importFile();

    BookmarksStore& m_store;
    QListWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_url = nullptr;
};
