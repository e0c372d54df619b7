/*
 * Holds pages' permission requests until the user answers and shows them one at a time for the
 * current tab. onRequested answers at once from m_answers, or denies, or queues the request in
 * m_pending; refresh shows the bar for the current page's first request; answer records the choice
 * in m_answers and applies it to every queued request with the same key. Pages are held by
 * QPointer, and refresh drops requests whose page is gone. Tab changes, page destruction,
 * cancellations, answers and retranslation all end in refresh.
 */
#include "permissions/permission_prompts.h"

#include "i18n/ui_text.h"
#include "permissions/desktop_notifications.h"
#include "theme/theme.h"
#include "window/bar_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWebEngineView>

namespace {

// The host alone, or host:port when the URL names a port ("example.org:8080"); a URL without a
// host is shown whole.
QString siteName(const QUrl& origin) {
    if (origin.host().isEmpty())
        return origin.toDisplayString();
    return origin.port() < 0 ? origin.host() : QStringLiteral("%1:%2").arg(origin.host()).arg(origin.port());
}

} // namespace

PermissionPrompts::PermissionPrompts(bool askUser, QWebEngineProfile* profile, QTabWidget* tabs, QWidget* window)
    : QObject(window), m_askUser(askUser), m_tabs(tabs) {
    m_bar = new QWidget(window);
    m_bar->setObjectName(QStringLiteral("permissionBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(14, 8, 12, 8);
    row->setSpacing(8);
    m_text = new QLabel(m_bar);
    m_text->setObjectName(QStringLiteral("permissionText"));
    // Plain text, so a site name is never read as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    QPushButton* allow = makeBarButton(m_bar, "permAllow");
    QPushButton* deny = makeBarButton(m_bar, "permDeny");
    row->addWidget(m_text, 1);
    // Block comes before Allow in the row.
    row->addWidget(deny);
    row->addWidget(allow);
    setThemedStyleSheet(m_bar, QStringLiteral("QWidget#permissionBar { background: #1a1510; border-bottom: 1px solid "
                                              "#2a2010; }QLabel#permissionText { color: #e8d8b0; font-size: 13px; }"
                                              "QPushButton { padding: 6px 14px; }"));
    m_bar->hide();
    // Sets the button texts and, through refresh, keeps the bar hidden while nothing waits.
    retranslate();

    connect(allow, &QPushButton::clicked, this, [this] { answer(true); });
    connect(deny, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_tabs, &QTabWidget::currentChanged, this, &PermissionPrompts::refresh);
    // Notifications go to the desktop only in a window that asks; elsewhere every request is
    // denied.
    if (m_askUser && profile)
        presentNotificationsOnDesktop(profile);
}

// Any feature not listed returns null, and onRequested denies it without a prompt.
const char* PermissionPrompts::promptKey(QWebEnginePage::Feature feature) {
    switch (feature) {
    case QWebEnginePage::Notifications:
        return "perm.notifications";
    case QWebEnginePage::Geolocation:
        return "perm.location";
    case QWebEnginePage::MediaAudioCapture:
        return "perm.mic";
    case QWebEnginePage::MediaVideoCapture:
        return "perm.camera";
    case QWebEnginePage::MediaAudioVideoCapture:
        return "perm.camera.mic";
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
        return "perm.screen";
    case QWebEnginePage::MouseLock:
        return "perm.pointer";
    }
    return nullptr;
}

QString PermissionPrompts::answerKey(const QUrl& origin, QWebEnginePage::Feature feature) {
    return origin.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) +
           QLatin1Char('|') + QString::number(int(feature));
}

void PermissionPrompts::attach(QWebEngineView* view) {
    QWebEnginePage* page = view->page();
    connect(page, &QWebEnginePage::featurePermissionRequested, this,
            [this, page](const QUrl& origin, QWebEnginePage::Feature feature) { onRequested(page, origin, feature); });
    connect(page, &QWebEnginePage::featurePermissionRequestCanceled, this,
            [this, page](const QUrl& origin, QWebEnginePage::Feature feature) { onCanceled(page, origin, feature); });
    // Queued, so refresh runs once the page is gone and its QPointer is null, and its requests are
    // dropped.
    connect(page, &QObject::destroyed, this, &PermissionPrompts::refresh, Qt::QueuedConnection);
}

void PermissionPrompts::onRequested(QWebEnginePage* page, const QUrl& origin, QWebEnginePage::Feature feature) {
    const QString key = answerKey(origin, feature);
    // Answered without the bar when the window does not ask, the feature has no prompt or the key
    // has an answer. Only a stored Allow in an asking window grants; a stored Block or a window
    // that does not ask denies.
    if (!m_askUser || !promptKey(feature) || m_answers.contains(key)) {
        const bool allow = m_askUser && m_answers.value(key, false);
        // Answered on the next turn of the event loop, outside the engine's callback.
        QPointer<QWebEnginePage> target(page);
        // A page closed before the timer fires gets no answer.
        QTimer::singleShot(0, this, [target, origin, feature, allow] {
            if (target)
                target->setFeaturePermission(origin, feature,
                                             allow ? QWebEnginePage::PermissionGrantedByUser
                                                   : QWebEnginePage::PermissionDeniedByUser);
        });
        return;
    }
    // Repeated requests are queued separately; one answer settles them all.
    m_pending.append({page, origin, feature});
    refresh();
}

void PermissionPrompts::onCanceled(QWebEnginePage* page, const QUrl& origin, QWebEnginePage::Feature feature) {
    // Only the exact page, origin and feature are dropped; the bar moves to the next request or
    // hides.
    m_pending.removeIf([&](const Request& r) { return r.page == page && r.origin == origin && r.feature == feature; });
    refresh();
}

const PermissionPrompts::Request* PermissionPrompts::shownRequest() const {
    // Requests from background tabs wait until their tab becomes current.
    auto* view = qobject_cast<QWebEngineView*>(m_tabs->currentWidget());
    if (!view)
        return nullptr;
    for (const Request& request : m_pending) {
        // The earliest request of this page, so its prompts come in the order they arrived.
        if (request.page && request.page == view->page())
            return &request;
    }
    return nullptr;
}

void PermissionPrompts::answer(bool allow) {
    // A click while nothing is shown does nothing.
    const Request* shown = shownRequest();
    if (!shown)
        return;
    const QString key = answerKey(shown->origin, shown->feature);
    m_answers.insert(key, allow);
    // Every page that waits for the same origin and feature gets the same answer.
    const QList<Request> pending = m_pending;
    m_pending.clear();
    for (const Request& request : pending) {
        if (!request.page)
            continue;
        if (answerKey(request.origin, request.feature) != key) {
            m_pending.append(request);
            continue;
        }
        request.page->setFeaturePermission(request.origin, request.feature,
                                           allow ? QWebEnginePage::PermissionGrantedByUser
                                                 : QWebEnginePage::PermissionDeniedByUser);
    }
    refresh();
}

void PermissionPrompts::refresh() {
    // Dead pages go first, so the bar never asks for a page that is gone.
    m_pending.removeIf([](const Request& r) { return r.page.isNull(); });
    const Request* shown = shownRequest();
    if (!shown) {
        m_bar->hide();
        return;
    }
    // The feature's prompt text with the site name in its placeholder.
    m_text->setText(uiText(promptKey(shown->feature)).arg(siteName(shown->origin)));
    m_text->setToolTip(uiText("perm.note"));
    m_bar->show();
}

void PermissionPrompts::retranslate() {
    // The buttons are not kept in members; they are found by object name among the bar's children.
    m_bar->findChild<QPushButton*>(QStringLiteral("permAllow"))->setText(uiText("perm.allow"));
    m_bar->findChild<QPushButton*>(QStringLiteral("permDeny"))->setText(uiText("perm.deny"));
    // The shown prompt is written again in the new language.
    refresh();
}
