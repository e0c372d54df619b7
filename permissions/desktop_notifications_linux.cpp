// Page notifications on freedesktop systems: the Notifications D-Bus service of the desktop shows them. Without a
// session bus they are dropped.

#include "permissions/desktop_notifications.h"

#include "i18n/ui_text.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <QWebEngineNotification>
#include <QWebEngineProfile>

void presentNotificationsOnDesktop(QWebEngineProfile* profile) {
    profile->setNotificationPresenter([](std::unique_ptr<QWebEngineNotification> notification) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // The site is named in the title, so a page cannot pass its message off as the browser's own; the body
        // may be read as markup by the desktop, so the page's text is escaped.
        const QString site = notification->origin().host();
        const QString title =
            site.isEmpty() ? notification->title() : site + QStringLiteral(": ") + notification->title();
        call << uiText("app.name") << uint(0) << QString() << title << notification->message().toHtmlEscaped()
             << QStringList() << QVariantMap() << int(-1);
        bus.call(call, QDBus::NoBlock);
        notification->show();
    });
}
