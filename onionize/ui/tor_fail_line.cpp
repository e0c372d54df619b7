/*
 * Shows a warning line in an Onionize window while its Tor watch holds no Tor, with a restart
 * button and a close button whose click is passed on as closeRequested(). The line's visibility
 * follows the watch's holdingChanged signal, and the restart button appears only once a session is
 * set. A restart starts the session's Tor again and hands its process id to the watch. If either
 * step fails, a warning names the cause.
 */
#include "onionize/ui/tor_fail_line.h"

#include "i18n/ui_text.h"
#include "onionize/tor_session.h"
#include "onionize/tor_watch.h"
#include "onionize/ui/refusal_text.h"
#include "theme/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

TorFailLine::TorFailLine(TorWatch* watch, QWidget* parent) : QWidget(parent), m_watch(watch) {
    setObjectName(QStringLiteral("torFailLine"));
    setAttribute(Qt::WA_StyledBackground);
    // The shell's danger colours, which every theme knows.
    setThemedStyleSheet(this, QStringLiteral("QWidget#torFailLine { background:#2a1714; border-bottom:1px solid "
                                             "#44231e; }QLabel { color:#f2b8ab; font-size:12px; font-weight:600; "
                                             "background:transparent; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 6, 14, 6);
    row->setSpacing(8);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_restart = new QPushButton(this);
    m_restart->setObjectName(QStringLiteral("torRestartBtn"));
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("dangerBtn"));
    for (QPushButton* button : {m_restart, m_close}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
    }
    row->addWidget(m_text, 1);
    row->addWidget(m_restart);
    row->addWidget(m_close);
    retranslate();

    // The initial state is read from the watch directly, because holdingChanged only reports later
    // changes.
    setVisible(!m_watch->holding());
    m_restart->setVisible(false);
    connect(m_watch, &TorWatch::holdingChanged, this, [this](bool holding) { setVisible(!holding); });
    connect(m_restart, &QPushButton::clicked, this, &TorFailLine::restartTor);
    connect(m_close, &QPushButton::clicked, this, &TorFailLine::closeRequested);
}

void TorFailLine::setSession(TorSession* session) {
    m_session = session;
    m_restart->setVisible(session != nullptr);
}

void TorFailLine::retranslate() {
    m_text->setText(uiText("torfail.text"));
    m_restart->setText(uiText("torfail.restart"));
    m_close->setText(uiText("torfail.close"));
}

void TorFailLine::restartTor() {
    if (!m_session)
        return;
    QString refusal;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool started = m_session->start(refusal);
    // The watch is asked only when the start succeeded. A successful hold then hides this line
    // through holdingChanged.
    const bool held = started && m_watch->watch(m_session->torPid());
    QApplication::restoreOverrideCursor();
    if (held)
        return;
    // A Tor that started but cannot be held is no better than one that did not start.
    const TorRefusal cause = started ? TorRefusal::StartFailed : m_session->refusalKind();
    QMessageBox box(QMessageBox::Warning, uiText("integrity.title"), uiText(refusalTextKey(cause)), QMessageBox::Ok,
                    window());
    // The details come from the watch when Tor started but was not held, and otherwise from the
    // refusal text that start() filled in.
    box.setInformativeText(started ? m_watch->reason() : refusal);
    box.exec();
}
