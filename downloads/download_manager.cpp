/*
 * Builds a window's downloads bar and tracks each download as an Entry holding the target path, a
 * DownloadRow shown in a list item, the request while it runs, and a finished flag. handleRequest
 * reserves a file in the downloads folder before accepting a request, then keeps the row current
 * from the request's signals. A download ends through finish, the request's destruction or
 * cancelAll; the finished flag lets only the first of these act, so a partial file is removed at
 * most once and a completed file is kept. The shown code deletes entries only in the destructor.
 */
#include "downloads/download_manager.h"

#include "downloads/download_names.h"
#include "downloads/download_row.h"
#include "downloads/file_manager.h"
#include "i18n/ui_text.h"
#include "storage/settings.h"
#include "theme/theme.h"
#include "window/bar_widgets.h"
#include "window/window_motion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>

DownloadManager::DownloadManager(const Settings& settings, QWidget* window) : QObject(window), m_settings(settings) {
    m_bar = new QWidget(window);
    m_bar->setObjectName(QStringLiteral("downloadBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(m_bar);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    auto* title = new QLabel(m_bar);
    title->setObjectName(QStringLiteral("dlTitle"));
    QPushButton* open = makeBarButton(m_bar, "dlOpen");
    QPushButton* hide = makeBarButton(m_bar, "dlHide");
    row->addWidget(title);
    row->addStretch();
    row->addWidget(open);
    row->addWidget(hide);
    column->addLayout(row);
    m_list = new QListWidget(m_bar);
    m_list->setObjectName(QStringLiteral("downloadList"));
    m_list->setMaximumHeight(110);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(m_list);
    // The rules are keyed to object names; a widget whose name changes loses its style.
    setThemedStyleSheet(
        m_bar, QStringLiteral("QWidget#dlRow { background: #151515; border-radius: 8px; }"
                              "QWidget#dlRow QLabel#dlName { color: #e4e4e4; font-size: 13px; font-weight: 400; }"
                              "QWidget#dlRow QLabel#dlStatus { color: #8a8a8a; font-size: 12px; font-weight: 400; }"
                              "QWidget#dlRow QPushButton { padding: 4px 10px; font-size: 12px; border-radius: 8px; }"
                              "QProgressBar#dlProgress { background: #222222; border: 0; border-radius: 2px; }"
                              "QProgressBar#dlProgress::chunk { background: #e6c07b; border-radius: 2px; }"
                              "QListWidget#downloadList::item { padding: 0; }"));
    // Hidden until the first entry; openBar slides it in.
    m_bar->hide();
    // Runs after the title and buttons exist, since it finds them by object name.
    retranslate();

    // The folder is recomputed on each click, so a changed download setting takes effect without
    // rebuilding the bar.
    connect(open, &QPushButton::clicked, this, [this] { openFolder(folder()); });
    connect(hide, &QPushButton::clicked, this, [this] { slideClose(m_bar, kBarSlideMs); });
}

DownloadManager::~DownloadManager() {
    // Cancelling first stops running requests and removes their partial files before the entries
    // are deleted.
    cancelAll();
    qDeleteAll(m_entries);
}

QString DownloadManager::folder() const {
    QString dir = m_settings.downloadDir;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Created on each call, so a folder removed since the last download is made again.
    QDir().mkpath(dir);
    return dir;
}

void DownloadManager::handleRequest(QWebEngineDownloadRequest* request) {
    const QString dir = folder();
    const QString name = safeFileName(request->downloadFileName());
    // The file is reserved before the request is accepted; an empty result cancels the request and
    // shows a Failed row under the unreserved name.
    const QString path = reserveUniqueFile(dir, name);
    Entry* entry = addEntry(path, path.isEmpty() ? name : QFileInfo(path).fileName());
    openBar();
    if (path.isEmpty()) {
        request->cancel();
        entry->finished = true;
        entry->row->setState(DownloadRow::State::Failed);
        return;
    }
    entry->request = request;
    request->setDownloadDirectory(dir);
    // Directory and file name come from the reserved path, so the engine writes into the reserved
    // file.
    request->setDownloadFileName(QFileInfo(path).fileName());

    // Captures the raw Entry pointer, which stays valid because entries outlive their requests
    // until the destructor.
    auto progress = [entry] {
        if (entry->request)
            entry->row->setProgress(entry->request->receivedBytes(), entry->request->totalBytes());
    };
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, progress);
    connect(request, &QWebEngineDownloadRequest::totalBytesChanged, this, progress);
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, entry] { finish(entry); });
    connect(entry->row, &DownloadRow::cancelRequested, this, [entry] {
        if (entry->request && !entry->finished)
            entry->request->cancel();
    });
    // A profile that goes away takes its downloads with it, finished or not.
    connect(request, &QObject::destroyed, this, [this, entry] {
        if (!entry->finished) {
            entry->finished = true;
            entry->row->setState(DownloadRow::State::Cancelled);
            discardPartialFile(entry);
        }
    });
    // Accepted only after every connection exists, so no progress or finish signal is missed.
    request->accept();
}

