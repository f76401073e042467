// The menu-bar item and maintenance requests, with the agent serving real consoles: what the
// menu shows, what choosing its first entry sends, and the pane's switches.
#include "agentfixture.h"
#include "distributednotifications.h"
#include "processes.h"
#include "tcprelay.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileInfo>

#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace std::chrono_literals;

namespace {

const QStringList kFullMenu{QStringLiteral("Request Maintenance"), QString(), QStringLiteral("Settings...")};
const QStringList kPendingMenu{QStringLiteral("Cancel Maintenance Request"), QString(), QStringLiteral("Settings...")};

class MenuBar : public AgentFixture
{
protected:
    bool stateBecomes(const QStringList &titles, const QString &image)
    {
        return TempRoot::waitUntil([&] {
            const auto state = controller->menuBar().statusItemState();
            return state.shown && state.titles == titles && state.image == image;
        });
    }

    static QString describe(const MenuBarArea::StatusItemState &state)
    {
        return QStringLiteral("shown %1, [%2], image %3").arg(state.shown).arg(state.titles.join(u'|'), state.image);
    }
};

TEST_F(MenuBar, ARequestFromTheMenuReachesEveryConsoleUntilItIsCancelled)
{
    start();
    Console &first = connectConsole();
    Console &second = connectConsole();
    ASSERT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal"))) << describe(controller->menuBar().statusItemState()).toStdString();
    EXPECT_EQ(controller->menuBar().statusItemState().toolTip, QStringLiteral("Mendwick Network Client"));

    controller->menuBar().chooseStatusMenuEntry(0);
    EXPECT_TRUE(controller->context().maintenanceRequested());
    EXPECT_TRUE(stateBecomes(kPendingMenu, QStringLiteral("maintenance"))) << describe(controller->menuBar().statusItemState()).toStdString();
    EXPECT_EQ(first.agent()->call("initialConfiguration").toMap().value(QStringLiteral("maintenanceRequested")), QVariant(true));
    // The menu's reports leave from the agent's report thread: wait for them.
    for (Console *console : {&first, &second}) {
        const auto request = waitForMessage(*console->probe, "requestMaintenance:");
        EXPECT_EQ(request.arguments, QVariantList{AgentIdentity::hostName()});
    }

    // Choosing it again cancels; so does a console, for a request made later.
    controller->menuBar().chooseStatusMenuEntry(0);
    EXPECT_FALSE(controller->context().maintenanceRequested());
    EXPECT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal")));
    controller->menuBar().chooseStatusMenuEntry(0);
    second.agent()->send("cancelMaintenanceRequest");
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !controller->context().maintenanceRequested(); }));
    EXPECT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal"))) << describe(controller->menuBar().statusItemState()).toStdString();
    for (Console *console : {&first, &second}) {
        TempRoot::waitUntil([&] {
            return console->probe->count("requestMaintenance:") >= 2 && console->probe->count("cancelMaintenance:") >= 2;
        }, kPatience);
        drain(*console);
        EXPECT_EQ(console->probe->count("requestMaintenance:"), 2);
        // One from the menu, one from the console (the fresh menu's came before they registered).
        EXPECT_EQ(console->probe->count("cancelMaintenance:"), 2);
    }

    // A menu built while the service is down shows the disconnected image, also after its cancel.
    controller->vending().stopService();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller->isConnected(); }));
    controller->menuBar().showMenuBarItem();
    EXPECT_TRUE(stateBecomes(kFullMenu, QStringLiteral("disconnected"))) << describe(controller->menuBar().statusItemState()).toStdString();
}

/// A desktop's tray host: the StatusNotifier watcher on a session-bus connection of its own. It
/// takes only the items of this process's agent (other agents may share the session bus), and
/// reads and uses an item the way a host does, over the bus.
class TrayHost final : public QDBusVirtualObject
{
public:
    TrayHost() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("test-tray-host"))) {}
    ~TrayHost() override
    {
        stop();
        QDBusConnection::disconnectFromBus(QStringLiteral("test-tray-host"));
    }

    bool start()
    {
        return m_bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), this)
               && m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    void stop()
    {
        m_bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        std::scoped_lock lock(m_mutex);
        m_item.clear();
    }
    /// The bus name of the item registered last, empty before one is.
    QString item() const
    {
        std::scoped_lock lock(m_mutex);
        return m_item;
    }

    /// The item's pictures (IconPixmap): each one's width, height and byte count.
    QList<std::array<int, 3>> iconPixmaps()
    {
        const QDBusMessage reply = call(item(), QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("IconPixmap")});
        QList<std::array<int, 3>> pixmaps;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return pixmaps;
        const QDBusArgument array = reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray argb;
            array.beginStructure();
            array >> width >> height >> argb;
            array.endStructure();
            pixmaps.append({width, height, int(argb.size())});
        }
        array.endArray();
        return pixmaps;
    }
    /// The labels of the item's menu in order (an empty one for a separator) with their ids.
    QList<std::pair<int, QString>> menu()
    {
        const QDBusMessage reply = call(item(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                        QStringLiteral("GetLayout"), {0, -1, QStringList()});
        QList<std::pair<int, QString>> entries;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return entries;
        const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
        int id = 0;
        QVariantMap properties;
        root.beginStructure();
        root >> id >> properties;
        root.beginArray();
        while (!root.atEnd()) {
            QDBusVariant child;
            root >> child;
            const QDBusArgument entry = child.variant().value<QDBusArgument>();
            entry.beginStructure();
            entry >> id >> properties;
            entry.beginArray();
            while (!entry.atEnd()) {
                QDBusVariant grandChild;
                entry >> grandChild;
            }
            entry.endArray();
            entry.endStructure();
            entries.append({id, properties.value(QStringLiteral("label")).toString()});
        }
        root.endArray();
        root.endStructure();
        return entries;
    }
    /// Clicks menu entry `id`.
    bool click(int id)
    {
        return call(item(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                    {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u})
                   .type() == QDBusMessage::ReplyMessage;
    }

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.kde.StatusNotifierWatcher\">"
                              "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
                              "</interface>");
    }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("RegisterStatusNotifierItem"))
            return false;
        if (message.service() == QDBusConnection::sessionBus().baseService()) {
            std::scoped_lock lock(m_mutex);
            m_item = message.arguments().value(0).toString();
        }
        connection.send(message.createReply());
        return true;
    }

