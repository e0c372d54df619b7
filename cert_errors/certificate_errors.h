#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEngineView>

class QWebEnginePage;

/// Certificate errors of a window's pages. A page whose own certificate fails is never shown: the tab shows the
/// browser's page "qrc:/cert-error.html" instead, which names the site and the reason. Where the window allows it
/// and the engine calls the error overridable, that page offers to open the site anyway; only that explicit choice
/// makes an exception, for that site and that certificate, kept in memory until the window closes. Windows that
/// allow no exception (Onionize windows) never offer one. A failing frame or resource inside a page is refused
/// without a page of its own. The page's two links reach the window as the commands "ruvo://cert-back" and
/// "ruvo://cert-proceed", which the tab lets through only as that page's own, clicked by the user.
class CertificateErrors : public QObject {
    Q_OBJECT
public:
    enum class Bypass { Allowed, NeverInOnionize };

    /// `homeUrl` is where "Go back" leads when the tab has nothing to go back to.
    CertificateErrors(Bypass bypass, const QUrl& homeUrl, QObject* parent);

    /// Wires the page a tab's view shows; again whenever the view gets a new page.
    void attach(QWebEngineView* view);
    /// "Open the site anyway" on the explanation the view shows: the failed site opens in that view, and the
    /// exception holds from now on, when the window allows it. Each explanation opens its site once.
    void proceed(QWebEngineView* view, const QUrl& explanation);
    /// "Go back" on an explanation: the page before it, or the home page when there is none.
    void leave(QWebEngineView* view);

    /// The explanation page for a failed URL: the site, the reason, whether "open anyway" is offered, and the
    /// number under which this window remembers the failed load.
    static QUrl errorPageUrl(const QUrl& failed, QWebEngineCertificateError::Type type, const QString& bypass,
                             quint64 id);
    /// The reason shown for an error type: "date", "name", "authority", "revoked", "weak", "pinned" or "other".
    static QString reasonOf(QWebEngineCertificateError::Type type);

private:
    struct Failed {
        QPointer<QWebEngineView> view; // not the page: the tab may show the explanation in a fresh one
        QUrl url;
        QString exceptionKey;
        bool mayProceed = false;
    };

    void onError(QWebEngineView* view, QWebEnginePage* page, QWebEngineCertificateError error);
    static QString exceptionKey(const QWebEngineCertificateError& error);

    Bypass m_bypass;
    QUrl m_homeUrl;
    QHash<quint64, Failed> m_failed;
    QSet<QString> m_exceptions;
    quint64 m_nextId = 0;
};
