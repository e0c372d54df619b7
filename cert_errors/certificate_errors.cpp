/*
 * Turns each certificate error a page reports into one of three outcomes: a silent acceptance, a
 * silent refusal, or a load of a local explanation page whose query carries the host, a reason
 * word, a bypass flag and a numeric id. attach records each main-frame navigation URL on the page
 * as a property and routes that page's errors to onError. onError stores every explained failure
 * in m_failed under a fresh id. proceed later reads that id back from the explanation URL and
 * checks it was shown in the same view; only then does it add the exception key to m_exceptions
 * and reload the site.
 */
#include "cert_errors/certificate_errors.h"

#include <QCryptographicHash>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineHistory>
#include <QWebEngineNavigationRequest>
#include <QWebEngineView>

namespace {

// Name of the dynamic property that holds the URL of the page's latest main-frame navigation;
// onError compares error URLs against it.
const char kMainFrameUrl[] = "ruvoMainFrameUrl";
// Shared by errorPageUrl, which builds the qrc URL from it, and by proceed, which ignores any
// explanation URL whose path differs.
const QString kErrorPagePath = QStringLiteral("/cert-error.html");

} // namespace

CertificateErrors::CertificateErrors(Bypass bypass, const QUrl& homeUrl, QObject* parent)
    : QObject(parent), m_bypass(bypass), m_homeUrl(homeUrl) {}

// Groups engine error types into the word put in the explanation's kind parameter; several types
// share one word, e.g. both date-related types give "date", and any type not listed gives "other".
QString CertificateErrors::reasonOf(QWebEngineCertificateError::Type type) {
    switch (type) {
    case QWebEngineCertificateError::CertificateDateInvalid:
    case QWebEngineCertificateError::CertificateValidityTooLong:
        return QStringLiteral("date");
    case QWebEngineCertificateError::CertificateCommonNameInvalid:
    case QWebEngineCertificateError::CertificateNonUniqueName:
    case QWebEngineCertificateError::CertificateNameConstraintViolation:
        return QStringLiteral("name");
    case QWebEngineCertificateError::CertificateAuthorityInvalid:
    case QWebEngineCertificateError::CertificateSymantecLegacy:
    case QWebEngineCertificateError::CertificateKnownInterceptionBlocked:
        return QStringLiteral("authority");
    case QWebEngineCertificateError::CertificateRevoked:
        return QStringLiteral("revoked");
    case QWebEngineCertificateError::CertificateWeakSignatureAlgorithm:
    case QWebEngineCertificateError::CertificateWeakKey:
    case QWebEngineCertificateError::SslObsoleteVersion:
        return QStringLiteral("weak");
    case QWebEngineCertificateError::SslPinnedKeyNotInCertificateChain:
        return QStringLiteral("pinned");
    default:
        return QStringLiteral("other");
    }
}

QUrl CertificateErrors::errorPageUrl(const QUrl& failed, QWebEngineCertificateError::Type type, const QString& bypass,
                                     quint64 id) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("host"), failed.host(QUrl::FullyDecoded));
    query.addQueryItem(QStringLiteral("kind"), reasonOf(type));
    query.addQueryItem(QStringLiteral("bypass"), bypass);
    query.addQueryItem(QStringLiteral("id"), QString::number(id));
    QUrl page(QStringLiteral("qrc:") + kErrorPagePath);
    page.setQuery(query);
    return page;
}

QString CertificateErrors::exceptionKey(const QWebEngineCertificateError& error) {
    // An exception covers one site (host and port) with the one certificate the user saw fail, for the same reason.
    const QList<QSslCertificate> chain = error.certificateChain();
    // A chain without certificates hashes as empty input, so all such errors for one site and
    // error type share one key.
    const QByteArray leaf = chain.isEmpty() ? QByteArray() : chain.constFirst().toDer();
    const QUrl url = error.url();
    return QStringLiteral("%1:%2|%3|%4")
        .arg(url.host(), QString::number(url.port(443)), QString::number(int(error.type())),
             QString::fromLatin1(QCryptographicHash::hash(leaf, QCryptographicHash::Sha256).toHex()));
}

