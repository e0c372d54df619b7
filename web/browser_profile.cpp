#include "web/browser_profile.h"

#include "extensions/local_extension_host.h"
#include "platform/data_locations.h"
#include "platform/file_ops.h"
#include "platform/process_hardening.h"
#include "platform/startup_log.h"
#include "storage/settings.h"
#include "web/url_interceptor.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Navigations to ruvo: are answered by the window before they load; anything that still reaches the engine
// (a subresource, a form post) is refused here.
class RefuseRuvoScheme : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

constexpr qint64 kLowRamHttpCacheBytes = 8 * 1024 * 1024;

QString profileFolder() {
    return dataRoot() + QStringLiteral("/profile");
}

// The engine's favicon database maps the full address of every page visited to its icon, a browsing history no
// setting asked for; pages fetch their icons again as they load. It is shredded only while no engine profile has it
// open: before the process's first disk-backed profile, and when the process ends, after the engine has stopped. A
// profile's engine side shuts down in the background after the profile object is gone, and a database shredded
// under it then brings the engine down.
void shredFavicons(const QString& folder) {
    for (const char* name : {"Favicons", "Favicons-journal"})
        shredFile(folder + QLatin1Char('/') + QLatin1String(name));
}

struct AtExit {
    std::vector<std::string> scratchFolders;
    std::vector<std::string> profileFolders;
    bool diskProfileOpened = false;
};

void tidyAtExit();

// The engine shuts down only after its profiles are gone, and on a busy machine it may still write its GPU cache
// into a profile's folder then: what it wrote goes when the process ends, after the engine has stopped, and so do
// the favicons of the disk-backed profiles.
AtExit& atExit() {
    static AtExit lists;
    // Registered after the lists exist, so it runs before they are destroyed.
    static const bool registered = std::atexit(tidyAtExit) == 0;
    (void)registered;
    return lists;
}

// Plain file-system calls where possible: Qt's own statics may already be gone by then. Links inside are removed,
// never followed.
void tidyAtExit() {
    for (const std::string& folder : atExit().scratchFolders) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    for (const std::string& folder : atExit().profileFolders)
        shredFavicons(QString::fromStdString(folder));
}

// Run before the engine opens a disk-backed profile folder and after it has let go of it. The engine makes some
// files readable by everyone (for example "Visited Links", and cache indexes that name sites).
void tidyProfileFolder(const QString& folder, bool opening) {
    AtExit& lists = atExit();
    if (opening && !lists.diskProfileOpened)
        shredFavicons(folder);
    lists.diskProfileOpened = lists.diskProfileOpened || opening;
    const std::string native = QFile::encodeName(folder).toStdString();
    if (std::find(lists.profileFolders.begin(), lists.profileFolders.end(), native) == lists.profileFolders.end())
        lists.profileFolders.push_back(native);
    hardenTree(folder);
}

// Even off the record the engine keeps a GPU cache in the profile's storage folder, by default below the user's
// data folder. It goes to a folder of the profile's own in the runtime folder (in the session's memory on most
// systems), which is removed with the profile and once more at the end of the process.
std::unique_ptr<QTemporaryDir> makeScratchFolder() {
    const QString base = runtimeFolder();
    if (base.isEmpty())
        return {};
    auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/ruvo-engine-XXXXXX"));
    if (!folder->isValid())
        return nullptr;
    atExit().scratchFolders.push_back(QFile::encodeName(folder->path()).toStdString());
    return folder;
}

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

    (void)makePrivateFolder(dataRoot());
    hardenFolder(profileFolder());

    createEngineProfile();
    // The engine is up now and has read where its helper program is.
    forgetEngineHelperPath();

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

BrowserProfile::~BrowserProfile() {
    // The engine writes into the profile's folders for as long as its profile lives.
    delete m_webProfile;
    m_webProfile = nullptr;
    m_interceptor = nullptr;
    if (m_diskBacked)
        tidyProfileFolder(profileFolder(), false);
    m_scratchFolder.reset();
}

void BrowserProfile::createEngineProfile() {
    if (m_diskBacked) {
        const QString profileDir = profileFolder();
        const QString runtime = runtimeFolder();
        const QString cacheDir = runtime.isEmpty() ? QString() : runtime + QStringLiteral("/cache");
        (void)makePrivateFolder(profileDir);
        tidyProfileFolder(profileDir, true);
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
    m_scratchFolder = makeScratchFolder();
    if (m_scratchFolder)
        m_webProfile->setPersistentStoragePath(m_scratchFolder->path());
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
    // Either change makes the engine rebuild the profile's network context: nothing is set that is already so.
    const auto cookies =
        keepCookies ? QWebEngineProfile::AllowPersistentCookies : QWebEngineProfile::NoPersistentCookies;
    if (m_webProfile->persistentCookiesPolicy() != cookies)
        m_webProfile->setPersistentCookiesPolicy(cookies);
    m_webProfile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, !settings.blockPopups);
    const int cacheBytes = settings.lowRamMode ? int(kLowRamHttpCacheBytes) : 0;
    if (m_webProfile->httpCacheMaximumSize() != cacheBytes)
        m_webProfile->setHttpCacheMaximumSize(cacheBytes);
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
