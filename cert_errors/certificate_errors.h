#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWebEngineCertificateError>

class QWebEnginePage;
class QWebEngineView;

/// Certificate errors of a window's pages. A page whose own certificate fails is never shown: the tab shows the
/// browser's page "qrc:/cert-error.html" instead, which names the site and the reason. Where the window allows it
/// and the engine calls the error overridable, that page offers to open the site anyway; only that explicit choice
/// makes an exception, for that site and that certificate, kept in memory until the window closes. Windows that
/// allow no exception (Onionize windows) never offer one. A failing frame or resource inside a page is refused
/// without a page of its own.
class CertificateErrors : public QObject {
    Q_OBJECT
public:
    enum class Bypass { Allowed, NeverInOnionize };

    /// `homeUrl` is where "Go back" leads when the tab has nothing to go back to.
    CertificateErrors(Bypass bypass, const QUrl& homeUrl, QObject* parent);

    /// Wires a new tab's page.
    void attach(QWebEngineView* view);

    /// The explanation page for a failed URL: the site, the reason, whether "open anyway" is offered, and the
    /// number under which this window remembers the failed load.
    static QUrl errorPageUrl(const QUrl& failed, QWebEngineCertificateError::Type type, const QString& bypass,
                             quint64 id);
    /// The reason shown for an error type: "date", "name", "authority", "revoked", "weak", "pinned" or "other".
    static QString reasonOf(QWebEngineCertificateError::Type type);

private:
    struct Failed {
        QPointer<QWebEnginePage> page;
        QUrl url;
        QString exceptionKey;
        bool mayProceed = false;
    };

    void onError(QWebEnginePage* page, QWebEngineCertificateError error);
    void onUrlChanged(QWebEnginePage* page, const QUrl& url);
    static QString exceptionKey(const QWebEngineCertificateError& error);

    Bypass m_bypass;
    QUrl m_homeUrl;
    QHash<quint64, Failed> m_failed;
    QSet<QString> m_exceptions;
    quint64 m_nextId = 0;
};
