/*
 * Opens a private connection to the accessibility bus whose address the session bus's org.a11y.Bus
 * service gives, and reads trees over it. nodes lists the registry root's children, one per
 * application. It keeps those owned by the requested process and walks each accepted frame depth
 * first. Each node costs several blocking calls of up to 10 seconds each (role, name, description,
 * state, children), and nothing is cached, so every call to nodes walks anew.
 */
#pragma once

// Reads an application's accessibility tree the way a screen reader does: over the session's accessibility bus
// (AT-SPI), from the registry's desktop down, one D-Bus call at a time.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

struct AtspiNode {
    QString role; // the role's name, as "push button"
    QString name;
    QString description;
    quint32 states = 0; // the first 32 state bits
    int depth = 0;
    QString frame; // the name of the window (frame, dialog) it belongs to
    bool inWebDocument = false;

    bool visible() const { return states & (1u << 30); } // ATSPI_STATE_VISIBLE
};

class AtspiTree {
public:
    /// Connects to the accessibility bus of the session bus.
    AtspiTree() {
        QDBusMessage ask =
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        // When this call fails, m_bus stays the unconnected connection it was built with, so
        // isConnected reports false and every later call returns an error reply.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return;
        // A fresh UUID gives each instance a connection name of its own, so trees on different
        // threads neither share a connection nor close one another's; this is also why copying is
        // deleted.
        m_name = QStringLiteral("atspi-") + QUuid::createUuid().toString(QUuid::Id128);
        m_bus = QDBusConnection::connectToBus(reply.arguments().value(0).toString(), m_name);
    }
    ~AtspiTree() { QDBusConnection::disconnectFromBus(m_name); }
    AtspiTree(const AtspiTree&) = delete;
    AtspiTree& operator=(const AtspiTree&) = delete;

    bool isConnected() const { return m_bus.isConnected(); }

    /// Every node of the windows of the process `pid` whose frame name `frameMatches` accepts (all when it is
    /// empty), in depth-first order; empty while that process has no application in the registry.
    QList<AtspiNode> nodes(qint64 pid, const std::function<bool(const QString&)>& frameMatches = {}) {
        QList<AtspiNode> found;
        const QList<Ref> apps =
            children({QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")});
        for (const Ref& app : apps) {
            // processOf gives -1 when the bus cannot tell the process, so such an application does
            // not match a real pid.
            if (processOf(app.bus) != pid)
                continue;
            for (const Ref& frame : children(app)) {
                const QString title = property(frame, "Name");
                // An empty function means no filter, so every frame is walked.
                if (!frameMatches || frameMatches(title))
                    walk(frame, 0, title, false, found);
            }
        }
        return found;
    }

private:
    struct Ref {
        QString bus;
        QString path;
    };

    QDBusMessage call(const Ref& ref, const QString& interface, const QString& method, const QVariantList& args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(ref.bus, ref.path, interface, method);
        message.setArguments(args);
        // A timeout or failure comes back as an error message rather than an exception, and
        // callers check it through type() or empty arguments.
        return m_bus.call(message, QDBus::Block, 10000);
    }

    QString property(const Ref& ref, const char* name) {
        const QDBusMessage reply = call(ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.a11y.atspi.Accessible"), QString::fromLatin1(name)});
        // Properties.Get wraps the value in a variant; an error reply or a value that is not a
        // string yields an empty QString.
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    }

    QList<Ref> children(const Ref& ref) {
        QList<Ref> list;
        const QDBusMessage reply =
            call(ref, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        // An error or empty reply gives no children, which ends the walk below this node.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return list;
        // GetChildren answers with an array of (bus name, object path) structures, read here pair
        // by pair.
        const QDBusArgument array = reply.arguments().constFirst().value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            Ref child;
            QDBusObjectPath path;
            array.beginStructure();
            array >> child.bus >> path;
            array.endStructure();
            child.path = path.path();
            list.append(child);
        }
        array.endArray();
        return list;
    }

    qint64 processOf(const QString& bus) {
        const QDBusMessage reply =
            call({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"), {bus});
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toLongLong() : -1;
    }

    void walk(const Ref& ref, int depth, const QString& frame, bool inWeb, QList<AtspiNode>& found) {
        // A guard against a tree that changes under the walk into a cycle.
        if (depth > 60 || found.size() > 20000)
            return;
        AtspiNode node;
        const QDBusMessage role = call(ref, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
        if (role.type() != QDBusMessage::ReplyMessage)
            return; // gone meanwhile
        node.role = role.arguments().value(0).toString();
        node.name = property(ref, "Name");
        node.description = property(ref, "Description");
        const QDBusMessage states = call(ref, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        // GetState gives an array of 32-bit words. Only the first is kept, and the rest are read
        // past so that the array is consumed to its end.
        if (!states.arguments().isEmpty()) {
            const QDBusArgument bits = states.arguments().constFirst().value<QDBusArgument>();
            bits.beginArray();
            // An empty state array leaves states at 0, so such a node does not count as visible.
            if (!bits.atEnd())
                bits >> node.states;
            while (!bits.atEnd()) {
                quint32 more = 0;
                bits >> more;
            }
            bits.endArray();
        }
        node.depth = depth;
        node.frame = frame;
        node.inWebDocument = inWeb;
        found.append(node);
        // Every node below a web document is flagged, but the document node itself is flagged only
        // when an ancestor already was.
        const bool web = inWeb || node.role == QLatin1String("web document");
        for (const Ref& child : children(ref))
            walk(child, depth + 1, frame, web, found);
    }

    QString m_name;
    // Starts as an unconnected connection with an empty name until the constructor reaches the
    // bus.
    QDBusConnection m_bus{QString()};
};
