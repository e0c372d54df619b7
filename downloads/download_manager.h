#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

struct Settings;
class DownloadRow;
class QListWidget;
class QListWidgetItem;
class QWebEngineDownloadRequest;
class QWidget;

/// Downloads of one window: every request of its profiles is saved without a dialog into the settings' download
/// folder under a safe name that no existing file has, and listed in the download bar at the bottom of the window
/// with its progress and actions. A download that is cancelled or fails leaves no partial file behind.
class DownloadManager : public QObject {
    Q_OBJECT
public:
    /// `settings` is read at every download, so a folder chosen later applies at once; it must outlive this object.
    DownloadManager(const Settings& settings, QWidget* window);
    ~DownloadManager() override;

    /// The bar (object name "downloadBar") that the window puts at the bottom of its layout; starts hidden.
    QWidget* bar() const { return m_bar; }
    /// The folder downloads and printed pages go to, created when missing.
    QString folder() const;

    void handleRequest(QWebEngineDownloadRequest* request);
    /// Lists a file the window wrote itself (a printed page) as done, or as failed.
    void addSavedFile(const QString& path, bool ok);
    void retranslate();
    /// Cancels every download still running and removes its partial file; the window calls this before its
    /// profiles go.
    void cancelAll();

private:
    struct Entry {
        QPointer<QWebEngineDownloadRequest> request;
        DownloadRow* row = nullptr;
        QString path;
        bool finished = false;
    };

    Entry* addEntry(const QString& path, const QString& name);
    void finish(Entry* entry);
    void discardPartialFile(Entry* entry);
    void openBar();

    const Settings& m_settings;
    QWidget* m_bar = nullptr;
    QListWidget* m_list = nullptr;
    QList<Entry*> m_entries;
};
