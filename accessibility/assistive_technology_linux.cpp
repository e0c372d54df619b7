#include "accessibility/assistive_technology.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

constexpr int kStatusTimeoutMs = 1000;

} // namespace

bool assistiveTechnologyOn() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    ask << QStringLiteral("org.a11y.Status");
    // Asking must not start the accessibility bus on a desktop that has none running.
    ask.setAutoStartService(false);
    const QDBusMessage reply = bus.call(ask, QDBus::Block, kStatusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariantMap status = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    // The toolkit's own bridge turns on for either, so the page content follows the same rule.
    return status.value(QStringLiteral("IsEnabled")).toBool() ||
           status.value(QStringLiteral("ScreenReaderEnabled")).toBool();
}

void exposeWebContentWhenAssistiveTechnologyOn() {
    // A value the user set already stays: the engine reads only whether it is set.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY") || !assistiveTechnologyOn())
        return;
    qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
}