void CertificateErrors::attach(QWebEngineView* view) {
    QWebEnginePage* page = view->page();
    // The error does not say whether it belongs to the page itself or to a frame; the page's own navigations do.
    connect(page, &QWebEnginePage::navigationRequested, this, [page](QWebEngineNavigationRequest& request) {
        // Only main-frame requests update the property, so a frame's navigation never replaces the
        // page's own address.
        if (request.isMainFrame())
            page->setProperty(kMainFrameUrl, request.url());
    });
    // The view is held weakly because an error may arrive after the tab's view is gone; onError
    // then refuses it.
    QPointer<QWebEngineView> target(view);
    connect(page, &QWebEnginePage::certificateError, this,
            [this, target, page](const QWebEngineCertificateError& error) { onError(target, page, error); });
}

// The checks run in order: a remembered exception on an overridable error in a bypass-allowing
// window is accepted at once; an error whose view is gone, or whose URL is neither the main-frame
// nor the requested URL, is refused without a page; anything else gets an explanation.
void CertificateErrors::onError(QWebEngineView* view, QWebEnginePage* page, QWebEngineCertificateError error) {
    const QString key = exceptionKey(error);
    const bool mayProceed = m_bypass == Bypass::Allowed && error.isOverridable();
    // A stored exception applies only while bypass is still possible, so an error the engine calls
    // not overridable is never accepted, even when its key was stored.
    if (mayProceed && m_exceptions.contains(key)) {
        error.acceptCertificate();
        return;
    }
    // Holds no URL until the page's first main-frame navigation, so only requestedUrl can match
    // before then.
    const QUrl mainFrameUrl = page->property(kMainFrameUrl).toUrl();
    if (!view || (error.url() != mainFrameUrl && error.url() != page->requestedUrl())) {
        error.rejectCertificate();
        return;
    }
    // Ids start at 1 because the counter is pre-incremented, so a missing or unreadable id in
    // proceed, which parses as 0, names no entry.
    const quint64 id = ++m_nextId;
    m_failed.insert(id, {view, error.url(), key, mayProceed});
    // "1" when opening anyway is offered, "onion" for windows built with NeverInOnionize, and "0"
    // for an error the engine calls not overridable in a window that allows bypass.
    const QString bypass = mayProceed                            ? QStringLiteral("1")
                           : m_bypass == Bypass::NeverInOnionize ? QStringLiteral("onion")
                                                                 : QStringLiteral("0");
    const QUrl explanation = errorPageUrl(error.url(), error.type(), bypass, id);
    // The explanation replaces the failed load: loading it before the refusal keeps the failed address out of the
    // tab's history, so "back" never leads into the same error again. Both wait for the engine callback to end.
    error.defer();
    QPointer<QWebEnginePage> target(page);
    // The lambda is mutable because rejecting acts on its captured copy of the error; the page is
    // checked because it may be destroyed before the zero-delay timer fires, and the refusal is
    // sent either way.
    QTimer::singleShot(0, this, [target, error, explanation]() mutable {
        if (target)
            target->load(explanation);
        error.rejectCertificate();
    });
}

void CertificateErrors::leave(QWebEngineView* view) {
    if (!view)
        return;
    // Because the failed address never enters history, back() returns to the page visited before
    // the failed site.
    if (view->history()->canGoBack())
        view->back();
    else
        view->load(m_homeUrl);
}

void CertificateErrors::proceed(QWebEngineView* view, const QUrl& explanation) {
    // Only a qrc URL with the error page's path is acted on; any other URL, such as the failed
    // site itself, is ignored.
    if (!view || explanation.scheme() != QLatin1String("qrc") || explanation.path() != kErrorPagePath)
        return;
    // Each explanation opens its site once, and only in the tab it was shown in.
    m_failed.removeIf([](const auto& entry) { return entry.value().view.isNull(); });
    const quint64 id = QUrlQuery(explanation).queryItemValue(QStringLiteral("id")).toULongLong();
    // value() gives a default Failed with a null view for an unknown id, which never equals a live
    // view; unknown ids and ids from other tabs stop here and leave the entry in place.
    if (m_failed.value(id).view != view)
        return;
    // take removes the entry before mayProceed is checked, so even an explanation that offered no
    // bypass is used up, and a second click on it finds nothing.
    const Failed failed = m_failed.take(id);
    if (!failed.mayProceed)
        return;
    // The exception is stored before the reload, so the same certificate error that the reload
    // raises is accepted at once in onError.
    m_exceptions.insert(failed.exceptionKey);
    view->load(failed.url);
}