void DownloadManager::addSavedFile(const QString& path, bool ok) {
    Entry* entry = addEntry(path, QFileInfo(path).fileName());
    entry->finished = true;
    entry->row->setState(ok ? DownloadRow::State::Done : DownloadRow::State::Failed);
    openBar();
}

DownloadManager::Entry* DownloadManager::addEntry(const QString& path, const QString& name) {
    auto* entry = new Entry;
    entry->path = path;
    auto* item = new QListWidgetItem(m_list);
    entry->row = new DownloadRow(name, path, m_list);
    item->setFlags(Qt::ItemIsEnabled);
    item->setText(entry->row->text());
    item->setSizeHint(entry->row->sizeHint());
    // The item text follows the row's text through textChanged.
    connect(entry->row, &DownloadRow::textChanged, m_list, [item](const QString& text) { item->setText(text); });
    m_list->setItemWidget(item, entry->row);
    m_list->scrollToItem(item);
    m_entries.append(entry);
    return entry;
}

void DownloadManager::finish(Entry* entry) {
    // Returns on a repeated signal, on an entry already ended by a cancel or destruction, and on a
    // request not yet finished.
    if (entry->finished || !entry->request || !entry->request->isFinished())
        return;
    entry->finished = true;
    switch (entry->request->state()) {
    case QWebEngineDownloadRequest::DownloadCompleted:
        // Set once more on completion so the row shows the final byte counts.
        entry->row->setProgress(entry->request->receivedBytes(), entry->request->totalBytes());
        entry->row->setState(DownloadRow::State::Done);
        return;
    case QWebEngineDownloadRequest::DownloadCancelled:
        entry->row->setState(DownloadRow::State::Cancelled);
        break;
    default:
        entry->row->setState(DownloadRow::State::Failed);
        break;
    }
    // A cut-off file looks complete in a file manager; without a way to resume it, it only misleads.
    discardPartialFile(entry);
}

void DownloadManager::discardPartialFile(Entry* entry) {
    // An entry without a reserved path has no file to remove.
    if (!entry->path.isEmpty())
        QFile::remove(entry->path);
}

void DownloadManager::cancelAll() {
    for (Entry* entry : std::as_const(m_entries)) {
        if (entry->finished)
            continue;
        // Marked finished before the cancel, so a finish signal that the cancel raises finds the
        // entry handled and does not act again.
        entry->finished = true;
        if (entry->request)
            entry->request->cancel();
        entry->row->setState(DownloadRow::State::Cancelled);
        discardPartialFile(entry);
    }
}

void DownloadManager::openBar() {
    slideOpen(m_bar, kBarSlideMs);
}

void DownloadManager::retranslate() {
    // Each lookup depends on the object names set in the constructor.
    m_bar->findChild<QLabel*>(QStringLiteral("dlTitle"))->setText(uiText("downloads"));
    m_list->setAccessibleName(uiText("downloads"));
    m_bar->findChild<QPushButton*>(QStringLiteral("dlOpen"))->setText(uiText("open.folder"));
    m_bar->findChild<QPushButton*>(QStringLiteral("dlHide"))->setText(uiText("hide"));
    for (Entry* entry : std::as_const(m_entries))
        entry->row->retranslate();
}
