#pragma once

// What the tab tests share: a tiny HTTP server on loopback, the set-up of an engine test program, and small
// look-ups in a window.

#include "app/run_mode.h"
#include "i18n/ui_text.h"
#include "storage/settings.h"
#include "tests/support/engine_test.h"
#include "window/main_window.h"

#include <QHash>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QSettings>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <QWebEngineView>

inline constexpr int kLoadTimeout = 20000;

// Reached as http://site.test:PORT/ through the engine's host resolver rules. It answers each path with its page (by
// default a page titled with the path), counts requests, and can hold the answer of a path back until the test
// releases it, so that a load stays under way.

class LocalServer : public QObject {
public:
    explicit LocalServer(QObject* parent = nullptr) : QObject(parent) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://site.test:%1%2").arg(m_server.serverPort()).arg(path));
    }
    void setPage(const QString& path, const QByteArray& html) { m_pages.insert(path, html); }
    void hold(const QString& path) { m_held.insert(path, {}); }
    /// Answers every held request of `path` and stops holding it.
    void release(const QString& path) {
        const auto sockets = m_held.take(path);
        for (const QPointer<QTcpSocket>& socket : sockets) {
            if (socket)
                reply(socket, path);
        }
    }
    int requests(const QString& path) const { return m_requests.value(path); }
    bool isHolding(const QString& path) const { return !m_held.value(path).isEmpty(); }

private:
    void answer(QTcpSocket* socket) {
        if (socket->property("answered").toBool() || !socket->canReadLine())
            return;
        socket->setProperty("answered", true);
        const QString path = QString::fromLatin1(socket->readLine()).section(QLatin1Char(' '), 1, 1);
        ++m_requests[path];
        if (m_held.contains(path))
            m_held[path].append(socket);
        else
            reply(socket, path);
    }
    void reply(QTcpSocket* socket, const QString& path) {
        const QByteArray body = m_pages.value(path, "<title>" + path.mid(1).toUtf8() + "</title>" + path.toUtf8());
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                      "Content-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, QByteArray> m_pages;
    QHash<QString, QList<QPointer<QTcpSocket>>> m_held;
    QHash<QString, int> m_requests;
};

/// Before the application exists: test names resolve to the local server (the double quotes keep the rule one
/// engine argument), the settings are the browser's, and the internal scheme is known.
inline void prepareEngineTest() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--host-resolver-rules=\"MAP *.test 127.0.0.1\"");
    QCoreApplication::setOrganizationName(QStringLiteral("Ruvo"));
    QCoreApplication::setApplicationName(QStringLiteral("RuvoBrowser"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    registerRuvoScheme();
}

/// Changes the stored settings that the next window starts with.
template <typename Change> void changeStoredSettings(Change change) {
    Settings settings = Settings::defaults();
    SettingsStore store;
    store.load(settings);
    change(settings);
    store.save(settings);
}

inline QWebEngineView* viewAt(MainWindow& window, int index) {
    return qobject_cast<QWebEngineView*>(window.tabs()->widget(index));
}

inline QLineEdit* addressBar(MainWindow& window) {
    const auto edits = window.findChildren<QLineEdit*>();
    for (QLineEdit* edit : edits) {
        if (edit->placeholderText() == uiText("search.placeholder"))
            return edit;
    }
    return nullptr;
}
