#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

/// The status text of a running download: received kilobytes while the size is unknown ("%1 KB"), else the share
/// received in whole percent ("%1%"). Both forms are the same in every language.
QString downloadProgressText(qint64 received, qint64 total);

/// One line of the download bar: the file name, its status, a progress bar and the actions that fit the state
/// (cancel while it runs; open and show in folder once it is done).
class DownloadRow : public QWidget {
    Q_OBJECT
public:
    enum class State { Starting, Running, Done, Cancelled, Failed };

    DownloadRow(const QString& fileName, const QString& filePath, QWidget* parent);

    void setProgress(qint64 received, qint64 total);
    void setState(State state);
    State state() const { return m_state; }
    QString fileName() const { return m_fileName; }
    /// The file name, " · " and the status, as the list item shows it.
    QString text() const;
    void retranslate();

Q_SIGNALS:
    void cancelRequested();
    void textChanged(const QString& text);

private:
    void refresh();

    QString m_fileName;
    QString m_filePath;
    State m_state = State::Starting;
    qint64 m_received = 0;
    qint64 m_total = 0;
    QLabel* m_name = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_show = nullptr;
    QPushButton* m_cancel = nullptr;
};
