#include "web/browser_profile.h"

#include "extensions/local_extension_host.h"
#include "platform/data_locations.h"
#include "platform/file_ops.h"
#include "platform/startup_log.h"
#include "storage/settings.h"
#include "web/url_interceptor.h"

#include <QRegularExpression>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace {

// Navigations to ruvo: are answered by the window before they load; anything that still reaches the engine
// (a subresource, a form post) is refused here.
class RefuseRuvoScheme : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

constexpr qint64 kLowRamHttpCacheBytes = 8 * 1024 * 1024;

} // namespace

QString withoutEngineVersionToken(const QString& userAgent) {
    static const QRegularExpression token(QStringLiteral(" QtWebEngine/[^ ]+"));
    QString result = userAgent;
    result.remove(token);
    return result;
}

BrowserProfile::BrowserProfile(bool ephemeral, bool persistent, QObject* parent)
    : QObject(parent), m_ephemeral(ephemeral), m_diskBacked(!ephemeral && persistent) {
    startupLog(QStringLiteral("profile ephemeral=%1 disk=%2").arg(int(m_ephemeral)).arg(int(m_diskBacked)));

    const QString root = dataRoot();
    (void)makePrivateFolder(root);
    hardenFolder(root + QStringLiteral("/profile"));

    createEngineProfile();

    m_webProfile->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, true);
    m_webProfile->settings()->setAttribute(QWebEngineSettings::TouchIconsEnabled, true);
    m_webProfile->installUrlSchemeHandler("ruvo", new RefuseRuvoScheme(m_webProfile));
    installRequestFilter();

    if (m_ephemeral) {
        m_webProfile->setHttpUserAgent(QString::fromLatin1(kUniformUserAgent));
        m_webProfile->setHttpAcceptLanguage(QString::fromLatin1(kUniformAcceptLanguage));
    } else {
        m_webProfile->setHttpUserAgent(withoutEngineVersionToken(m_webProfile->httpUserAgent()));
    }

    m_webProfile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    m_webProfile->settings()->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    // Qt 6.4 has no extension manager: a disk-backed normal profile runs its extensions on a host of ours.
    if (supportsExtensions()) {
        m_extensionHost = new LocalExtensionHost(m_webProfile, this);
        connectExtensionHost();
    }
    startupLog(QStringLiteral("profile ready"));
}

BrowserProfile::~BrowserProfile() = default;

void BrowserProfile::createEngineProfile() {
    if (m_diskBacked) {
        const QString profileDir = dataRoot() + QStringLiteral("/profile");
        const QString runtime = runtimeFolder();
        const QString cacheDir = runtime.isEmpty() ? QString() : runtime + QStringLiteral("/cache");
        (void)makePrivateFolder(profileDir);
        if (!cacheDir.isEmpty())
            (void)makePrivateFolder(cacheDir);
        // A named profile configured before any page exists stands in for the profile builder of newer Qt.
        m_webProfile = new QWebEngineProfile(QStringLiteral("ruvo"), this);
        m_webProfile->setPersistentStoragePath(profileDir);
        if (!cacheDir.isEmpty())
            m_webProfile->setCachePath(cacheDir);
        m_webProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        return;
    }
    m_webProfile = new QWebEngineProfile(this);
    m_webProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_webProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
}

void BrowserProfile::installRequestFilter() {
    m_interceptor = new UrlInterceptor(&m_filterEnabled, m_webProfile);
    m_webProfile->setUrlRequestInterceptor(m_interceptor);
}

void BrowserProfile::applyFilterSettings(const Settings& settings) {
    m_interceptor->setUserBlockList(settings.filterExtra);
    m_interceptor->setUserAllowList(settings.filterAllow);
    const bool useUblock = settings.ruvoFilter && settings.ubolLists;
    m_interceptor->setUblockRules(useUblock ? UrlInterceptor::sharedUblockRules() : nullptr);
}

void BrowserProfile::applySettings(const Settings& settings) {
    m_filterEnabled = settings.ruvoFilter;
    applyFilterSettings(settings);
    const bool keepCookies = m_diskBacked && settings.keepLogins && !settings.clearCookiesOnExit;
    m_webProfile->setPersistentCookiesPolicy(keepCookies ? QWebEngineProfile::AllowPersistentCookies
                                                         : QWebEngineProfile::NoPersistentCookies);
    m_webProfile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, !settings.blockPopups);
    m_webProfile->setHttpCacheMaximumSize(settings.lowRamMode ? int(kLowRamHttpCacheBytes) : 0);
    m_webProfile->settings()->setAttribute(QWebEngineSettings::TouchIconsEnabled, !settings.lowRamMode);
    m_extensionsEnabled = settings.extensionsOn && !m_ephemeral && m_diskBacked && !m_webProfile->isOffTheRecord();
    m_enabledExtensionIds = QSet<QString>(settings.enabledExtensions.cbegin(), settings.enabledExtensions.cend());
    lockDown();
}

void BrowserProfile::wipe(const Settings& settings) {
    if (settings.clearCookiesOnExit)
        m_webProfile->cookieStore()->deleteAllCookies();
    if (settings.clearCacheOnExit)
        m_webProfile->clearHttpCache();
    m_webProfile->clearAllVisitedLinks();
}

bool BrowserProfile::supportsExtensions() const {
    return !m_ephemeral && m_diskBacked && m_webProfile && !m_webProfile->isOffTheRecord();
}
