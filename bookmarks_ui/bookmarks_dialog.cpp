/*
 * Builds the modal bookmarks dialog and keeps its list in step with the store it is given. Each
 * row shows the bookmark's title, or its address when it has none, and keeps the address under
 * Qt::UserRole, which open and delete read back. Adding and deleting change the store first and
 * touch the list only when the store accepts the change; import refills the whole list. Each
 * successful change emits changed, so the owner can redraw the star and the pins.
 */
#include "bookmarks_ui/bookmarks_dialog.h"

#include "bookmarks_ui/bookmarks_transfer.h"
#include "i18n/ui_text.h"
#include "platform/file_ops.h"
#include "storage/bookmarks_store.h"
#include "window/window_motion.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QPushButton* makeButton(const char* textKey, QWidget* parent, const char* objectName) {
    auto* button = new QPushButton(uiText(textKey), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setCursor(Qt::PointingHandCursor);
    // No button is auto-default, so Return in a line edit presses no button, Close included; only
    // the returnPressed connection acts on it.
    button->setAutoDefault(false);
    return button;
}

QListWidgetItem* makeItem(const Bookmark& bookmark) {
    auto* item = new QListWidgetItem(bookmark.title.isEmpty() ? bookmark.url : bookmark.title);
    item->setData(Qt::UserRole, bookmark.url);
    // The row text may be a title, so the full address is shown as a tooltip.
    item->setToolTip(bookmark.url);
    return item;
}

} // namespace

BookmarksDialog::BookmarksDialog(BookmarksStore& store, QWidget* parent) : QDialog(parent), m_store(store) {
    setObjectName(QStringLiteral("bookmarksDialog"));
    setWindowTitle(uiText("bookmarks"));
    setModal(true);
    fitToScreen(this, 560, 440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);

    auto* title = new QLabel(uiText("bookmarks"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("dialogList"));
    // Lets the view size every row from one of them, which keeps long lists quick.
    m_list->setUniformItemSizes(true);
    // This hint is visible only while the list is empty; refill, addTyped and deleteCurrent each
    // update it.
    m_empty = new QLabel(uiText("bm.empty"), this);
    m_empty->setObjectName(QStringLiteral("dialogHint"));
    layout->addWidget(title);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_empty);

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("bookmarkTitle"));
    m_title->setPlaceholderText(uiText("bm.title"));
    m_url = new QLineEdit(this);
    m_url->setObjectName(QStringLiteral("bookmarkUrl"));
    m_url->setPlaceholderText(QStringLiteral("https://"));
    m_url->setAccessibleName(uiText("a11y.address"));
    QPushButton* add = makeButton("add", this, "bookmarkAdd");
    addRow->addWidget(m_title);
    addRow->addWidget(m_url, 1);
    addRow->addWidget(add);
    layout->addLayout(addRow);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    QPushButton* open = makeButton("open", this, "bookmarkOpen");
    QPushButton* remove = makeButton("delete", this, "dangerBtn");
    QPushButton* exportButton = makeButton("export", this, "bookmarkExport");
    QPushButton* importButton = makeButton("import", this, "bookmarkImport");
    QPushButton* close = makeButton("close", this, "bookmarkClose");
    buttonRow->addWidget(open);
    buttonRow->addWidget(remove);
    buttonRow->addStretch();
    buttonRow->addWidget(exportButton);
    buttonRow->addWidget(importButton);
    buttonRow->addWidget(close);
    layout->addLayout(buttonRow);

    connect(add, &QPushButton::clicked, this, &BookmarksDialog::addTyped);
    // Return in the address field adds the bookmark, just like the add button.
    connect(m_url, &QLineEdit::returnPressed, this, &BookmarksDialog::addTyped);
    connect(open, &QPushButton::clicked, this, &BookmarksDialog::openCurrent);
    // Activating a row opens it through currentItem, the same path as the open button.
    connect(m_list, &QListWidget::itemActivated, this, &BookmarksDialog::openCurrent);
    connect(remove, &QPushButton::clicked, this, &BookmarksDialog::deleteCurrent);
    connect(exportButton, &QPushButton::clicked, this, &BookmarksDialog::exportFile);
    connect(importButton, &QPushButton::clicked, this, &BookmarksDialog::importFile);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    refill();
    m_title->setFocus();
}

