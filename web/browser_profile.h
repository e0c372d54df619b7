#pragma once

#include "extensions/extension_host.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;
class QWebEngineProfile;
class UrlInterceptor;
struct Settings;

/// The user agent every ephemeral profile presents, so that all private and Onionize windows look alike.
inline constexpr char kUniformUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                                            "Gecko) Chrome/131.0.0.0 Safari/537.36";
inline constexpr char kUniformAcceptLanguage[] = "en-US,en;q=0.9";

/// The engine's user agent without its " QtWebEngine/x.y.z" token, which would single out this browser.
QString withoutEngineVersionToken(const QString& userAgent);

/// The engine profile a window browses with: in memory or on disk, with the request filter, the refusal of the
/// internal scheme, the user agent and the engine attributes the browser fixes for every page.
class BrowserProfile : public QObject {
    Q_OBJECT
public:
    explicit BrowserProfile(bool ephemeral = false, bool persistent = false, QObject* parent = nullptr);
    ~BrowserProfile() override;

    QWebEngineProfile* webProfile() const { return m_webProfile; }
    UrlInterceptor* interceptor() const { return m_interceptor; }
    bool isEphemeral() const { return m_ephemeral; }
    bool isDiskBacked() const { return m_diskBacked; }
    bool filterEnabled() const { return m_filterEnabled; }
    bool extensionsEnabled() const { return m_extensionsEnabled; }
    QSet<QString> enabledExtensionIds() const { return m_enabledExtensionIds; }

    /// Pushes a settings record into the engine profile and the request filter; takes effect at once.
    void applySettings(const Settings& settings);
    /// Clears cookies and the HTTP cache as the record's clear-on-exit flags say, and always the visited links.
    void wipe(const Settings& settings);
    bool supportsExtensions() const;

    // Extension operations (extensions/browser_profile_extensions.cpp). They act only while the profile supports
    // extensions and has a host; otherwise they do nothing or return empty results.
    /// The host running this profile's extensions, or null.
    ExtensionHost* extensionHost() const { return m_extensionHost; }
    QList<ExtensionInfo> userExtensions() const;
    /// The user extensions that are loaded and enabled; empty while extensions are switched off.
    QList<ExtensionInfo> activeExtensions() const;
    QString extensionInstallPath() const;
    /// A folder, a ".zip" or a ".crx"; every outcome arrives through extensionInstallFinished.
    void installExtension(const QString& sourcePath);
    void uninstallExtension(const QString& id);
    /// Enables exactly the user extensions the settings ask for, and only while extensions are switched on.
    void lockDown();

Q_SIGNALS:
    void extensionsChanged();
    void extensionStateChanged();
    void extensionInstallFinished(const QString& id, const QString& name, const QString& error);

private:
    void createEngineProfile();
    void installRequestFilter();
    void applyFilterSettings(const Settings& settings);
    bool extensionsSupported() const;
    void connectExtensionHost();
    void onExtensionInstallFinished(const ExtensionInfo& extension, const QString& sourceFolder);

    QWebEngineProfile* m_webProfile = nullptr;
    UrlInterceptor* m_interceptor = nullptr;
    /// Off the record: the folder the engine still writes its GPU cache to, removed with the profile.
    std::unique_ptr<QTemporaryDir> m_scratchFolder;
    bool m_filterEnabled = true;
    bool m_ephemeral = false;
    bool m_diskBacked = false;
    bool m_extensionsEnabled = false;
    QSet<QString> m_enabledExtensionIds;
    QStringList m_pendingStagingDirs;
    ExtensionHost* m_extensionHost = nullptr;
};
