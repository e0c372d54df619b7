/*
 * Serves an extension scheme whose URL host names the extension, found through the lookup given at
 * construction. Requests to the API path carry a JSON call in a header and get JSON back: "r" for
 * a result, "e" for an error and "c" for storage changes. Any other path serves a file from the
 * extension's folder. Messages for the popup or the tab run as script in that page and wait in
 * m_pending by reply id until the page answers, a listener responds, or the page reloads or goes.
 * attachPopup sets which popup and tab these reach.
 */
#include "extensions/extension_bridge.h"

#include "extensions/hosted_extension.h"
#include "extensions/package_reader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestJob>

#include <openssl/crypto.h>

namespace {

// Chrome's own wording, which extensions test for.
const QString kNoReceiver = QStringLiteral("Could not establish connection. Receiving end does not exist.");
// The answer for each pending message dropped because its page or extension went away.
const QString kPortClosed = QStringLiteral("The message port closed before a response was received.");

QByteArray header(const QWebEngineUrlRequestJob* job, const QByteArray& name) {
    const QMap<QByteArray, QByteArray> headers = job->requestHeaders();
    // Header names are matched without regard to case; a missing header gives an empty array.
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void reply(QWebEngineUrlRequestJob* job, const QJsonObject& answer) {
    // The buffer is a child of the job, so it goes with it.
    auto* buffer = new QBuffer(job);
    buffer->setData(json(answer));
    buffer->open(QIODevice::ReadOnly);
    job->reply("application/json", buffer);
}

void replyError(QWebEngineUrlRequestJob* job, const QString& message) {
    reply(job, QJsonObject{{QStringLiteral("e"), message}});
}

bool sameToken(const QByteArray& given, const QByteArray& expected) {
    // An empty expected token never matches. Lengths are compared first because CRYPTO_memcmp
    // compares a fixed count, and it takes the same time whichever bytes differ.
    return !expected.isEmpty() && given.size() == expected.size() &&
           CRYPTO_memcmp(given.constData(), expected.constData(), size_t(expected.size())) == 0;
}

// Pages without the injected helper give null instead of a script error; "deliver" with
// {"reply":3} becomes a call of __ruvoExtension.deliver({"reply":3}).
QString deliverScript(const char* function, const QJsonObject& argument) {
    // JSON is a JavaScript expression, so the argument goes in as it is.
    return QStringLiteral("globalThis.__ruvoExtension ? __ruvoExtension.%1(%2) : null")
        .arg(QLatin1String(function), QString::fromUtf8(json(argument)));
}

} // namespace

ExtensionBridge::ExtensionBridge(std::function<HostedExtension*(const QString&)> find, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_find(std::move(find)) {}

void ExtensionBridge::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    HostedExtension* extension = m_find(url.host());
    // A host that names no extension is denied before anything else.
    if (!extension) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QUrl initiator = job->initiator();
    // An initiator that is a page of the same extension counts as its own page.
    const bool ownPage =
        initiator.scheme() == QLatin1String(kExtensionScheme) && initiator.host() == extension->info.id;
    if (url.path() == QLatin1String(kExtensionApiPath)) {
        // The extension's own pages call as pages; anyone else must send the extension's token in
        // X-Ruvo-Token and is then treated as a content script.
        if (ownPage)
            answerCall(job, *extension, false);
        else if (sameToken(header(job, "X-Ruvo-Token"), extension->token))
            answerCall(job, *extension, true);
        else
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // An extension's files go to the browser's own navigation (no initiator) and to the extension's own pages,
    // never to a web page, another extension or an opaque origin.
    if (!initiator.isEmpty() && !ownPage) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    serveFile(job, *extension);
}

void ExtensionBridge::serveFile(QWebEngineUrlRequestJob* job, const HostedExtension& extension) {
    // The decoded path, without its leading slash, goes through safeEntryName; an empty result
    // counts as not found.
    const QString relative = safeEntryName(job->requestUrl().path(QUrl::FullyDecoded).mid(1));
    const QString path = extension.info.path + QLatin1Char('/') + relative;
    const QFileInfo info(path);
    auto* file = new QFile(path, job);
    // Directories, symbolic links and files that will not open are all reported as not found.
    if (relative.isEmpty() || !info.isFile() || info.isSymLink() || !file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    static const QMimeDatabase mimes;
    // The type comes from the file name's extension only, not from the contents.
    job->reply(mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8(), file);
}

void ExtensionBridge::answerCall(QWebEngineUrlRequestJob* job, HostedExtension& extension, bool fromContentScript) {
    // The header is percent-encoded JSON: "m" is the method, "a" the arguments and "u" the
    // caller's page. A header that does not parse gives an empty method and so the not-available
    // error.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromPercentEncoding(header(job, "X-Ruvo-Call")));
    const QJsonObject call = doc.object();
    const QString method = call.value(QLatin1String("m")).toString();
    const QJsonArray arguments = call.value(QLatin1String("a")).toArray();
    if (method.startsWith(QLatin1String("storage."))) {
        // The eight-character "storage." prefix is cut, so "storage.get" reaches storageCall as
        // "get", with only the first argument.
        storageCall(job, extension, method.mid(8), arguments.at(0), fromContentScript);
    } else if (method == QLatin1String("runtime.sendMessage")) {
        // From a content script to the extension's pages; the only one of those that can listen is its popup.
        QWebEnginePage* popup = fromContentScript ? popupOf(extension.info.id) : nullptr;
        if (!popup) {
            replyError(job, kNoReceiver);
            return;
        }
        // The page address comes from the caller's "u" field, the origin from the request's
        // initiator.
        const QJsonObject sender{{QStringLiteral("id"), extension.info.id},
                                 {QStringLiteral("url"), call.value(QLatin1String("u"))},
                                 {QStringLiteral("origin"), job->initiator().toString()}};
        deliverMessage(job, extension, popup, 0, arguments.at(0), sender);
    } else if (method == QLatin1String("runtime.respond")) {
        const int replyId = arguments.at(0).toInt();
        // Only a reply id that waits for this same extension is finished; the respond call itself
        // always gets an empty answer.
        if (m_pending.value(replyId).extensionId == extension.info.id)
            finish(replyId, QJsonObject{{QStringLiteral("r"), arguments.at(1)}});
        reply(job, {});
    } else if (method.startsWith(QLatin1String("tabs.")) && !fromContentScript) {
        tabsCall(job, extension, method.mid(5), arguments);
    } else {
        replyError(job, QStringLiteral("%1 is not available in Ruvo.").arg(method));
    }
}

void ExtensionBridge::storageCall(QWebEngineUrlRequestJob* job, HostedExtension& extension, const QString& method,
                                  const QJsonValue& argument, bool fromContentScript) {
    ExtensionStorage& storage = *extension.storage;
    QJsonObject changes;
    QString error;
    bool ok = true;
    QJsonObject answer;
    if (method == QLatin1String("get")) {
        answer.insert(QStringLiteral("r"), storage.get(argument));
    } else if (method == QLatin1String("getBytesInUse")) {
        answer.insert(QStringLiteral("r"), double(storage.bytesInUse(argument)));
    } else if (method == QLatin1String("set")) {
        // A non-object argument never reaches storage.set and gets its own message.
        ok = argument.isObject() && storage.set(argument.toObject(), changes, error);
        if (!argument.isObject())
            error = QStringLiteral("storage.local.set takes an object.");
    } else if (method == QLatin1String("remove")) {
        ok = storage.remove(argument, changes, error);
    } else if (method == QLatin1String("clear")) {
        ok = storage.clear(changes, error);
    } else {
        ok = false;
        error = QStringLiteral("storage.local.%1 is not available in Ruvo.").arg(method);
    }
    // A failed call sends only the error, so no change is announced.
    if (!ok) {
        replyError(job, error);
        return;
    }
    if (!changes.isEmpty()) {
        // The caller's own listeners run from the answer; the other side hears it from here.
        answer.insert(QStringLiteral("c"), changes);
        const QString script = deliverScript("storageChanged", changes);
        // A page's change goes to the tab's content scripts in the extension's world; a content
        // script's change goes to the popup, but only if the popup shows this extension.
        if (!fromContentScript && m_tab)
            m_tab->runJavaScript(script, extension.world);
        else if (QWebEnginePage* popup = fromContentScript ? popupOf(extension.info.id) : nullptr)
            popup->runJavaScript(script, 0);
    }
    reply(job, answer);
}

void ExtensionBridge::tabsCall(QWebEngineUrlRequestJob* job, const HostedExtension& extension, const QString& method,
                               const QJsonArray& arguments) {
    if (method == QLatin1String("query")) {
        QJsonArray tabs;
        // One tab is known, and it is listed unless the query asks for active false:
        // {"active":false} gives [] and {} gives the tab.
        if (m_tab && arguments.at(0).toObject().value(QLatin1String("active")) != QJsonValue(false))
            tabs.append(tabInfo());
        reply(job, QJsonObject{{QStringLiteral("r"), tabs}});
    } else if (method == QLatin1String("sendMessage")) {
        // A missing or non-number id reads as -1, which tabId never hands out because it counts
        // from 1.
        if (!m_tab || arguments.at(0).toInt(-1) != tabId()) {
            replyError(job, QStringLiteral("No tab with id: %1.").arg(arguments.at(0).toVariant().toString()));
            return;
        }
        const QString origin = QLatin1String(kExtensionScheme) + QStringLiteral("://") + extension.info.id;
        const QJsonObject sender{{QStringLiteral("id"), extension.info.id},
                                 {QStringLiteral("url"), origin + QLatin1Char('/')},
                                 {QStringLiteral("origin"), origin}};
        deliverMessage(job, extension, m_tab, extension.world, arguments.at(1), sender);
    } else if (method == QLatin1String("create")) {
        // A relative address resolves against the extension's root, so "options.html" becomes that
        // extension's page; only its own pages, http and https pass.
        const QUrl base(QLatin1String(kExtensionScheme) + QStringLiteral("://") + extension.info.id + QLatin1Char('/'));
        const QUrl url = base.resolved(QUrl(arguments.at(0).toObject().value(QLatin1String("url")).toString()));
        const bool own = url.scheme() == QLatin1String(kExtensionScheme) && url.host() == extension.info.id;
        if (!own && url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) {
            replyError(job, QStringLiteral("Ruvo opens only web addresses and the extension's own pages."));
            return;
        }
        // The bridge only announces the address, and the answer carries it at once.
        Q_EMIT openUrlRequested(url);
        reply(job, QJsonObject{{QStringLiteral("r"), QJsonObject{{QStringLiteral("url"), url.toString()}}}});
    } else {
        replyError(job, QStringLiteral("tabs.%1 is not available in Ruvo.").arg(method));
    }
}

void ExtensionBridge::deliverMessage(QWebEngineUrlRequestJob* job, const HostedExtension& extension,
                                     QWebEnginePage* page, quint32 world, const QJsonValue& message,
                                     const QJsonObject& sender) {
    // The id travels in the packet and comes back either in the script's result or later through
    // runtime.respond.
    const int replyId = m_nextReply++;
    m_pending.insert(replyId, Pending{job, extension.info.id, page});
    const QJsonObject packet{
        {QStringLiteral("message"), message}, {QStringLiteral("sender"), sender}, {QStringLiteral("reply"), replyId}};
    // The callback can run after the bridge is gone, so it holds a guarded pointer.
    QPointer<ExtensionBridge> self(this);
    page->runJavaScript(deliverScript("deliver", packet), world, [self, replyId](const QVariant& result) {
        if (self)
            self->onDelivered(replyId, result);
    });
}

void ExtensionBridge::onDelivered(int replyId, const QVariant& result) {
    // An id already finished by respond, a reload or forget is ignored.
    if (!m_pending.contains(replyId))
        return;
    const QJsonObject outcome = QJsonDocument::fromJson(result.toString().toUtf8()).object();
    // An "n" of zero, or a result that is not JSON text, means no listener took the message.
    if (outcome.value(QLatin1String("n")).toInt() == 0) {
        finish(replyId, QJsonObject{{QStringLiteral("e"), kNoReceiver}});
        return;
    }
    if (!outcome.value(QLatin1String("done")).toBool())
        return; // a listener answers later through runtime.respond
    QJsonObject answer;
    if (outcome.contains(QLatin1String("value")))
        answer.insert(QStringLiteral("r"), outcome.value(QLatin1String("value")));
    finish(replyId, answer);
}

void ExtensionBridge::finish(int replyId, const QJsonObject& answer) {
    // The entry is removed even when no job is left to answer.
    const Pending pending = m_pending.take(replyId);
    if (pending.job)
        reply(pending.job, answer);
}

void ExtensionBridge::failPendingFrom(QWebEnginePage* page) {
    // The ids are copied first because finish removes entries during the loop; entries whose page
    // is already gone are closed too.
    const QList<int> replies = m_pending.keys();
    for (int replyId : replies) {
        const Pending& pending = m_pending[replyId];
        if (pending.from.isNull() || pending.from.data() == page)
            finish(replyId, QJsonObject{{QStringLiteral("e"), kPortClosed}});
    }
}

void ExtensionBridge::forget(const QString& id) {
    // Closes every pending message of one extension with the port-closed error.
    const QList<int> replies = m_pending.keys();
    for (int replyId : replies) {
        if (m_pending[replyId].extensionId == id)
            finish(replyId, QJsonObject{{QStringLiteral("e"), kPortClosed}});
    }
}

void ExtensionBridge::attachPopup(QWebEnginePage* popup, QWebEnginePage* tab) {
    // Connections to the previous popup and tab are dropped first, so their later reloads no
    // longer touch pending messages.
    for (const QMetaObject::Connection& connection : std::as_const(m_pageConnections))
        disconnect(connection);
    m_pageConnections.clear();
    m_popup = popup;
    m_tab = tab;
    for (QWebEnginePage* page : {popup, tab}) {
        if (!page)
            continue;
        // Either page going away or starting a new load closes the messages waiting on it.
        m_pageConnections << connect(page, &QObject::destroyed, this, [this, page] { failPendingFrom(page); });
        m_pageConnections << connect(page, &QWebEnginePage::loadStarted, this, [this, page] { failPendingFrom(page); });
    }
}

QWebEnginePage* ExtensionBridge::popupOf(const QString& id) const {
    if (!m_popup)
        return nullptr;
    const QUrl url = m_popup->url();
    // Found only while the popup shows a page of that extension; once it navigates elsewhere there
    // is none.
    return url.scheme() == QLatin1String(kExtensionScheme) && url.host() == id ? m_popup.data() : nullptr;
}

int ExtensionBridge::tabId() const {
    // One counter serves all bridges, and the id sticks to the page as a property, so a page keeps
    // its id across calls; callers make sure m_tab is set.
    static int nextId = 1;
    QVariant id = m_tab->property("ruvoExtensionTabId");
    if (!id.isValid()) {
        id = nextId++;
        m_tab->setProperty("ruvoExtensionTabId", id);
    }
    return id.toInt();
}

QJsonObject ExtensionBridge::tabInfo() const {
    // Reports one window with one active tab at index 0.
    return QJsonObject{{QStringLiteral("id"), tabId()},
                       {QStringLiteral("index"), 0},
                       {QStringLiteral("windowId"), 1},
                       {QStringLiteral("active"), true},
                       {QStringLiteral("highlighted"), true},
                       {QStringLiteral("pinned"), false},
                       {QStringLiteral("incognito"), false},
                       {QStringLiteral("status"), QStringLiteral("complete")},
                       {QStringLiteral("url"), m_tab->url().toString()},
                       {QStringLiteral("title"), m_tab->title()}};
}
