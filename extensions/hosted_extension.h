#pragma once

// One extension as the host of ours keeps it while the browser runs: what the profile is told about it, what its
// manifest says, its scripts and the secrets and storage its content scripts reach the host with.

#include "extensions/extension_host.h"
#include "extensions/extension_storage.h"
#include "extensions/manifest.h"

#include <QByteArray>
#include <QList>
#include <QWebEngineScript>

#include <memory>

/// The scheme extension pages are served under: "ruvo-extension://<id>/<path>". Registered at process start.
inline constexpr char kExtensionScheme[] = "ruvo-extension";
/// The path of the chrome.* bridge below an extension's address.
inline constexpr char kExtensionApiPath[] = "/_ruvo/api";

struct HostedExtension {
    ExtensionInfo info;
    ExtensionManifest manifest;
    /// The isolated world its content scripts run in, in every page; never shared and never reused.
    quint32 world = 0;
    /// Shown only to its content scripts' world; the host answers their calls only with it.
    QByteArray token;
    /// Content scripts and the script of its own pages, inserted into the profile while it is enabled.
    QList<QWebEngineScript> scripts;
    std::unique_ptr<ExtensionStorage> storage;
};

/// Registers the extension scheme with the engine; must run before the application object exists.
void registerExtensionScheme();
