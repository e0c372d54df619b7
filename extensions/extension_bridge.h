#pragma once

// The engine end of extensions: serves each extension's files to its own pages only, and answers the chrome.*
// calls of its pages and content scripts (storage, messages, the basic tabs functions).

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWebEngineUrlSchemeHandler>

#include <functional>

class QWebEnginePage;
class QWebEngineUrlRequestJob;
struct HostedExtension;

class ExtensionBridge : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    /// `find` gives the enabled extension of an id, or null.
    explicit ExtensionBridge(std::function<HostedExtension*(const QString&)> find, QObject* parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob* job) override;
    void attachPopup(QWebEnginePage* popup, QWebEnginePage* tab);
    /// Ends every call still waiting for an answer from the extension (it was switched off or removed).
    void forget(const QString& id);

Q_SIGNALS:
    void openUrlRequested(const QUrl& url);

private:
    struct Pending {
        QPointer<QWebEngineUrlRequestJob> job;
        QString extensionId;
        QPointer<QWebEnginePage> from; // the page whose listeners owe the answer
    };

    void serveFile(QWebEngineUrlRequestJob* job, const HostedExtension& extension);
    void answerCall(QWebEngineUrlRequestJob* job, HostedExtension& extension, bool fromContentScript);
    void storageCall(QWebEngineUrlRequestJob* job, HostedExtension& extension, const QString& method,
                     const QJsonValue& argument, bool fromContentScript);
    void tabsCall(QWebEngineUrlRequestJob* job, const HostedExtension& extension, const QString& method,
                  const QJsonArray& arguments);
    void deliverMessage(QWebEngineUrlRequestJob* job, const HostedExtension& extension, QWebEnginePage* page,
                        quint32 world, const QJsonValue& message, const QJsonObject& sender);
    void onDelivered(int reply, const QVariant& result);
    void finish(int reply, const QJsonObject& answer);
    void failPendingFrom(QWebEnginePage* page);
    QWebEnginePage* popupOf(const QString& id) const;
    QJsonObject tabInfo() const;
    int tabId() const;

    std::function<HostedExtension*(const QString&)> m_find;
    QHash<int, Pending> m_pending;
    int m_nextReply = 1;
    QPointer<QWebEnginePage> m_popup;
    QPointer<QWebEnginePage> m_tab;
    QList<QMetaObject::Connection> m_pageConnections;
};
