/*
 * Bundles the pieces an extension test needs, meant to be used in order: the file table is written
 * to a folder with writeFiles and installed from there, PageServer::listen is called before any
 * url() is built, and pages built from those URLs are opened with load, which blocks until the
 * engine reports the outcome. Every URL from one server shares its loopback port and differs only
 * in host and path, so one server stands in for several sites. The content script stores its mark
 * in the root element's data-marker attribute, where tests read it back.
 */
#pragma once

// A small extension written by the tests themselves, and a loopback web server for the pages it runs on.
// The extension's content script marks every page of site.test (but not its /skip/ pages) with a localised text,
// counts its runs in storage.local and answers messages; its popup writes storage, asks the active tab's content
// script for the page title and answers messages from it.

#include "tests/support/engine_test.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QtTest>

namespace fixture {

// Built once on first call as a function-local static, so every caller gets a reference to the
// same table. Keys are slash-separated paths relative to the extension root, which writeFiles
// joins onto a folder. The mark text comes from the locale files: with the en locale,
// getMessage('mark', 'Marker') fills $who$ from $1 and gives "marked by Marker".
inline const QHash<QString, QByteArray>& markerFiles() {
    static const QHash<QString, QByteArray> files{
        {QStringLiteral("manifest.json"), R"({
  "manifest_version": 3,
  "name": "__MSG_name__",
  "version": "1.0",
  "description": "Marks the pages of site.test.",
  "default_locale": "en",
  "permissions": ["storage", "activeTab"],
  "action": {"default_popup": "popup/popup.html"},
  "content_scripts": [{
    "matches": ["*://site.test/*"],
    "exclude_matches": ["*://site.test/skip/*"],
    "js": ["content.js"],
    "css": ["content.css"],
    "run_at": "document_end"
  }]
})"},
        {QStringLiteral("_locales/en/messages.json"), R"({
  "name": {"message": "Marker"},
  "mark": {"message": "marked by $who$", "placeholders": {"who": {"content": "$1"}}}
})"},
        {QStringLiteral("_locales/de/messages.json"), R"({
  "name": {"message": "Markierer"},
  "mark": {"message": "markiert von $who$", "placeholders": {"who": {"content": "$1"}}}
})"},
        {QStringLiteral("content.js"), R"('use strict';
document.documentElement.dataset.marker = chrome.i18n.getMessage('mark', 'Marker');
chrome.storage.local.get({runs: 0}).then(function (items) { return chrome.storage.local.set({runs: items.runs + 1}); });
chrome.runtime.onMessage.addListener(function (message, sender, sendResponse) {
  if (message.ask === 'title') sendResponse({title: document.title, marker: document.documentElement.dataset.marker});
  if (message.ask === 'later') { setTimeout(function () { sendResponse({later: sender.id}); }, 20); return true; }
});
)"},
        {QStringLiteral("content.css"), "html { outline-color: rgb(1, 2, 3); }\n"},
        {QStringLiteral("popup/popup.html"), R"(<!doctype html>
<html><head><meta charset="utf-8"><title>popup</title><script src="popup.js"></script></head>
<body style="margin:0"><div id="box" style="width:100px;height:50px">Marker</div></body></html>
)"},
        {QStringLiteral("popup/popup.js"), R"('use strict';
chrome.runtime.onMessage.addListener(function (message, sender, sendResponse) {
  if (message.from === 'content') sendResponse({pong: sender.url});
});
chrome.storage.local.set({fromPopup: 'yes'}, function () {
  chrome.tabs.query({active: true, currentWindow: true}, function (tabs) {
    if (!tabs.length) { document.title = 'no tab'; return; }
    chrome.tabs.sendMessage(tabs[0].id, {ask: 'title'}).then(function (answer) {
      document.title = 'answer:' + JSON.stringify(answer);
    }, function (error) { document.title = 'error:' + error.message; });
  });
});
)"},
    };
    return files;
}

/// Writes the files below `folder` (created as needed).
inline bool writeFiles(const QString& folder, const QHash<QString, QByteArray>& files) {
    // Stops at the first folder or file that cannot be made and returns false, leaving files
    // already written in place; an empty table writes nothing and returns true.
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = folder + QLatin1Char('/') + it.key();
        // mkpath also succeeds when the folder already exists, so several keys under one folder,
        // such as the two popup files, do not fail on the second one.
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile file(path);
        // WriteOnly truncates an existing file, and a short write counts as a failure just like a
        // failed open.
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

/// Answers every GET with a small page titled after its path.
class PageServer : public QObject {
public:
    // Drains every connection queued when the signal fires. Each socket's readyRead handler uses
    // the socket itself as its context, so the handler goes away with that socket.
    explicit PageServer(QObject* parent = nullptr) : QObject(parent) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { answer(socket); });
        });
    }
    // Binds to the loopback address on a port the system picks. Until this returns true,
    // serverPort() is 0, so url() is only usable afterwards.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QUrl url(const QString& host, const QString& path) const {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(m_server.serverPort()).arg(path));
    }

private:
    // Runs on every readyRead but answers only once per socket. It waits until a whole request
    // line has arrived, then sets a dynamic property so later chunks such as headers are ignored.
    static void answer(QTcpSocket* socket) {
        if (!socket->canReadLine() || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        // The path is the second space-separated field of the request line; e.g. "GET /skip/page
        // HTTP/1.1" gives /skip/page. A line without a space gives an empty path rather than an
        // error.
        const QByteArray path = socket->readLine().split(' ').value(1);
        // The path goes into the title unescaped, so a request for /page produces the title "page
        // /page".
        const QByteArray body = "<!doctype html><title>page " + path + "</title><p>text</p>";
        // Content-Length and Connection: close let the client finish the load without waiting for
        // more bytes.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // The queued response is written before the connection closes, so each connection serves
        // exactly one request.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
};

/// Loads the URL and waits for the load to finish.
inline bool load(QWebEnginePage* page, const QUrl& url, int timeout = 20000) {
    // Both flags are captured by reference, so the connection is dropped before they go out of
    // scope, whether the load finished or the wait ran out.
    bool finished = false;
    bool ok = false;
    // Uses the page as context, so the handler is also dropped if the page is destroyed during the
    // wait.
    const auto connection = QObject::connect(page, &QWebEnginePage::loadFinished, page, [&](bool success) {
        finished = true;
        ok = success;
    });
    page->load(url);
    (void)QTest::qWaitFor([&] { return finished; }, timeout);
    QObject::disconnect(connection);
    // A timeout and a failed load both return false, so callers cannot tell the two apart.
    return ok;
}

} // namespace fixture
