/*
 * Drives the find-in-page bar for whichever view the supplied function currently returns. Typing,
 * Enter or the arrow buttons run a search, and the match count from the engine's asynchronous
 * reply is shown beside the field. A reply is shown only if it belongs to the newest search and
 * the bar is still open for the same view. Closing slides the bar out and clears the page's
 * highlight with an empty search.
 */
#include "page_tools/find_bar.h"

#include "i18n/ui_text.h"
#include "window/bar_widgets.h"
#include "window/window_motion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWebEngineFindTextResult>
#include <QWebEngineView>

FindBar::FindBar(std::function<QWebEngineView*()> currentView, QWidget* parent)
    : QWidget(parent), m_currentView(std::move(currentView)) {
    setObjectName(QStringLiteral("findBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("findLabel"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("findEdit"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("findCount"));
    QPushButton* prev = makeBarButton(this, "findPrevBtn");
    QPushButton* next = makeBarButton(this, "findNextBtn");
    auto* closeButton = new QPushButton(QStringLiteral("✕"), this);
    closeButton->setObjectName(QStringLiteral("findCloseBtn"));
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setFixedWidth(36);
    row->addWidget(label);
    row->addWidget(m_edit);
    row->addWidget(m_count);
    row->addWidget(prev);
    row->addWidget(next);
    row->addWidget(closeButton);
    // The bar starts hidden; open() slides it in.
    hide();
    retranslate();

    connect(m_edit, &QLineEdit::returnPressed, this, [this] { find(false); });
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        // Typing while the bar slides closed would bring back the highlight that closing removes.
        if (isOpen())
            find(false);
    });
    connect(prev, &QPushButton::clicked, this, [this] { find(true); });
    connect(next, &QPushButton::clicked, this, [this] { find(false); });
    connect(closeButton, &QPushButton::clicked, this, &FindBar::close);
}

void FindBar::open() {
    // With no current view there is nothing to search, so the bar stays shut.
    if (!m_currentView())
        return;
    slideOpen(this, kBarSlideMs);
    m_edit->setFocus();
    m_edit->selectAll();
    find(false);
}

bool FindBar::isOpen() const {
    // A bar that is still visible but marked "motionHiding" counts as closed, so input and late
    // results during the slide-out are ignored.
    return isVisible() && !property("motionHiding").toBool();
}

void FindBar::close() {
    if (!isOpen())
        return;
    slideClose(this, kBarSlideMs);
    m_count->clear();
    if (QWebEngineView* view = m_currentView())
        view->findText(QString());
}

void FindBar::find(bool backward) {
    QWebEngineView* view = m_currentView();
    if (!view)
        return;
    // An empty query clears the count at once. The search still runs, which clears the page's
    // highlight.
    if (m_edit->text().isEmpty())
        m_count->clear();
    // A search that a newer one overtakes reports no matches; only the newest one's result counts.
    const quint64 serial = ++m_serial;
    QPointer<FindBar> self(this);
    QPointer<QWebEngineView> searched(view);
    view->findText(m_edit->text(), backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                   [self, searched, serial](const QWebEngineFindTextResult& result) {
                       // For example, typing "a" then "ab" sends serials 1 and 2. The reply for
                       // serial 1 arrives when m_serial is already 2 and is dropped. The QPointers
                       // also drop replies for a bar or view that has been destroyed.
                       if (self && searched && serial == self->m_serial)
                           self->showResult(searched, result);
                   });
}

void FindBar::showResult(QWebEngineView* view, const QWebEngineFindTextResult& result) {
    // A reply for a view that is no longer current, or one arriving after the bar closed, would
    // show a wrong count.
    if (view != m_currentView() || !isOpen())
        return;
    if (m_edit->text().isEmpty())
        m_count->clear();
    else if (result.numberOfMatches() == 0)
        m_count->setText(uiText("find.none"));
    else
        m_count->setText(uiText("find.count").arg(result.activeMatch()).arg(result.numberOfMatches()));
}

void FindBar::currentViewChanged() {
    // Switching tabs drops the old count and, if the bar is open, repeats a non-empty search in
    // the new view.
    m_count->clear();
    if (isOpen() && !m_edit->text().isEmpty())
        find(false);
}

void FindBar::retranslate() {
    // The label and buttons are found by the object names set in the constructor, so those names
    // must stay in step.
    findChild<QLabel*>(QStringLiteral("findLabel"))->setText(uiText("find"));
    m_edit->setPlaceholderText(uiText("find.placeholder"));
    findChild<QPushButton*>(QStringLiteral("findPrevBtn"))->setText(uiText("find.prev"));
    findChild<QPushButton*>(QStringLiteral("findNextBtn"))->setText(uiText("find.next"));
    findChild<QPushButton*>(QStringLiteral("findCloseBtn"))->setToolTip(uiText("close"));
    m_count->clear();
}