void BookmarksDialog::refill() {
    // Rebuilds from a fresh copy of the store's list. Painting is off during the loop, so adding
    // many rows does not repaint after each one.
    m_list->clear();
    const QList<Bookmark> list = m_store.bookmarks();
    m_list->setUpdatesEnabled(false);
    for (const Bookmark& bookmark : list)
        m_list->addItem(makeItem(bookmark));
    m_list->setUpdatesEnabled(true);
    m_empty->setVisible(list.isEmpty());
}

void BookmarksDialog::addTyped() {
    // Tolerant parsing gives a bare host name no scheme, so "example.com" alone is not taken.
    const QUrl url(m_url->text().trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    QString title = m_title->text().trimmed();
    if (title.isEmpty())
        title = url.host(QUrl::FullyDecoded);
    // The parsed URL's string is stored, not the raw typed text.
    const Bookmark bookmark{title, url.toString()};
    if (!m_store.add(bookmark))
        return;
    m_list->addItem(makeItem(bookmark));
    m_empty->hide();
    m_title->clear();
    m_url->clear();
    Q_EMIT changed();
}

void BookmarksDialog::openCurrent() {
    const QListWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    // The request goes out before accept closes the dialog.
    Q_EMIT openRequested(QUrl(item->data(Qt::UserRole).toString()));
    accept();
}

void BookmarksDialog::deleteCurrent() {
    QListWidgetItem* item = m_list->currentItem();
    // The row is removed only after the store has removed the address.
    if (!item || !m_store.remove(item->data(Qt::UserRole).toString()))
        return;
    // Deleting the item also takes it out of the QListWidget.
    delete item;
    m_empty->setVisible(m_list->count() == 0);
    Q_EMIT changed();
}

void BookmarksDialog::exportFile() {
    const QString target = QFileDialog::getSaveFileName(this, uiText("bm.export.title"),
                                                        QDir::homePath() + QStringLiteral("/bookmarks.json"),
                                                        QStringLiteral("JSON (*.json)"));
    // An empty name means the save dialog was cancelled.
    if (target.isEmpty())
        return;
    if (writePrivateFile(target, BookmarksStore::toJson(m_store.bookmarks(), true)))
        QMessageBox::information(this, uiText("bookmarks"), uiText("bm.export.ok"));
    else
        QMessageBox::warning(this, uiText("bookmarks"), uiText("bm.export.fail"));
}

void BookmarksDialog::importFile() {
    const QString source =
        QFileDialog::getOpenFileName(this, uiText("bm.import.title"), QString(), QStringLiteral("JSON (*.json);;*"));
    if (source.isEmpty())
        return;
    // Size first: a huge file is refused before it is read into memory.
    bool opened = false;
    const QByteArray bytes =
        QFileInfo(source).size() <= kMaxBookmarksFileSize ? readFileBytes(source, &opened) : QByteArray();
    const BookmarksImport offer = opened ? readBookmarksImport(bytes) : BookmarksImport{{}, "bm.import.bad"};
    if (offer.refusal) {
        const QString text = uiText(offer.refusal);
        QMessageBox::warning(this, uiText("bookmarks"),
                             text.contains(QLatin1String("%1")) ? text.arg(kMaxImportedBookmarks) : text);
        return;
    }
    int added = 0;
    // added is the count that addAll reports, and the closing message shows that count rather than
    // the size of the offer.
    if (!m_store.addAll(offer.bookmarks, &added)) {
        QMessageBox::warning(this, uiText("bookmarks"), uiText("bm.import.fail"));
        return;
    }
    // An import can add many entries at once, so the whole list is rebuilt instead of adding rows
    // one by one.
    refill();
    Q_EMIT changed();
    QMessageBox::information(this, uiText("bookmarks"), uiText("bm.import.ok").arg(added));
}
