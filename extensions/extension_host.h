#pragma once

// What the browser needs from whatever runs extensions for a profile: the installed extensions, installing from a
// folder, removing, switching on and off, and notifications when each of these has finished. The profile's
// extension operations and the window's extension button speak only to this interface, so that an engine that
// brings its own extension manager can take the place of the host of ours without touching them.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebEnginePage;

struct ExtensionInfo {
    QString id;
    QString name;
    QString description;
    QString path; // the folder it runs from
    QUrl actionPopupUrl;
    QString error; // why it is not loaded; empty when it loaded
    /// What it asks for that the host does not offer; such an extension stays disabled.
    QStringList unsupported;
    bool isLoaded = false;
    bool isInstalled = false;
    bool isEnabled = false;
};

class ExtensionHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Every extension the host knows, in a stable order.
    virtual QList<ExtensionInfo> extensions() const = 0;
    /// The folder installed extensions live in.
    virtual QString installPath() const = 0;
    /// Installs the extension whose manifest.json lies in `folder`; the host copies what it needs, so the folder
    /// may go once installFinished has been signalled for it. Always ends with installFinished.
    virtual void installExtension(const QString& folder) = 0;
    virtual void uninstallExtension(const QString& id) = 0;
    /// Enabling an extension that is not loaded or asks for what the host does not offer changes nothing.
    virtual void setExtensionEnabled(const QString& id, bool enabled) = 0;
    /// `popup` shows the action popup of an extension for the tab `tab`: the popup receives the extension's
    /// runtime messages, and its tabs calls reach `tab`. Forgotten when either page goes away.
    virtual void attachPopup(QWebEnginePage* popup, QWebEnginePage* tab) = 0;

Q_SIGNALS:
    void loadFinished(const ExtensionInfo& extension);
    /// `extension.error` is empty on success; `sourceFolder` is the folder installExtension was given.
    void installFinished(const ExtensionInfo& extension, const QString& sourceFolder);
    void unloadFinished(const ExtensionInfo& extension);
    void uninstallFinished(const ExtensionInfo& extension);
    /// An extension page asked to open an address in a new tab.
    void openUrlRequested(const QUrl& url);
};