private:
    /// A call to the agent's item, whose objects answer on this thread's event loop: made from
    /// another thread while this one serves.
    QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &member,
                      const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
        message.setArguments(arguments);
        auto answer = std::async(std::launch::async, [this, message] { return m_bus.call(message, QDBus::Block, 10000); });
        TempRoot::waitUntil([&] { return answer.wait_for(0s) == std::future_status::ready; });
        return answer.get();
    }

    QDBusConnection m_bus;
    mutable std::mutex m_mutex;
    QString m_item;
};

// Without a tray host the item is kept but shown nowhere and no picture is made; a host that
// starts later shows it, reads its picture (made then) and uses its menu over the bus; a host
// that goes and comes back takes it again.
TEST_F(MenuBar, ATrayHostThatStartsLaterShowsTheItemAndOnlyThenAreItsPicturesMade)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: run under scripts/services";
    start();
    Console &console = connectConsole();
    ASSERT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal"))) << describe(controller->menuBar().statusItemState()).toStdString();
    TempRoot::processEventsFor(300ms);
    EXPECT_FALSE(controller->menuBar().statusItemState().inTray);
    EXPECT_TRUE(controller->icons().iconDict().isEmpty()) << "a picture was made with no host to show it";

    TrayHost host;
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return controller->menuBar().statusItemState().inTray && !host.item().isEmpty(); }));
    const QList<std::array<int, 3>> pixmaps = host.iconPixmaps();
    ASSERT_EQ(pixmaps.size(), 1);
    EXPECT_EQ(pixmaps[0], (std::array<int, 3>{36, 36, 36 * 36 * 4}));
    EXPECT_FALSE(controller->icons().iconDict().isEmpty());

    const QList<std::pair<int, QString>> menu = host.menu();
    QStringList labels;
    for (const auto &entry : menu)
        labels << entry.second;
    ASSERT_EQ(labels, kFullMenu);
    ASSERT_TRUE(host.click(menu[0].first));
    EXPECT_TRUE(stateBecomes(kPendingMenu, QStringLiteral("maintenance"))) << describe(controller->menuBar().statusItemState()).toStdString();
    EXPECT_EQ(waitForMessage(*console.probe, "requestMaintenance:").arguments, QVariantList{AgentIdentity::hostName()});
    EXPECT_EQ(host.menu().value(0).second, kPendingMenu[0]);

    host.stop();
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !controller->menuBar().statusItemState().inTray; }));
    ASSERT_TRUE(host.start());
    EXPECT_TRUE(TempRoot::waitUntil([&] { return controller->menuBar().statusItemState().inTray && !host.item().isEmpty(); }));
    EXPECT_EQ(host.menu().value(0).second, kPendingMenu[0]);
}

