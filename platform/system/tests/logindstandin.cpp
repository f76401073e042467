// A stand-in for systemd-logind on a private bus, for the session tests. It owns
// org.freedesktop.login1 and answers what the session monitor asks: the seat's ActiveSession,
// a session's Name, Class and Active, GetSessionByPID (no session, as for a program its user's
// service manager started) and GetUser with the user's Display session. Tests drive it through
// the interface "org.mdwk.test.LogindControl" on /org/freedesktop/login1:
//   AddSession(s id, s user, s class, u uid)   a session on seat0 (class "user" or "greeter")
//   Activate(s id)                             the session takes the seat ("" = none)
//   SetDisplay(u uid, s id)                    the user's display session
//   Sleep(b starting), Shutdown(b starting)    PrepareForSleep / PrepareForShutdown
//   Lock(s id), Unlock(s id)                   the session's Lock / Unlock signals
// Usage: logind-standin <bus address>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>

#include <cstdio>

namespace {

// The seat, session and user paths all lie below this one, which is why a single SubPath
// registration in main() covers them.
const QString kRoot = QStringLiteral("/org/freedesktop/login1");
const QString kSeat = QStringLiteral("/org/freedesktop/login1/seat/seat0");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

struct Session
{
    QString user;
    QString sessionClass;
    uint uid = 0;
};

// Id "3" gives a path ending in "session/_3". The id goes in unescaped, so it may hold only
// letters, digits and underscores, the characters D-Bus allows in a path element.
QString sessionPath(const QString &id)
{
    return QStringLiteral("/org/freedesktop/login1/session/_") + id;
}

QString userPath(uint uid)
{
    return QStringLiteral("/org/freedesktop/login1/user/_%1").arg(uid);
}

// Builds the D-Bus structure of an id and an object path by hand, so no custom type has to be
// registered. An object path may not be empty, so "/" stands for no object.
QVariant reference(const QString &id, const QString &path)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << id << QDBusObjectPath(path.isEmpty() ? QStringLiteral("/") : path);
    argument.endStructure();
    return QVariant::fromValue(argument);
}

// Answers calls from plain maps that the control calls fill. One virtual object serves the root
// and the paths below it, so sessions and users need no objects of their own: propertyOf() finds
// them by path.
class Logind final : public QDBusVirtualObject
{
public:
    explicit Logind(QDBusConnection bus) : m_bus(bus) {}

    QString introspect(const QString &) const override { return {}; }

