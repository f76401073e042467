// A desktop's tray host in its smallest form, for the demo workstations of scripts/shots: it
// answers as the StatusNotifier watcher on the session bus of its environment, so that the agent
// started on that bus shows its menu-bar item there, then chooses one entry of the item's menu as
// a workstation's user would (the entry is found by its label in the exported menu).
//   demo-tray-host <label> <ready-file>
// Writes "ready" to <ready-file> once it answers as the watcher, prints "chose <label>" and exits
// 0 after choosing, or exits 1 after 60 s without the entry.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <cstdio>

namespace {

// One entry of a com.canonical.dbusmenu layout: (id, properties, children).
struct MenuNode
{
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;
};

MenuNode readNode(const QDBusArgument &argument)
{
    MenuNode node;
    argument.beginStructure();
    argument >> node.id;
    argument >> node.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        const QVariant value = child.variant();
        if (value.canConvert<QDBusArgument>())
            node.children << readNode(value.value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

int findLabel(const MenuNode &node, const QString &label)
{
    QString text = node.properties.value(QStringLiteral("label")).toString();
    text.remove(u'_');   // mnemonics
    text.remove(u'&');
    if (text == label)
        return node.id;
    for (const MenuNode &child : node.children) {
        if (const int id = findLabel(child, label); id > 0)
            return id;
    }
    return 0;
}

class Watcher final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit Watcher(QString label) : m_label(std::move(label)) {}

    QStringList items() const { return m_items; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        // The item names its bus name, or an object path on the caller's connection.
        const QString owner = service.startsWith(u'/') ? message.service() : service;
        m_items << owner;
        Q_EMIT StatusNotifierItemRegistered(owner);
        m_owner = owner;
        tryChoose();
    }
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

public:
    // The menu is exported a moment after the item registers; ask until the entry is there.
    void tryChoose()
    {
        if (m_owner.isEmpty())
            return;
        QDBusMessage layout = QDBusMessage::createMethodCall(m_owner, QStringLiteral("/MenuBar"),
                                                             QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
        layout << 0 << -1 << QStringList();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(layout, QDBus::Block, 5000);
        int id = 0;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() >= 2)
            id = findLabel(readNode(reply.arguments().at(1).value<QDBusArgument>()), m_label);
        if (id <= 0) {
            QTimer::singleShot(300, this, &Watcher::tryChoose);
            return;
        }
        QDBusMessage event = QDBusMessage::createMethodCall(m_owner, QStringLiteral("/MenuBar"),
                                                            QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
        event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
        QDBusConnection::sessionBus().call(event, QDBus::Block, 5000);
        std::printf("chose %s\n", qPrintable(m_label));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

private:
    const QString m_label;
    QStringList m_items;
    QString m_owner;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: demo-tray-host <label> <ready-file>\n");
        return 64;
    }
    Watcher watcher(QString::fromUtf8(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                | QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "demo-tray-host: cannot answer as the watcher: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QFile ready(QString::fromUtf8(argv[2]));
    if (ready.open(QIODevice::WriteOnly))
        ready.write("ready\n");
    ready.close();
    QTimer::singleShot(60000, &app, [] {
        std::fprintf(stderr, "demo-tray-host: the menu entry did not appear\n");
        QCoreApplication::exit(1);
    });
    return app.exec();
}

#include "trayhost.moc"
