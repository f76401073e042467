// The console's start against real agent programs in the network namespace of the test services,
// where an Avahi daemon of its own runs: agents announced by DNS-SD are found, resolved,
// connected and listed in order, an agent that dies or quits leaves the list, and the manual connections
// and groups of one run come back at the next start.
#include "ciskip.h"
#include "clientoutlinemodel.h"
#include "consolefixture.h"
#include "servicebrowserthread.h"
#include "vsservicegroup.h"
#include "workstation.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {
QString titleOf(const AdminCore::OutlineItem &item)
{
    if (const auto *service = std::get_if<ServicePtr>(&item))
        return (*service)->state().name;
    return std::get<std::shared_ptr<VSServiceGroup>>(item)->state().name;
}

// The client of a workstation found by DNS-SD (other tests may announce services meanwhile).
ServicePtr announcedClient(const AdminCore &core, quint16 port)
{
    for (const ServicePtr &service : core.allServices()) {
        if (const VSService::State fields = service->state(); !fields.isManual && fields.port == port)
            return service;
    }
    return nullptr;
}

// The same, once it is connected and configured.
ServicePtr configuredClient(const AdminCore &core, quint16 port)
{
    const ServicePtr client = announcedClient(core, port);
    return client && ConsoleFixture::configured(client) ? client : nullptr;
}

ServicePtr manualClient(const AdminCore &core, const QString &name)
{
    for (const ServicePtr &service : core.allServices()) {
        if (const VSService::State fields = service->state(); fields.isManual && fields.name == name)
            return service;
    }
    return nullptr;
}

// The console's own name registry, empty: the agents register theirs elsewhere.
class NameRegistryScope
{
public:
    NameRegistryScope() : m_saved(qgetenv("MDWK_REMOTE_NAMES"))
    {
        qputenv("MDWK_REMOTE_NAMES", QFile::encodeName(m_dir.path() + QStringLiteral("/names")));
    }
    ~NameRegistryScope()
    {
        if (m_saved.isNull())
            qunsetenv("MDWK_REMOTE_NAMES");
        else
            qputenv("MDWK_REMOTE_NAMES", m_saved);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

class Discovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("MDWK_NETNS"))
            MDWK_SKIP_OUTSIDE_CI("no Avahi: run under scripts/services (scripts/services.d/20-avahi-netns.sh)");
        if (Workstation::dbusDaemon().isEmpty())
            MDWK_SKIP_OUTSIDE_CI("dbus-daemon is not installed: each workstation needs a session bus of its own");
    }
    static AdminCore::Options options()
    {
        return ConsoleFixture::options(0, {{QStringLiteral("VSMinMDWKVersion"), 0}});   // no suite on these machines
    }

    NameRegistryScope names;
};

TEST_F(Discovery, AnnouncedAgentsAreListedInOrderAndOneThatDiesLeavesTheList)
{
    ConsoleFixture f(options());
    QList<ServicePtr> removed;
    QObject::connect(f.core.get(), &AdminCore::serviceRemoved, f.core.get(), [&](const ServicePtr &s) { removed.append(s); });
    f.core->start();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return f.core->isBrowsing(); }));
    EXPECT_FALSE(f.core->servicesAvailable());

    Workstation one(Workstation::dbusDaemon(), Workstation::Announce::Yes);
    Workstation two(Workstation::dbusDaemon(), Workstation::Announce::Yes);
    ASSERT_NE(one.port(), 0) << one.output().toStdString();
    ASSERT_NE(two.port(), 0) << two.output().toStdString();
    ServicePtr first;
    ServicePtr second;
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return (first = configuredClient(*f.core, one.port())) && (second = configuredClient(*f.core, two.port()));
    })) << ConsoleFixture::log().toStdString();
    for (const ServicePtr &client : {first, second}) {
        const VSService::State fields = client->state();
        EXPECT_EQ(fields.errorCode, 0);
        EXPECT_EQ(fields.configDict.value(QStringLiteral("version")), QStringLiteral("1234"));
        ASSERT_TRUE(fields.netService);
        EXPECT_FALSE(fields.netService->addresses.isEmpty());
    }
    EXPECT_NE(first->state().name, second->state().name);   // the second announcement got a free name
    EXPECT_TRUE(f.core->servicesAvailable());
    const QList<AdminCore::OutlineItem> rows = f.core->items();
    for (qsizetype i = 1; i < rows.size(); ++i)
        EXPECT_LE(QString::compare(titleOf(rows[i - 1]), titleOf(rows[i]), Qt::CaseInsensitive), 0);

    // Killed, the agent says no goodbye: its announcement is withdrawn and the client leaves.
    const QString gone = first->state().name;
    one.kill();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return announcedClient(*f.core, one.port()) == nullptr; }));
    EXPECT_TRUE(ConsoleFixture::log().contains(QStringLiteral("Service removed: ") + gone));
    EXPECT_TRUE(removed.contains(first));
    EXPECT_EQ(announcedClient(*f.core, two.port()), second);
    EXPECT_TRUE(second->connection().connected);
    EXPECT_TRUE(TempRoot::waitUntil([&] { return f.core->servicesAvailable(); }));

    // Quitting in order, the other says goodbye and withdraws its announcement: it leaves too.
    two.stop();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return announcedClient(*f.core, two.port()) == nullptr; }));
    EXPECT_TRUE(removed.contains(second));
    EXPECT_FALSE(second->connection().connected);
}

