#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

class QLabel;
class QTabWidget;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

/// Answers what pages ask to use: camera, microphone, location, notifications, screen capture and pointer lock.
/// In a window that asks the user, a small bar above the current page names the site and the feature and offers
/// Allow and Block; the answer holds for that origin and feature until the window closes and is never written
/// anywhere. A window that does not ask (private and Onionize windows) denies every request at once. Features
/// without a prompt text are denied too.
class PermissionPrompts : public QObject {
    Q_OBJECT
public:
    /// In a window that asks the user, notifications that pages of `profile` are allowed to send show on the
    /// desktop.
    PermissionPrompts(bool askUser, QWebEngineProfile* profile, QTabWidget* tabs, QWidget* window);

    /// The prompt bar (object name "permissionBar"), hidden while the current page has nothing to ask.
    QWidget* bar() const { return m_bar; }
    /// Wires a new tab's page.
    void attach(QWebEngineView* view);
    void retranslate();

    /// The text key of a feature's prompt, or null for a feature that is always denied.
    static const char* promptKey(QWebEnginePage::Feature feature);

private:
    struct Request {
        QPointer<QWebEnginePage> page;
        QUrl origin;
        QWebEnginePage::Feature feature;
    };

    void onRequested(QWebEnginePage* page, const QUrl& origin, QWebEnginePage::Feature feature);
    void onCanceled(QWebEnginePage* page, const QUrl& origin, QWebEnginePage::Feature feature);
    void answer(bool allow);
    void refresh();
    const Request* shownRequest() const;
    static QString answerKey(const QUrl& origin, QWebEnginePage::Feature feature);

    bool m_askUser;
    QTabWidget* m_tabs;
    QWidget* m_bar = nullptr;
    QLabel* m_text = nullptr;
    QList<Request> m_pending;
    QHash<QString, bool> m_answers;
};
