/*
 * Builds one download line and keeps its labels, progress bar and buttons in step with a small
 * state machine. setProgress and setState change the state, and refresh rewrites the status text
 * and button visibility from it. Each refresh emits textChanged with the combined text.
 * retranslate runs the same refresh, so a language change updates the status without new data.
 */
#include "downloads/download_row.h"

#include "downloads/file_manager.h"
#include "i18n/ui_text.h"
#include "window/bar_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

QString downloadProgressText(qint64 received, qint64 total) {
    // Example: 1536000 bytes of an unknown size give "1500 KB"; 512 of 2048 give "25%".
    if (total <= 0)
        return QStringLiteral("%1 KB").arg(received / 1024);
    return QStringLiteral("%1%").arg(received * 100 / total);
}

namespace {

QPushButton* makeRowButton(QWidget* parent, const char* objectName) {
    QPushButton* button = makeBarButton(parent, objectName);
    // Tab reaches the buttons, but a click does not move focus to them.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

DownloadRow::DownloadRow(const QString& fileName, const QString& filePath, QWidget* parent)
    : QWidget(parent), m_fileName(fileName), m_filePath(filePath) {
    setObjectName(QStringLiteral("dlRow"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 6, 6);
    row->setSpacing(8);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    m_name = new QLabel(fileName, this);
    m_name->setObjectName(QStringLiteral("dlName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setMinimumWidth(80);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("dlStatus"));
    line->addWidget(m_name, 1);
    line->addWidget(m_status);
    column->addLayout(line);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("dlProgress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_progress->setRange(0, 0); // busy until the first byte count arrives
    column->addWidget(m_progress);
    row->addLayout(column, 1);

    m_open = makeRowButton(this, "dlFileOpen");
    m_show = makeRowButton(this, "dlFileShow");
    m_cancel = makeRowButton(this, "dlCancel");
    row->addWidget(m_open);
    row->addWidget(m_show);
    row->addWidget(m_cancel);

    connect(m_open, &QPushButton::clicked, this, [this] { openFile(m_filePath); });
    connect(m_show, &QPushButton::clicked, this, [this] { showFileInFolder(m_filePath); });
    connect(m_cancel, &QPushButton::clicked, this, &DownloadRow::cancelRequested);
    retranslate();
}

void DownloadRow::setProgress(qint64 received, qint64 total) {
    // Progress that arrives after Done, Cancelled or Failed is ignored, so it cannot turn a
    // finished row back to Running.
    if (m_state != State::Starting && m_state != State::Running)
        return;
    m_state = State::Running;
    m_received = received;
    m_total = total;
    refresh();
}

void DownloadRow::setState(State state) {
    m_state = state;
    refresh();
}

QString DownloadRow::text() const {
    return m_fileName + QStringLiteral(" · ") + m_status->text();
}

void DownloadRow::retranslate() {
    m_open->setText(uiText("dl.open"));
    m_show->setText(uiText("dl.show"));
    m_cancel->setText(uiText("dl.cancel"));
    refresh();
}

void DownloadRow::refresh() {
    switch (m_state) {
    case State::Starting:
        m_status->setText(uiText("dl.starting"));
        break;
    case State::Running:
        m_status->setText(downloadProgressText(m_received, m_total));
        // While the total is unknown the bar keeps its busy range of 0 to 0.
        if (m_total > 0) {
            m_progress->setRange(0, 100);
            // Example: 750 of 3000 bytes set the bar to 25.
            m_progress->setValue(int(m_received * 100 / m_total));
        }
        break;
    case State::Done:
        m_status->setText(uiText("dl.done"));
        break;
    case State::Cancelled:
        m_status->setText(uiText("dl.cancelled"));
        break;
    case State::Failed:
        m_status->setText(uiText("dl.failed"));
        break;
    }
    // Cancel and the progress bar show only while running; open and show only once Done, so
    // Cancelled and Failed rows offer no action.
    const bool running = m_state == State::Starting || m_state == State::Running;
    m_progress->setVisible(running);
    m_cancel->setVisible(running);
    m_open->setVisible(m_state == State::Done);
    m_show->setVisible(m_state == State::Done);
    // Sent on every refresh, so the list item's text follows each state and language change.
    Q_EMIT textChanged(text());
}