// The client outline follows the list row by row while real agents appear, change, move into a
// group and vanish: the model tester watches every step, and nothing resets the model.
TEST_F(Discovery, TheClientOutlineFollowsAgentsRowByRow)
{
    ConsoleFixture f(options());
    ClientOutlineModel model(*f.core);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.titleIndex()).toString(), QStringLiteral("SERVICES"));
    EXPECT_FALSE(model.shouldSelect(model.titleIndex()));
    EXPECT_FALSE(model.shouldCollapse(model.titleIndex()));

    f.core->start();
    Workstation one(Workstation::dbusDaemon(), Workstation::Announce::Yes);
    Workstation two(Workstation::dbusDaemon(), Workstation::Announce::Yes);
    ASSERT_NE(one.port(), 0) << one.output().toStdString();
    ASSERT_NE(two.port(), 0) << two.output().toStdString();
    ServicePtr first;
    ServicePtr second;
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return (first = configuredClient(*f.core, one.port())) && (second = configuredClient(*f.core, two.port()));
    })) << ConsoleFixture::log().toStdString();
    TempRoot::processEventsFor(200ms);
    const QModelIndex firstRow = model.indexOfClient(first->id());
    ASSERT_TRUE(firstRow.isValid());
    EXPECT_EQ(firstRow.parent(), model.titleIndex());
    EXPECT_EQ(model.data(firstRow).toString(), first->state().name);
    EXPECT_TRUE(model.data(firstRow, ClientOutlineModel::ConnectedRole).toBool());
    EXPECT_EQ(model.data(firstRow, ClientOutlineModel::HostNameRole).toString(), first->state().hostName);
    EXPECT_GT(changes.count(), 0);   // connecting and configuring changed the rows in place
    const QPersistentModelIndex kept(firstRow);

    // Into a group, a rename, and the check box: rows move and change, the others stay put.
    const auto group = f.core->addServiceGroup();
    f.core->moveService(second, group);
    const QModelIndex groupRow = model.indexOfGroup(group->state().name);
    ASSERT_TRUE(groupRow.isValid());
    EXPECT_EQ(model.indexOfClient(second->id()).parent(), groupRow);
    ASSERT_TRUE(f.core->renameGroup(group, QStringLiteral("Studio")));
    EXPECT_TRUE(model.indexOfGroup(QStringLiteral("Studio")).isValid());
    EXPECT_EQ(model.indexOfClient(second->id()).parent(), model.indexOfGroup(QStringLiteral("Studio")));
    EXPECT_TRUE(model.setData(model.indexOfClient(first->id()), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(first->state().enabled);
    EXPECT_TRUE(kept.isValid());
    model.setExpanded(model.indexOfGroup(QStringLiteral("Studio")), true);
    EXPECT_EQ(f.core->defaults().objectForKey(QStringLiteral("expandedGroups")).toStringList(), QStringList{QStringLiteral("Studio")});

    // Killed, the agent's row goes; the other keeps its place in its group.
    one.kill();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !model.indexOfClient(first->id()).isValid(); }));
    EXPECT_FALSE(kept.isValid());
    EXPECT_EQ(model.indexOfClient(second->id()).parent(), model.indexOfGroup(QStringLiteral("Studio")));
    EXPECT_EQ(resets.count(), 0);
}