// The menu never waits for a console: its reports leave from the agent's report thread, so a
// console that stopped answering holds neither the menu nor the other consoles' reports for good.
TEST_F(MenuBar, AConsoleThatStopsAnsweringNeverHoldsTheMenu)
{
    start();
    TcpRelay relay(quint16(controller->listenPortNumber()));
    auto stalled = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), relay.port(), TestKeys::connectionOptions());
    ASSERT_TRUE(stalled.ok()) << stalled.errorText().toStdString();
    ConsoleProbe stalledProbe;
    stalled.value()->rootProxy()->send("setErrorCallback:", {stalledProbe.byReference()});
    stalled.value()->rootProxy()->call("ping");
    // Registered after the stalled console, so its reports come after the stalled one's.
    Console &answering = connectConsole();
    ASSERT_EQ(controller->context().consoles().objects().size(), 2);
    ASSERT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal"))) << describe(controller->menuBar().statusItemState()).toStdString();
    relay.hold(TcpRelay::From::Server);   // the agent's questions never reach the stalled console

    controller->menuBar().chooseStatusMenuEntry(0);
    // Back at once: the question to the stalled console has not even timed out yet.
    EXPECT_EQ(controller->context().consoles().objects().size(), 2);
    EXPECT_TRUE(stateBecomes(kPendingMenu, QStringLiteral("maintenance"))) << describe(controller->menuBar().statusItemState()).toStdString();
    // Once it has, the stalled console is dropped and the answering one gets the request.
    const auto request = waitForMessage(*answering.probe, "requestMaintenance:");
    EXPECT_EQ(request.arguments, QVariantList{AgentIdentity::hostName()});
    // The walk drops the consoles that failed once it has been round them all.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return controller->context().consoles().objects().size() == 1; }));
    EXPECT_EQ(stalledProbe.count("requestMaintenance:"), 0);
}

class MenuWithoutRequests : public MenuBar, public ::testing::WithParamInterface<QVariant>
{
};

TEST_P(MenuWithoutRequests, OffersOnlyTheSettingsAndAConsoleCancelLeavesTheFlag)
{
    start({{QStringLiteral("enableMaintenanceRequests"), GetParam()}});
    Console &console = connectConsole();
    ASSERT_TRUE(stateBecomes({QStringLiteral("Settings...")}, QStringLiteral("normal")))
        << describe(controller->menuBar().statusItemState()).toStdString();

    controller->context().setMaintenanceRequested(true);
    console.agent()->send("cancelMaintenanceRequest");
    drain(console);
    EXPECT_TRUE(controller->context().maintenanceRequested());
    EXPECT_EQ(console.probe->count("cancelMaintenance:"), 1);
}

INSTANTIATE_TEST_SUITE_P(Values, MenuWithoutRequests, ::testing::Values(QVariant(0), QVariant(false)),
                         [](const auto &info) { return std::string(info.param.typeName()); });

TEST_F(MenuBar, ThePaneShowsAndHidesTheItemAndSwitchesRequestsOnAndOff)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: run under scripts/services";
    start({{QStringLiteral("showMenuBarIcon"), 0}});
    Console &console = connectConsole();
    EXPECT_FALSE(controller->menuBar().statusItemState().shown);

    auto post = [](const char *name) { ASSERT_TRUE(DistributedNotifications::post(QLatin1String(name)).ok()); };
    post("VSMDWKClientMenuBarIconShow");
    EXPECT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal"))) << describe(controller->menuBar().statusItemState()).toStdString();

    controller->context().setObject(0, QStringLiteral("enableMaintenanceRequests"));
    controller->context().setMaintenanceRequested(true);
    post("VSMDWKClientMaintenanceDisable");
    EXPECT_TRUE(stateBecomes({QStringLiteral("Settings...")}, QStringLiteral("normal")))
        << describe(controller->menuBar().statusItemState()).toStdString();
    EXPECT_FALSE(controller->context().maintenanceRequested());

    controller->context().setObject(1, QStringLiteral("enableMaintenanceRequests"));
    post("VSMDWKClientMaintenanceEnable");
    EXPECT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal"))) << describe(controller->menuBar().statusItemState()).toStdString();

    post("VSMDWKClientMenuBarIconHide");
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !controller->menuBar().statusItemState().shown; }));
    // The main thread's reports leave from the report thread: wait for them, then for anything more.
    TempRoot::waitUntil([&] { return console.probe->count("cancelMaintenance:") >= 4; }, kPatience);
    drain(console);
    // Each rebuild of the item and its removal told the consoles that no request is pending.
    EXPECT_EQ(console.probe->count("cancelMaintenance:"), 4);
}

TEST_F(MenuBar, SettingsOpensThePaneProgramOnce)
{
    // The pane's program in the client bundle: a stand-in that runs until it is ended.
    const QString program = root.localRoot()
        + QStringLiteral("/Library/PreferencePanes/Mendwick Network Client.prefPane/Contents/MacOS/Mendwick Network Client");
    QDir().mkpath(QFileInfo(program).path());
    ASSERT_TRUE(QFile::copy(TempRoot::standInTool(), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    start();
    ASSERT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal"))) << describe(controller->menuBar().statusItemState()).toStdString();

    const int settings = int(kFullMenu.indexOf(QStringLiteral("Settings...")));
    controller->menuBar().chooseStatusMenuEntry(settings);
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !Processes::findByPath(program, ::geteuid()).isEmpty(); }));
    controller->menuBar().chooseStatusMenuEntry(settings);
    TempRoot::processEventsFor(300ms);
    const QList<RunningProcess> panes = Processes::findByPath(program, ::geteuid());
    EXPECT_EQ(panes.size(), 1) << "an open pane is not opened again";
    Processes::quit(panes);
    EXPECT_TRUE(TempRoot::waitUntil([] { return TempRoot::runningChildren() == 0; }));
}

} // namespace
