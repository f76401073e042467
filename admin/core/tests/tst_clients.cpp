// Client groups, the order of the client list, the selection with groups standing for their
// members, batches by processor count, and finding a client by host name.
#include "admincore.h"
#include "remotecalls.h"
#include "temproot.h"
#include "vsservice.h"
#include "vsservicegroup.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;

namespace {
ServicePtr client(const QString &name, const QString &host = {})
{
    return VSService::fromArchive({{QStringLiteral("objects"), QVariantList{name, host}}});
}

QStringList namesOf(const QList<ServicePtr> &services)
{
    QStringList names;
    for (const ServicePtr &service : services)
        names.append(service->name());
    return names;
}

TEST(ServiceGroup, KeepsHostNamesOfMembersThatLeave)
{
    EXPECT_EQ(VSServiceGroup::serviceGroupWithName(QString()), nullptr);
    const auto group = VSServiceGroup::serviceGroupWithName(QStringLiteral("studio"));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->hostNames().isEmpty());

    const ServicePtr first = client(QStringLiteral("Edit 1"), QStringLiteral("edit.local."));
    const ServicePtr second = client(QStringLiteral("Edit 1 again"), QStringLiteral("edit.local."));
    const ServicePtr nameless = client(QStringLiteral("typed"));
    group->addChild(first);
    group->addChild(second);
    group->addChild(nameless);
    EXPECT_EQ(group->children().size(), 3);
    EXPECT_EQ(group->hostNames(), QStringList{QStringLiteral("edit.local.")});
    EXPECT_EQ(first->parent(), group);

    group->removeChild(first);
    EXPECT_EQ(group->children().size(), 2);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(group->hostNames(), QStringList{QStringLiteral("edit.local.")});   // it rejoins when it comes back
    group->removeHostName(QStringLiteral("edit.local."));
    EXPECT_TRUE(group->hostNames().isEmpty());
}

TEST(ClientList, SortsClientsAndGroupsByNameAndGroupMembersToo)
{
    TempRoot root;
    AdminCore core;
    const auto group = VSServiceGroup::serviceGroupWithName(QStringLiteral("studio"), {QStringLiteral("z.local."), QStringLiteral("y.local.")});
    core.addGroup(group);
    for (const auto &[name, host] : {std::pair{QStringLiteral("gamma"), QString()}, {QStringLiteral("beta"), QString()},
                                     {QStringLiteral("Alpha"), QString()}, {QStringLiteral("Edit 1"), QString()},
                                     {QStringLiteral("zeta"), QStringLiteral("z.local.")},
                                     {QStringLiteral("Yankee"), QStringLiteral("y.local.")}})
        core.addService(client(name, host));
    QStringList order;
    for (const auto &item : core.items())
        order.append(std::holds_alternative<ServicePtr>(item) ? std::get<ServicePtr>(item)->name()
                                                               : std::get<std::shared_ptr<VSServiceGroup>>(item)->name());
    EXPECT_EQ(order, (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("Edit 1"),
                                  QStringLiteral("gamma"), QStringLiteral("studio")}));
    EXPECT_EQ(namesOf(group->children()), (QStringList{QStringLiteral("Yankee"), QStringLiteral("zeta")}));
}

struct BatchCase
{
    int clients;
    int processors;
    QList<int> sizes;
};

class Batches : public ::testing::TestWithParam<BatchCase> {};

TEST_P(Batches, SplitTheSelectionIntoConsecutiveBatches)
{
    QList<ServicePtr> services;
    for (int i = 0; i < GetParam().clients; ++i)
        services.append(client(QString::number(i)));
    const auto batches = RemoteCalls::batchesForCores(services, GetParam().processors);
    QList<int> sizes;
    QList<ServicePtr> joined;
    for (const auto &batch : batches) {
        sizes.append(int(batch.size()));
        joined.append(batch);
    }
    EXPECT_EQ(sizes, GetParam().sizes);
    EXPECT_EQ(joined, services);   // each client once, in selection order
}

INSTANTIATE_TEST_SUITE_P(Cases, Batches,
                         ::testing::Values(BatchCase{3, 4, {1, 1, 1}}, BatchCase{4, 4, {1, 1, 1, 1}},
                                           BatchCase{10, 4, {3, 3, 2, 2}}, BatchCase{9, 4, {3, 2, 2, 2}},
                                           BatchCase{3, 2, {2, 1}}, BatchCase{0, 4, {}}));