// An agent that quits and starts again at once announces the same name, sometimes before its
// old announcement is withdrawn, so the search sees one service all along. The console then
// resolves a service again that is still announced a while after its client went.
TEST_F(Discovery, AServiceStillAnnouncedAfterItsClientWentIsListedAgain)
{
    ConsoleFixture f(options());
    f.core->start();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return f.core->isBrowsing(); }));
    Workstation station(Workstation::dbusDaemon(), Workstation::Announce::Yes);
    ASSERT_NE(station.port(), 0) << station.output().toStdString();
    ServicePtr first;
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        first = announcedClient(*f.core, station.port());
        return first && ConsoleFixture::configured(first);
    })) << ConsoleFixture::log().toStdString();

    auto invalidation = ConsoleFixture::onWorker([&] { first->invalidate(); });
    ASSERT_TRUE(ConsoleFixture::finished(invalidation));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return announcedClient(*f.core, station.port()) != first; }));
    ServicePtr again;
    EXPECT_TRUE(TempRoot::waitUntil([&] {
        again = announcedClient(*f.core, station.port());
        return again && ConsoleFixture::configured(again);
    })) << ConsoleFixture::log().toStdString();
    EXPECT_NE(again, first);
    const QList<ServicePtr> clients = f.core->allServices();
    const auto clientsOfStation = std::count_if(clients.cbegin(), clients.cend(),
                                                [&](const ServicePtr &s) { return s->state().port == station.port(); });
    EXPECT_EQ(clientsOfStation, 1);
}

TEST_F(Discovery, ManualConnectionsAndGroupsComeBackAtTheNextStart)
{
    ConsoleFixture f(options());
    Workstation announced(Workstation::dbusDaemon(), Workstation::Announce::Yes);
    Workstation typed(Workstation::dbusDaemon());
    ASSERT_NE(announced.port(), 0) << announced.output().toStdString();
    ASSERT_NE(typed.port(), 0) << typed.output().toStdString();
    const QString port = QString::number(typed.port());

    f.core->start();
    ServicePtr found;
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        found = announcedClient(*f.core, announced.port());
        return found && ConsoleFixture::configured(found);
    })) << ConsoleFixture::log().toStdString();
    EXPECT_EQ(f.core->submitManualConnection(QStringLiteral("Typed"), QStringLiteral("127.0.0.1"), port),
              AdminCore::ManualConnectionResult::Added);
    EXPECT_EQ(f.core->submitManualConnection(QStringLiteral("Typed again"), QStringLiteral("127.0.0.1"), port),
              AdminCore::ManualConnectionResult::Duplicate);
    const auto group = f.core->addServiceGroup();
    ASSERT_NE(group, nullptr);
    f.core->moveService(found, group);   // the group now lists its host name
    f.core->setExpandedGroups({group->state().name});
    f.core->saveGroups();
    ServicePtr manual = manualClient(*f.core, QStringLiteral("Typed"));
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(ConsoleFixture::waitConfigured(manual));

    // The next start, in the same home.
    f.core.reset();
    f.core = std::make_unique<AdminCore>(options());
    f.core->start();
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        manual = manualClient(*f.core, QStringLiteral("Typed"));
        found = announcedClient(*f.core, announced.port());
        return manual && found && ConsoleFixture::configured(manual) && ConsoleFixture::configured(found);
    })) << ConsoleFixture::log().toStdString();
    EXPECT_EQ(manual->state().manualIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(manual->state().port, typed.port());
    ASSERT_NE(found->state().parent.lock(), nullptr);   // it joined its saved group
    EXPECT_EQ(found->state().parent.lock()->state().name, QStringLiteral("Group"));
    EXPECT_EQ(f.core->expandedGroups(), QStringList{QStringLiteral("Group")});
}
} // namespace

// Without the DNS-SD daemon the search is tried again and again; the log says so once, not at
// every try.
TEST(DiscoveryWithoutDaemon, TheLogNamesTheAbsenceOnceWhileTheSearchIsTriedAgain)
{
    ConsoleFixture f;
    const QByteArray before = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(f.root.path()) + "/no-bus");
    {
        ServiceBrowserThread browser(QStringLiteral("_mdwk-absent._tcp."), {}, std::chrono::seconds(20),
                                     std::chrono::milliseconds(100));
        browser.start();
        TempRoot::processEventsFor(std::chrono::milliseconds(1500));   // a dozen tries
        browser.stop();
    }
    if (before.isNull())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", before);
    const QString log = ConsoleFixture::log();
    if (!log.contains(QStringLiteral("Unable to browse")))
        GTEST_SKIP() << "the search reached a daemon through a connection an earlier test left open "
                        "(admin_core_discovery_without_daemon runs this alone)";
    EXPECT_EQ(log.count(QStringLiteral("Unable to browse for services: The Avahi daemon cannot be reached")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Browsing for services...")), 1);
}