    // Tries property reads first, then the two manager calls, then the control interface;
    // returning false leaves the message unhandled. A control call changes the state and sends its
    // signals before its empty reply, so a test that waits for the reply knows the change has been
    // made.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (message.interface() == kProperties && member == QLatin1String("Get") && args.size() == 2) {
            bool found = false;
            const QVariant value = propertyOf(message.path(), args.at(1).toString(), &found);
            if (!found)
                return reply(connection, message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                                  QStringLiteral("no such property")));
            // Get returns a variant, so the value needs the QDBusVariant wrapper; without it the
            // bare type would be sent.
            return reply(connection, message.createReply(QVariant::fromValue(QDBusVariant(value))));
        }
        if (member == QLatin1String("GetSessionByPID"))
            return reply(connection, message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                                              QStringLiteral("PID does not belong to any known session")));
        if (member == QLatin1String("GetUser") && args.size() == 1)
            return reply(connection, message.createReply(QVariant::fromValue(QDBusObjectPath(userPath(args.at(0).toUInt())))));
        if (message.interface() != QLatin1String("org.mdwk.test.LogindControl"))
            return false;

        if (member == QLatin1String("AddSession") && args.size() == 4) {
            // Adding an id again replaces the session. No signal goes out, here or in SetDisplay,
            // so a client sees the change on its next read.
            m_sessions.insert(args.at(0).toString(), Session{args.at(1).toString(), args.at(2).toString(), args.at(3).toUInt()});
        } else if (member == QLatin1String("Activate") && args.size() == 1) {
            // Kept before the overwrite because both sessions need a signal: going from "1" to "2"
            // sends Active false for "1" and true for "2".
            const QString previous = m_active;
            m_active = args.at(0).toString();
            // ActiveSession is announced as invalidated, without its value, so a listener has to
            // read it again; Active below comes with its value.
            emitChanged(kSeat, QStringLiteral("org.freedesktop.login1.Seat"), {}, {QStringLiteral("ActiveSession")});
            for (const QString &id : {previous, m_active}) {
                if (!id.isEmpty() && m_sessions.contains(id))
                    emitChanged(sessionPath(id), QStringLiteral("org.freedesktop.login1.Session"),
                                {{QStringLiteral("Active"), id == m_active}}, {});
            }
        } else if (member == QLatin1String("SetDisplay") && args.size() == 2) {
            m_display.insert(args.at(0).toUInt(), args.at(1).toString());
        } else if ((member == QLatin1String("Sleep") || member == QLatin1String("Shutdown")) && args.size() == 1) {
            QDBusMessage signal = QDBusMessage::createSignal(
                kRoot, QStringLiteral("org.freedesktop.login1.Manager"),
                member == QLatin1String("Sleep") ? QStringLiteral("PrepareForSleep") : QStringLiteral("PrepareForShutdown"));
            signal << args.at(0).toBool();
            m_bus.send(signal);
        } else if ((member == QLatin1String("Lock") || member == QLatin1String("Unlock")) && args.size() == 1) {
            // The call's own name doubles as the signal name, and the id is not checked against
            // the known sessions.
            m_bus.send(QDBusMessage::createSignal(sessionPath(args.at(0).toString()),
                                                  QStringLiteral("org.freedesktop.login1.Session"), member));
        } else {
            return false;
        }
        return reply(connection, message.createReply());
    }

private:
    bool reply(const QDBusConnection &connection, const QDBusMessage &answer)
    {
        connection.send(answer);
        return true;
    }

    QVariant propertyOf(const QString &path, const QString &name, bool *found) const
    {
        *found = true;
        // An active id that was never added keeps its id but gets the path "/".
        if (path == kSeat && name == QLatin1String("ActiveSession"))
            return reference(m_active, m_sessions.contains(m_active) ? sessionPath(m_active) : QString());
        // Compares built paths instead of parsing an id out of the path. A known session with
        // another property name falls through to not found.
        for (auto it = m_sessions.constBegin(); it != m_sessions.constEnd(); ++it) {
            if (path != sessionPath(it.key()))
                continue;
            if (name == QLatin1String("Name"))
                return it->user;
            if (name == QLatin1String("Class"))
                return it->sessionClass;
            if (name == QLatin1String("Active"))
                return it.key() == m_active;
        }
        // A user exists here only after SetDisplay; until then reading Display gives
        // UnknownProperty, although GetUser hands out a path for whatever uid it is given.
        for (auto it = m_display.constBegin(); it != m_display.constEnd(); ++it) {
            if (path == userPath(it.key()) && name == QLatin1String("Display"))
                return reference(it.value(), sessionPath(it.value()));
        }
        *found = false;
        return {};
    }

    void emitChanged(const QString &path, const QString &interface, const QVariantMap &changed,
                     const QStringList &invalidated)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, kProperties, QStringLiteral("PropertiesChanged"));
        signal << interface << changed << invalidated;
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
    QMap<QString, Session> m_sessions;
    QMap<uint, QString> m_display;
    QString m_active;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: logind-standin <bus address>\n");
        return 64;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("logind"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "logind-standin: no bus\n");
        return 1;
    }
    Logind logind(bus);
    // The object is registered before the name, so a client that waits for the name to appear
    // finds it answering. SubPath also passes on calls for paths below the root.
    if (!bus.registerVirtualObject(kRoot, &logind, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fprintf(stderr, "logind-standin: cannot own org.freedesktop.login1\n");
        return 1;
    }
    return app.exec();
}