struct SelectionFixture
{
    SelectionFixture()
    {
        core.addGroup(editing);
        core.addGroup(colour);
        for (const char *name : {"e1", "e2", "e3"})
            core.addService(client(QString::fromLatin1(name), QString::fromLatin1(name) + QStringLiteral(".local.")));
        for (const char *name : {"c1", "c2"})
            core.addService(client(QString::fromLatin1(name), QString::fromLatin1(name) + QStringLiteral(".local.")));
        core.addService(client(QStringLiteral("a-solo"), QStringLiteral("solo.local.")));
    }
    TempRoot root;
    AdminCore core;
    std::shared_ptr<VSServiceGroup> editing = VSServiceGroup::serviceGroupWithName(
        QStringLiteral("editing"), {QStringLiteral("e1.local."), QStringLiteral("e2.local."), QStringLiteral("e3.local.")});
    std::shared_ptr<VSServiceGroup> colour = VSServiceGroup::serviceGroupWithName(
        QStringLiteral("colour"), {QStringLiteral("c1.local."), QStringLiteral("c2.local.")});
};

TEST(Selection, NothingSelectedMeansEveryClient)
{
    SelectionFixture f;
    EXPECT_EQ(namesOf(f.core.updateSelectedServices()),
              (QStringList{QStringLiteral("a-solo"), QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("e1"),
                           QStringLiteral("e2"), QStringLiteral("e3")}));
}

TEST(Selection, AGroupAndOneOfItsMembersGiveThatMemberOnce)
{
    SelectionFixture f;
    const ServicePtr e2 = f.core.serviceWithHostName(QStringLiteral("e2.local."));
    f.core.setOutlineSelection({f.colour, f.editing, e2});
    EXPECT_EQ(namesOf(f.core.updateSelectedServices()),
              (QStringList{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("e1"), QStringLiteral("e2"),
                           QStringLiteral("e3")}));
}

TEST(Selection, WorkerThreadsGetTheSelectionFromTheMainThread)
{
    SelectionFixture f;
    f.core.setOutlineSelection({f.colour});
    auto fromWorker = std::async(std::launch::async, [&f] { return f.core.selectedServices(); });
    ASSERT_TRUE(TempRoot::waitUntil([&] { return fromWorker.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(namesOf(fromWorker.get()), (QStringList{QStringLiteral("c1"), QStringLiteral("c2")}));
}

TEST(Selection, AnEmptyListGivesNoBatch)
{
    TempRoot root;
    AdminCore core;
    EXPECT_TRUE(core.updateSelectedServices().isEmpty());
    auto batches = std::async(std::launch::async, [&core] { return core.remoteCalls()->selectedServicesForCores(); });
    ASSERT_TRUE(TempRoot::waitUntil([&] { return batches.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_TRUE(batches.get().isEmpty());
}

TEST(ClientList, FindsClientsByHostNameWithOrWithoutTheFinalDot)
{
    TempRoot root;
    AdminCore core;
    const ServicePtr dotted = client(QStringLiteral("A"), QStringLiteral("a.local."));
    const ServicePtr plain = client(QStringLiteral("B"), QStringLiteral("b.local"));
    plain->setAvailableHostNames({QStringLiteral("b-alias.example.")});
    core.addService(dotted);
    core.addService(plain);
    EXPECT_EQ(core.serviceWithHostName(QStringLiteral("a.local")), dotted);
    EXPECT_EQ(core.serviceWithHostName(QStringLiteral("a.local.")), dotted);
    EXPECT_EQ(core.serviceWithHostName(QStringLiteral("b.local.")), plain);
    EXPECT_EQ(core.serviceWithHostName(QStringLiteral("b-alias.example")), plain);
    EXPECT_EQ(core.serviceWithHostName(QStringLiteral("A.local.")), nullptr);
    EXPECT_EQ(core.serviceWithHostName(QString()), nullptr);

    EXPECT_EQ(AdminCore::friendlyServiceName(QStringLiteral("edit.local.")), QStringLiteral("edit"));
    EXPECT_EQ(AdminCore::friendlyServiceName(QStringLiteral("vm.virtual.")), QStringLiteral("vm"));
    EXPECT_EQ(AdminCore::friendlyServiceName(QStringLiteral("edit.local")), QStringLiteral("edit.local"));
}

TEST(ClientList, ArchivedClientComesBackDisabledAndUnconnected)
{
    const ServicePtr original = client(QStringLiteral("Edit"), QStringLiteral("edit.local."));
    original->setIcon("ICON");
    original->setNeedsMaintenance(true);
    const ServicePtr copy = VSService::fromArchive(original->toArchive());
    EXPECT_EQ(copy->name(), QStringLiteral("Edit"));
    EXPECT_EQ(copy->hostName(), QStringLiteral("edit.local."));
    EXPECT_EQ(copy->icon(), QByteArray("ICON"));
    EXPECT_TRUE(copy->needsMaintenance());
    EXPECT_FALSE(copy->enabled());
    EXPECT_FALSE(copy->isConnected());
    EXPECT_EQ(copy->proxyObject(), nullptr);
}
} // namespace
