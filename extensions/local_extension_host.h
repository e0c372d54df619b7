#pragma once

// The extension host of ours for an engine without an extension manager. Installed extensions are copies in the
// profile's "extensions" folder, one folder per id; their data lives in "extension-data/<id>". For each enabled
// extension it injects the content scripts (matches, exclude_matches, include and exclude globs, js, css, run_at,
// all_frames) into the isolated world of that extension in every matching web page, gives its own pages and its
// content scripts the chrome.* subset of extension_api.js, and serves its files under "ruvo-extension://<id>/".

#include "extensions/extension_host.h"

#include <QPointer>

#include <memory>
#include <vector>

class ExtensionBridge;
class QWebEngineProfile;
struct HostedExtension;

class LocalExtensionHost : public ExtensionHost {
    Q_OBJECT
public:
    /// Loads every installed extension at once (disabled), so that scripts are in place before the first page;
    /// loadFinished for each follows on the next event-loop turn. The profile must be disk-backed.
    explicit LocalExtensionHost(QWebEngineProfile* profile, QObject* parent = nullptr);
    ~LocalExtensionHost() override;

    QList<ExtensionInfo> extensions() const override;
    QString installPath() const override { return m_installPath; }
    void installExtension(const QString& folder) override;
    void uninstallExtension(const QString& id) override;
    void setExtensionEnabled(const QString& id, bool enabled) override;
    void attachPopup(QWebEnginePage* popup, QWebEnginePage* tab) override;

    /// The folder an extension's data lives in.
    QString dataPath(const QString& id) const;

private:
    std::unique_ptr<HostedExtension> load(const QString& folder, const QString& id);
    void buildScripts(HostedExtension& extension, const QString& api);
    HostedExtension* find(const QString& id) const;
    void sortByName();

    QPointer<QWebEngineProfile> m_profile;
    QString m_installPath;
    QString m_dataRoot;
    ExtensionBridge* m_bridge = nullptr;
    std::vector<std::unique_ptr<HostedExtension>> m_extensions;
    quint32 m_nextWorld;
};
