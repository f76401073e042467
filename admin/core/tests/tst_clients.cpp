// Client groups, the order of the client list, the selection with groups standing for their
// members, batches by processor count, finding a client by host name or address, manual
// connections, the group editor's add and remove, and clients leaving the list.
#include "admincore.h"
#include "admincoreparts.h"
#include "clientoutlinemodel.h"
#include "consoledefaults.h"
#include "errorobject.h"
#include "manualconnection.h"
#include "remotecalls.h"
#include "taskthreadaccounting.h"
#include "temproot.h"
#include "vserrorcallback.h"
#include "vslog.h"
#include "vsservice.h"
#include "vsservicegroup.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <tuple>
#include <vector>

using namespace std::chrono_literals;

namespace {
// Drives the console's client model from outside: a test adds groups and clients to an AdminCore,
// calls it, then compares the resulting lists, stored settings or row signals with literal
// expectations. The helper below makes clients straight from an archive, while tests that need an
// announced or typed client go through serviceResolved or the manual connection calls. Groups
// claim clients by host name, so they are added before the clients they should hold. A TempRoot is
// declared before its AdminCore and so outlives it. Where a result arrives later, the test waits
// with TempRoot::waitUntil instead of blocking its thread.
ServicePtr client(const QString &name, const QString &host = {})
{
    // The archived list is positional, name first and host name second. Two entries are enough for
    // fromArchive, although toArchive writes more, such as the icon and the maintenance flag.
    return VSService::fromArchive({{QStringLiteral("objects"), QVariantList{name, host}}});
}

// Keeps the order and the duplicates of the list, so comparing the result with a literal checks
// order and count as well as membership.
QStringList namesOf(const QList<ServicePtr> &services)
{
    QStringList names;
    for (const ServicePtr &service : services)
        names.append(service->state().name);
    return names;
}

// A group holds two lists that do not simply mirror each other: its present members, and the host
// names by which it claims clients. The steps change one list and look at what happened to the
// other.
TEST(ServiceGroup, KeepsHostNamesOfMembersThatLeave)
{
    // An empty name gives no group at all, so callers have to expect a null pointer.
    EXPECT_EQ(VSServiceGroup::serviceGroupWithName(QString()), nullptr);
    const auto group = VSServiceGroup::serviceGroupWithName(QStringLiteral("studio"));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->state().hostNames.isEmpty());

    // Two clients share one host name and a third has none, so three members leave a single host
    // name: the duplicate is not listed twice and the empty one is not listed.
    const ServicePtr first = client(QStringLiteral("Edit 1"), QStringLiteral("edit.local."));
    const ServicePtr second = client(QStringLiteral("Edit 1 again"), QStringLiteral("edit.local."));
    const ServicePtr nameless = client(QStringLiteral("typed"));
    group->addChild(first);
    group->addChild(second);
    group->addChild(nameless);
    EXPECT_EQ(group->state().children.size(), 3);
    EXPECT_EQ(group->state().hostNames, QStringList{QStringLiteral("edit.local.")});
    // The member refers to its group weakly, hence lock(). Removal has to clear that reference as
    // well as the list entry, which is checked after removeChild.
    EXPECT_EQ(first->state().parent.lock(), group);

    group->removeChild(first);
    EXPECT_EQ(group->state().children.size(), 2);
    EXPECT_EQ(first->state().parent.lock(), nullptr);
    EXPECT_EQ(group->state().hostNames, QStringList{QStringLiteral("edit.local.")});   // it rejoins when it comes back
    // Forgetting the host name is a separate step from removing a member. It works here even
    // though the second client, which carries the same name, was not taken out of the group.
    group->removeHostName(QStringLiteral("edit.local."));
    EXPECT_TRUE(group->state().hostNames.isEmpty());
}

// Four threads add 40 members each while a fifth keeps reading. Two things are checked: no
// addition overwrites another, and a reader does not see a member before its host name.
TEST(ServiceGroup, MembersAddedFromSeveralThreadsAtOnceAreAllKeptInOrderWithTheirHostNames)
{
    const auto group = VSServiceGroup::serviceGroupWithName(QStringLiteral("studio"));
    constexpr int kThreads = 4;
    constexpr int kEach = 40;
    std::atomic<bool> adding{true};
    // The reader counts mismatches instead of asserting in its loop; the main thread checks the
    // total once the reader has been joined.
    std::atomic<int> unlisted{0};
    std::thread reader([&] {
        while (adding) {
            // Members and host names must come from one copy of the state. Calling state()
            // separately for the two could let an addition fall in between and report a mismatch
            // that no single state had.
            const VSServiceGroup::State seen = group->state();
            for (const ServicePtr &member : seen.children) {
                if (!seen.hostNames.contains(member->state().hostName))
                    ++unlisted;   // a member whose host name the same picture does not list
            }
        }
    });
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop variable goes on changing while
        // the threads start. By reference, two adders could build the same names.
        adders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Zero padding makes text order equal number order: "edit 02-1" sorts before "edit
                // 10-0", whereas "edit 2" would sort after "edit 10". With i from 0 to 39 and t
                // from 0 to 3 this gives 160 different names and host names.
                const QString name = QStringLiteral("edit %1-%2").arg(i, 2, 10, QLatin1Char('0')).arg(t);
                group->addChild(client(name, name + QStringLiteral(".local.")));
            }
        });
    }
    // The adders are joined before the flag is cleared, so the reader keeps looking for as long as
    // members are being added.
    for (auto &adder : adders)
        adder.join();
    adding = false;
    reader.join();

    EXPECT_EQ(unlisted, 0);
    const VSServiceGroup::State last = group->state();
    ASSERT_EQ(last.children.size(), kThreads * kEach) << "no member lost to another one added at the same time";
    EXPECT_EQ(last.hostNames.size(), kThreads * kEach);
    // The names differ only in digits, so the plain code point order of std::sort can stand for
    // the group's own order here.
    QStringList sorted = namesOf(last.children);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(namesOf(last.children), sorted);
    for (const ServicePtr &member : last.children)
        EXPECT_EQ(member->state().parent.lock(), group);
}

TEST(ClientList, SortsClientsAndGroupsByNameAndGroupMembersToo)
{
    TempRoot root;
    AdminCore core;
    // The group lists its host names before a client exists. That is how "zeta" and "Yankee" end
    // up inside it when they are added, and not at the top level.
    const auto group = VSServiceGroup::serviceGroupWithName(QStringLiteral("studio"), {QStringLiteral("z.local."), QStringLiteral("y.local.")});
    core.addGroup(group);
    // Titles that differ only in case are equal and keep the order they came in.
    for (const auto &[name, host] : {std::pair{QStringLiteral("gamma"), QString()}, {QStringLiteral("beta"), QString()},
                                     {QStringLiteral("Alpha"), QString()}, {QStringLiteral("Edit 1"), QString()},
                                     {QStringLiteral("zeta"), QStringLiteral("z.local.")}, {QStringLiteral("BETA"), QString()},
                                     {QStringLiteral("Yankee"), QStringLiteral("y.local.")}, {QStringLiteral("Beta"), QString()},
                                     {QStringLiteral("studio"), QString()}})
        core.addService(client(name, host));
    // The list holds clients and groups in one variant, so the lambda reads the name from
    // whichever alternative an item has.
    const auto order = [&core] {
        QStringList names;
        for (const auto &item : core.items())
            names.append(std::holds_alternative<ServicePtr>(item) ? std::get<ServicePtr>(item)->state().name
                                                                   : std::get<std::shared_ptr<VSServiceGroup>>(item)->state().name);
        return names;
    };
    // Nine clients come in and two of them go into the group, which leaves seven plus the group
    // itself: eight rows. "beta", "BETA" and "Beta" stand in the order they were added.
    EXPECT_EQ(order(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("BETA"),
                                    QStringLiteral("Beta"), QStringLiteral("Edit 1"), QStringLiteral("gamma"),
                                    QStringLiteral("studio"), QStringLiteral("studio")}));
    // The group and a client are both called "studio". The group was added first, so it takes row
    // 6 and the client row 7, by the same rule that orders names differing only in case.
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<VSServiceGroup>>(core.items().at(6)));
    // The members follow their names, not the order of the host names, which began with that of
    // "zeta".
    EXPECT_EQ(namesOf(group->state().children), (QStringList{QStringLiteral("Yankee"), QStringLiteral("zeta")}));

    // Removing keeps the others in their places; a client added later finds its place.
    core.removeService(core.allServices().at(2));   // "BETA"
    core.addService(client(QStringLiteral("delta")));
    // "delta" belongs between "Beta" and "Edit 1" because case is ignored; in plain code point
    // order the lower-case name would come after "Edit 1".
    EXPECT_EQ(order(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("Beta"),
                                    QStringLiteral("delta"), QStringLiteral("Edit 1"), QStringLiteral("gamma"),
                                    QStringLiteral("studio"), QStringLiteral("studio")}));
}

// One selection size with one processor count, and the batch sizes expected in order.
struct BatchCase
{
    int clients;
    int processors;
    QList<int> sizes;
};

class Batches : public ::testing::TestWithParam<BatchCase> {};

// The sizes alone would not show a client that was swapped or given out twice, so the batches are
// also joined again and compared with the input.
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

// Batches differ by one client at most, and the larger ones come first. Ten clients on four
// processors give 10 / 4 = 2 with 2 left over, so the first two batches take one more: 3, 3, 2, 2.
// Three clients on four processors give three batches, not a fourth empty one, and no clients give
// no batch.
INSTANTIATE_TEST_SUITE_P(Cases, Batches,
                         ::testing::Values(BatchCase{3, 4, {1, 1, 1}}, BatchCase{4, 4, {1, 1, 1, 1}},
                                           BatchCase{10, 4, {3, 3, 2, 2}}, BatchCase{9, 4, {3, 2, 2, 2}},
                                           BatchCase{3, 2, {2, 1}}, BatchCase{0, 4, {}}));

// Two groups with three and two members, and one client outside them. The groups are member
// initialisers, so they exist before the constructor body adds them to the core.
struct SelectionFixture
{
    SelectionFixture()
    {
        // Groups go in first; each client's host name, its name plus ".local.", then matches an
        // entry of its group. The host names are spelled with the final dot on both sides.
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
    // The editing clients were added before the colour ones, yet c1 and c2 come first. The result
    // follows the sorted list with each group replaced by its members: a-solo, then colour, then
    // editing.
    EXPECT_EQ(namesOf(f.core.updateSelectedServices()),
              (QStringList{QStringLiteral("a-solo"), QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("e1"),
                           QStringLiteral("e2"), QStringLiteral("e3")}));
}

TEST(Selection, AGroupAndOneOfItsMembersGiveThatMemberOnce)
{
    SelectionFixture f;
    const ServicePtr e2 = f.core.serviceWithHostName(QStringLiteral("e2.local."));
    // e2 is selected through its group and by itself. It appears once, at the place its group
    // gives it, because the group was selected earlier.
    f.core.setOutlineSelection({f.colour, f.editing, e2});
    EXPECT_EQ(namesOf(f.core.updateSelectedServices()),
              (QStringList{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("e1"), QStringLiteral("e2"),
                           QStringLiteral("e3")}));
    // The member first, then its group.
    f.core.setOutlineSelection({e2, f.editing});
    // The first mention decides the place: e2 leads, and its group then adds just the members not
    // yet taken, e1 and e3.
    EXPECT_EQ(namesOf(f.core.updateSelectedServices()),
              (QStringList{QStringLiteral("e2"), QStringLiteral("e1"), QStringLiteral("e3")}));
}

TEST(Selection, WorkerThreadsGetTheSelectionFromTheMainThread)
{
    SelectionFixture f;
    f.core.setOutlineSelection({f.colour});
    // selectedServices is called off the main thread here, while the other tests use
    // updateSelectedServices on the main thread.
    auto fromWorker = std::async(std::launch::async, [&f] { return f.core.selectedServices(); });
    // Polls with a zero wait instead of calling get() at once. A blocked main thread could not
    // hand the selection to the worker that is asking for it.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return fromWorker.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(namesOf(fromWorker.get()), (QStringList{QStringLiteral("c1"), QStringLiteral("c2")}));
}

TEST(Selection, AnEmptyListGivesNoBatch)
{
    TempRoot root;
    AdminCore core;
    // With no selection the whole list is meant, and here the whole list is empty. The count and
    // the batches must follow from that, even with four processors to fill.
    EXPECT_TRUE(core.updateSelectedServices().isEmpty());
    EXPECT_EQ(core.selectedServiceCount(), 0);
    EXPECT_TRUE(RemoteCalls::batchesForCores(core.updateSelectedServices(), 4).isEmpty());
}

TEST(ClientList, FindsClientsByHostNameWithOrWithoutTheFinalDot)
{
    TempRoot root;
    AdminCore core;
    const ServicePtr dotted = client(QStringLiteral("A"), QStringLiteral("a.local."));
    const ServicePtr plain = client(QStringLiteral("B"), QStringLiteral("b.local"));
    // The alias is stored with its final dot and looked up without it further down, so the dot is
    // ignored for the additional host names as well as for the main one.
    plain->update([](VSService::State &state) { state.availableHostNames = {QStringLiteral("b-alias.example.")}; });
    core.addService(dotted);
    core.addService(plain);
    EXPECT_EQ(core.serviceWithHostName(QStringLiteral("a.local")), dotted);
    EXPECT_EQ(core.serviceWithHostName(QStringLiteral("a.local.")), dotted);
    EXPECT_EQ(core.serviceWithHostName(QStringLiteral("b.local.")), plain);
    EXPECT_EQ(core.serviceWithHostName(QStringLiteral("b-alias.example")), plain);
    // The dot is forgiven but the case is not: "A.local." does not find "a.local.". An empty name
    // finds nothing, so a client without a host name cannot be hit by accident.
    EXPECT_EQ(core.serviceWithHostName(QStringLiteral("A.local.")), nullptr);
    EXPECT_EQ(core.serviceWithHostName(QString()), nullptr);

    // The short name drops a ".local." or ".virtual." ending, but only with the final dot:
    // "edit.local" stays as it is. This is stricter than the lookup above, which treats both
    // spellings alike.
    EXPECT_EQ(AdminCore::friendlyServiceName(QStringLiteral("edit.local.")), QStringLiteral("edit"));
    EXPECT_EQ(AdminCore::friendlyServiceName(QStringLiteral("vm.virtual.")), QStringLiteral("vm"));
    EXPECT_EQ(AdminCore::friendlyServiceName(QStringLiteral("edit.local")), QStringLiteral("edit.local"));
}

TEST(ClientList, ArchivedClientComesBackDisabledAndUnconnected)
{
    const ServicePtr original = client(QStringLiteral("Edit"), QStringLiteral("edit.local."));
    // Sets fields that client() does not put into its short archive, so that the round trip has to
    // carry them itself.
    original->update([](VSService::State &state) {
        state.icon = "ICON";
        state.needsMaintenance = true;
    });
    const ServicePtr copy = VSService::fromArchive(original->toArchive());
    const VSService::State restored = copy->state();
    EXPECT_EQ(restored.name, QStringLiteral("Edit"));
    EXPECT_EQ(restored.hostName, QStringLiteral("edit.local."));
    EXPECT_EQ(restored.icon, QByteArray("ICON"));
    EXPECT_TRUE(restored.needsMaintenance);
    EXPECT_FALSE(restored.enabled);
    EXPECT_FALSE(copy->connection().connected);
    EXPECT_EQ(copy->connection().proxy, nullptr);
}

// One set of typed values and whether they are acceptable. The port is text, as typed, so that a
// value such as "2000x" can be tried.
struct SettingsCase
{
    // Becomes the last part of the test's name, so it must be unique in the list and consist of
    // letters and digits.
    const char *name;
    QString connectionName;
    QString ip;
    QString port;
    bool valid;
};

class ManualConnectionSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ManualConnectionSettings, FollowTheSheetsRules)
{
    const SettingsCase &c = GetParam();
    EXPECT_EQ(ManualConnection::validateManualConnectionSettings(c.connectionName, c.ip, c.port), c.valid);
}

const QString kName = QStringLiteral("Edit");
// The cases sit on both sides of each limit. Ports run from 1025 to 65535, so 1024 and 65536 fail;
// a name may have 1 to 255 characters; an IPv4 address needs four parts from 0 to 255 without
// leading zeros. "localhost" passes although a host name such as "edit.local" does not.
// "fd6d::776b::1" fails because an IPv6 address may hold "::" just once.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManualConnectionSettings,
    ::testing::Values(SettingsCase{"localhostLowestPort", kName, QStringLiteral("localhost"), QStringLiteral("1025"), true},
                      SettingsCase{"highestPort", kName, QStringLiteral("10.0.0.1"), QStringLiteral("65535"), true},
                      SettingsCase{"portTooLow", kName, QStringLiteral("10.0.0.1"), QStringLiteral("1024"), false},
                      SettingsCase{"portTooHigh", kName, QStringLiteral("10.0.0.1"), QStringLiteral("65536"), false},
                      SettingsCase{"portWithLetters", kName, QStringLiteral("10.0.0.1"), QStringLiteral("2000x"), false},
                      SettingsCase{"threeParts", kName, QStringLiteral("10.0.1"), QStringLiteral("2000"), false},
                      SettingsCase{"leadingZero", kName, QStringLiteral("10.0.0.01"), QStringLiteral("2000"), false},
                      SettingsCase{"partAbove255", kName, QStringLiteral("10.0.0.256"), QStringLiteral("2000"), false},
                      SettingsCase{"negativePart", kName, QStringLiteral("10.0.-1.1"), QStringLiteral("2000"), false},
                      SettingsCase{"emptyPart", kName, QStringLiteral("10..0.1"), QStringLiteral("2000"), false},
                      SettingsCase{"allLimits", kName, QStringLiteral("255.255.0.0"), QStringLiteral("2000"), true},
                      SettingsCase{"ipv6", kName, QStringLiteral("fd6d:776b::1"), QStringLiteral("2000"), true},
                      SettingsCase{"ipv6Loopback", kName, QStringLiteral("::1"), QStringLiteral("2000"), true},
                      SettingsCase{"brokenIpv6", kName, QStringLiteral("fd6d::776b::1"), QStringLiteral("2000"), false},
                      SettingsCase{"hostName", kName, QStringLiteral("edit.local"), QStringLiteral("2000"), false},
                      SettingsCase{"emptyName", QString(), QStringLiteral("10.0.0.1"), QStringLiteral("2000"), false},
                      SettingsCase{"longestName", QString(255, u'n'), QStringLiteral("10.0.0.1"), QStringLiteral("2000"), true},
                      SettingsCase{"nameTooLong", QString(256, u'n'), QStringLiteral("10.0.0.1"), QStringLiteral("2000"), false}),
    [](const auto &info) { return std::string(info.param.name); });

// Builds one entry as the settings file holds it. The port is a QVariant because the console
// writes it as text, while a file may also hold a number.
QVariantMap stored(const char *name, const char *ip, const QVariant &port)
{
    return {{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("ip"), QString::fromUtf8(ip)},
            {QStringLiteral("port"), port}};
}

TEST(ManualConnections, AreRefusedTwiceForOneAddressAndPortStoredAndRestoredAtTheNextStart)
{
    TempRoot root;
    {
        AdminCore core;
        core.addGroup(VSServiceGroup::serviceGroupWithName(QStringLiteral("studio")));   // groups do not disturb the check
        using R = AdminCore::ManualConnectionResult;
        EXPECT_EQ(core.submitManualConnection(QStringLiteral("One"), QStringLiteral("10.0.0.01"), QStringLiteral("40001")), R::Invalid);
        // Address and port together identify a manual connection. "Two" is refused for the pair
        // that "One" already has, while a second "One" on port 40002 is accepted.
        EXPECT_EQ(core.submitManualConnection(QStringLiteral("One"), QStringLiteral("127.0.0.1"), QStringLiteral("40001")), R::Added);
        EXPECT_EQ(core.submitManualConnection(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), QStringLiteral("40001")), R::Duplicate);
        EXPECT_EQ(core.submitManualConnection(QStringLiteral("One"), QStringLiteral("127.0.0.1"), QStringLiteral("40002")), R::Added);
        EXPECT_EQ(core.submitManualConnection(QStringLiteral("Six"), QStringLiteral("::1"), QStringLiteral("40003")), R::Added);
        // "0::1" and "::1" are two spellings of one address, so the check must compare addresses
        // and not the typed text.
        EXPECT_EQ(core.submitManualConnection(QStringLiteral("Six"), QStringLiteral("0::1"), QStringLiteral("40003")), R::Duplicate);
        EXPECT_EQ(core.allServices().size(), 3);

        // What an older or hand-edited file may hold besides.
        QVariantList entries = ConsoleDefaults().objectForKey(QStringLiteral("manualConnections")).toList();
        // Read through a new ConsoleDefaults and not the core's own, which shows that the entries
        // were really stored. The refused submissions left nothing behind.
        EXPECT_EQ(entries, (QVariantList{stored("One", "127.0.0.1", QStringLiteral("40001")), stored("One", "127.0.0.1", QStringLiteral("40002")),
                                         stored("Six", "::1", QStringLiteral("40003"))}));
        // Three entries that must be skipped, with an empty name, port 0 and a value that is no
        // dictionary, then a usable one whose port is a number. The good one comes last, so a bad
        // entry must not stop the loading.
        entries << stored("", "10.0.0.1", 2000) << stored("No port", "10.0.0.1", QStringLiteral("0"))
                << QVariant(QStringLiteral("not a dictionary")) << stored("Number port", "10.0.0.2", 41000);
        core.defaults().setObject(entries, QStringLiteral("manualConnections"));
        // The changed list has to be written before this core goes out of scope, because the next
        // one reads it back.
        ASSERT_TRUE(core.defaults().synchronize());
    }
    AdminCore next;
    next.processManualConnections();
    QStringList restored;
    for (const ServicePtr &service : next.allServices()) {
        const VSService::State fields = service->state();
        EXPECT_TRUE(fields.isManual);
        restored << QStringLiteral("%1 %2:%3").arg(fields.name, fields.manualIP).arg(fields.port);
    }
    // Of seven stored entries four are restored. They come in list order, by name, so "Number
    // port" is first although it was stored last.
    EXPECT_EQ(restored, (QStringList{QStringLiteral("Number port 10.0.0.2:41000"), QStringLiteral("One 127.0.0.1:40001"),
                                     QStringLiteral("One 127.0.0.1:40002"), QStringLiteral("Six ::1:40003")}));
}

// Like the name list of the sorting test, but groups stand in brackets, so a dissolved group and a
// client of the same name cannot be confused. Members inside a group are not shown.
QStringList topLevel(const AdminCore &core)
{
    QStringList names;
    for (const auto &item : core.items())
        names.append(std::holds_alternative<ServicePtr>(item) ? std::get<ServicePtr>(item)->state().name
                                                               : QStringLiteral("[") + std::get<std::shared_ptr<VSServiceGroup>>(item)->state().name
                                                                     + QStringLiteral("]"));
    return names;
}

TEST(GroupEditor, NamesNewGroupsDissolvesGroupsRemovesManualClientsAndSavesTheGroups)
{
    TempRoot root;
    // Starts a log of its own, because the test later looks for a line that must be absent from
    // it.
    VSLog::createNewLog(QStringLiteral("ConsoleTest"));
    {
        AdminCore core;
        EXPECT_EQ(core.addServiceGroup()->state().name, QStringLiteral("Group"));
        const auto crew = VSServiceGroup::serviceGroupWithName(
            QStringLiteral("Group 2"), {QStringLiteral("m1.local."), QStringLiteral("m2.local."), QStringLiteral("m3.local.")});
        core.addGroup(crew);
        // The number is the first free one, not a count of the groups: "Group" and "Group 2" are
        // taken, so the new group becomes "Group 1".
        EXPECT_EQ(core.addServiceGroup()->state().name, QStringLiteral("Group 1"));
        for (const char *name : {"m3", "m1", "m2"})
            core.addService(client(QString::fromLatin1(name), QString::fromLatin1(name) + QStringLiteral(".local.")));
        ResolvedService found;
        found.name = QStringLiteral("Announced");
        found.hostName = QStringLiteral("announced.local");
        found.port = 1;
        const ServicePtr announced = core.serviceResolved(found);
        ASSERT_EQ(core.submitManualConnection(QStringLiteral("Typed"), QStringLiteral("127.0.0.1"), QStringLiteral("40001")),
                  AdminCore::ManualConnectionResult::Added);
        ASSERT_EQ(core.submitManualConnection(QStringLiteral("Typed"), QStringLiteral("127.0.0.2"), QStringLiteral("40001")),
                  AdminCore::ManualConnectionResult::Added);
        EXPECT_EQ(topLevel(core), (QStringList{QStringLiteral("Announced"), QStringLiteral("[Group]"), QStringLiteral("[Group 1]"),
                                               QStringLiteral("[Group 2]"), QStringLiteral("Typed"), QStringLiteral("Typed")}));
        // Collects the removal signals from here to the end of the block. The final comparison
        // with one client therefore also proves that dissolving a group and passing an announced
        // client removed nobody.
        QList<ServicePtr> removed;
        QObject::connect(&core, &AdminCore::serviceRemoved, &core, [&](const ServicePtr &s) { removed.append(s); });

        // Nothing selected: nothing at all (the clients' own connection attempts log meanwhile).
        core.removeServiceGroupRows({});
        // Pending log lines have to reach the file first; otherwise the check for a missing line
        // could pass too early.
        VSLog::finishWriting();
        EXPECT_FALSE(TempRoot::readFile(VSLog::currentLogPath()).contains("Removing service group..."));

        // Dissolving the group moves m1, m2 and m3 to the top level instead of removing them. The
        // announced client is in the same call but stays, since it was not entered by hand.
        core.removeServiceGroupRows({crew, announced});
        EXPECT_EQ(topLevel(core), (QStringList{QStringLiteral("Announced"), QStringLiteral("[Group]"), QStringLiteral("[Group 1]"),
                                               QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3"),
                                               QStringLiteral("Typed"), QStringLiteral("Typed")}));
        // Groups are saved as a map from name to host names. Both remaining groups are empty, and
        // the dissolved one has no key any more.
        EXPECT_EQ(ConsoleDefaults().objectForKey(QStringLiteral("groups")),
                  QVariant(QVariantMap{{QStringLiteral("Group"), QVariantList()}, {QStringLiteral("Group 1"), QVariantList()}}));

        // Two manual clients of one name: the one removed takes only its own entry with it.
        ServicePtr second;
        // Both manual clients are called "Typed", so the address has to pick the right one. The
        // conditional keeps the client found so far when a later one does not match.
        for (const ServicePtr &service : core.allServices())
            second = service->state().manualIP == QLatin1String("127.0.0.2") ? service : second;
        ASSERT_NE(second, nullptr);
        core.removeServiceGroupRows({second});
        EXPECT_EQ(removed, QList<ServicePtr>{second});
        EXPECT_FALSE(core.allServices().contains(second));
        EXPECT_EQ(ConsoleDefaults().objectForKey(QStringLiteral("manualConnections")),
                  QVariant(QVariantList{stored("Typed", "127.0.0.1", QStringLiteral("40001"))}));
    }
    // A second core, made after the first is gone, loads what was saved. Clients are not part of
    // it, so just the two groups appear.
    AdminCore next;
    next.populateServiceGroups();
    EXPECT_EQ(topLevel(next), (QStringList{QStringLiteral("[Group]"), QStringLiteral("[Group 1]")}));
}

TEST(ClientList, FindsClientsByTheirAnnouncedAddress)
{
    TempRoot root;
    AdminCore core;
    ResolvedService found;
    found.name = QStringLiteral("Announced");
    found.hostName = QStringLiteral("announced.local");
    found.port = 1;
    // The address looked up below is the second in the list, behind an IPv6 one, so the lookup has
    // to go through the whole list.
    found.addresses = {QHostAddress(QStringLiteral("fd6d:776b::1")), QHostAddress(QStringLiteral("10.213.0.1"))};
    const ServicePtr announced = core.serviceResolved(found);
    core.addManualConnection(QStringLiteral("Typed"), QStringLiteral("10.213.0.2"), 40001);
    EXPECT_EQ(core.serviceWithIPAddress(QStringLiteral("10.213.0.1")), announced);
    EXPECT_EQ(core.serviceWithIPAddress(QStringLiteral("10.213.0.10")), nullptr);
    EXPECT_EQ(core.serviceWithIPAddress(QStringLiteral("10.213.0.2")), nullptr);   // typed addresses are not announced ones
    EXPECT_EQ(core.serviceWithIPAddress(QString()), nullptr);
}

TEST(ClientList, ALostServiceLeavesWithItsErrorsAndEndsTheRunButAnInvalidatedManualClientStays)
{
    TempRoot root;
    AdminCore core;
    ResolvedService found;
    found.name = QStringLiteral("Announced");
    found.hostName = QStringLiteral("announced.local");
    found.port = 1;
    const ServicePtr announced = core.serviceResolved(found);
    const ServicePtr typed = core.addManualConnection(QStringLiteral("Typed"), QStringLiteral("127.0.0.1"), 1);
    // The error is filed under the announced client's host name, which is what ties it to that
    // client when the service is lost.
    AdminCoreParts::errorCallback(core)->addErrorToQueue(ErrorObject::mdwk(1000), QStringLiteral("announced.local"));
    ASSERT_EQ(core.errors()->errorQueue().size(), 1);

    RunToken run = core.startStatusProgress({announced->id(), typed->id()});
    ASSERT_TRUE(AdminCoreParts::accounting(core).incrementTaskThreadCount(run));
    // An unknown name must leave the list alone: both clients are still there afterwards.
    core.removeNetService(QStringLiteral("Unknown"));   // a service that never became a client
    EXPECT_EQ(core.allServices().size(), 2);
    AdminCoreParts::accounting(core).endRunIfIdle(run);

    run = core.startStatusProgress({announced->id(), typed->id()});
    ASSERT_TRUE(AdminCoreParts::accounting(core).incrementTaskThreadCount(run));
    // A task was counted for this run and the test does not count it down again, so it is the loss
    // of the service that ends the run.
    core.removeNetService(QStringLiteral("Announced"));
    EXPECT_EQ(core.allServices(), QList<ServicePtr>{typed});
    EXPECT_TRUE(core.errors()->errorQueue().isEmpty());
    EXPECT_FALSE(core.isProcessing());
    // isProcessing is already false at this point, but the progress display may follow a little
    // later, hence the wait.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !core.statusProgress().running; }));

    // Invalidated, a manual client stays listed (disconnected) until the user removes it.
    auto invalidation = std::async(std::launch::async, [&] { typed->invalidate(); });
    // The invalidation runs on another thread, so the main thread polls for its end and stays free
    // in the meantime.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return invalidation.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(core.allServices(), QList<ServicePtr>{typed});
}
// The status progress names the workstations the run has called, each once, for as long as the
// run lasts: also once a call's own progress has ended and the run waits on (for an agent's
// report); the next run counts afresh.
TEST(StatusProgress, CountsEachWorkstationOfTheRunOnceUntilTheRunEnds)
{
    TempRoot root;
    AdminCore core;
    TaskThreadAccounting &accounting = AdminCoreParts::accounting(core);
    // Three calls on two workstations, since 1 occurs twice: the maximum counts calls and gives 3,
    // the workstations are counted once each and give 2. The ids need not belong to listed
    // clients; this core has none.
    const RunToken run = core.startStatusProgress({1, 2, 1});
    ASSERT_TRUE(accounting.awaitAgent(run, 1));   // the run waits for an agent's report
    EXPECT_EQ(core.statusProgress().maximum, 3);   // one step per call of a workstation
    EXPECT_EQ(core.statusProgress().workstations, 2);
    core.endStatusProgress();
    EXPECT_EQ(core.statusProgress().workstations, 2);   // still the run's
    // The run is still waiting for workstation 1, so a new call joins it and gets the same token.
    // Workstation 2 was counted before and leaves the number at 2; workstation 3 then raises it to
    // 3.
    EXPECT_EQ(core.startStatusProgress({2}), run);
    EXPECT_EQ(core.statusProgress().workstations, 2);
    core.startStatusProgress({3});
    EXPECT_EQ(core.statusProgress().workstations, 3);
    // This does not end the run while an agent's report is awaited; the report in the next line
    // does.
    accounting.endRunIfIdle(run);
    EXPECT_TRUE(accounting.agentTaskFinished(1));   // its last unit: the run ends
    ASSERT_FALSE(core.isProcessing());

    const RunToken next = core.startStatusProgress({3});
    EXPECT_NE(next, run);
    // Workstation 3 belonged to the previous run too. A count of 1 shows that the set was emptied
    // and not carried over.
    EXPECT_EQ(core.statusProgress().workstations, 1);
    accounting.endRunIfIdle(next);
}

// Notices that arrive together are applied together: neighbouring rows change in one signal.
TEST(ClientOutline, NoticesOfNeighbouringClientsChangeTheirRowsTogether)
{
    TempRoot root;
    VSLog::createNewLog(QStringLiteral("ConsoleTest"));
    AdminCore core;
    QList<ServicePtr> clients;
    for (const char *name : {"A", "B", "C"})
        clients.append(core.addManualConnection(QString::fromLatin1(name), QStringLiteral("127.0.0.1"), 1));
    // Each first attempt fails on its own time and stops its spinner last; the model is made
    // after that, so only the notices below can change its rows.
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return std::ranges::none_of(clients, [](const ServicePtr &client) { return client->row().isProcessing; });
    }));
    ClientOutlineModel model(core);
    // Checks the model's consistency whenever it signals a change and aborts the test on a
    // violation. It has to live as long as the changes being tested.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<std::pair<int, int>> changes;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &to) {
        changes.append({from.row(), to.row()});
    });
    // The three notices are sent without returning to the event loop in between, which is what
    // allows the model to combine them.
    for (const ServicePtr &client : std::as_const(clients)) {
        client->update([](VSService::State &state) { state.needsMaintenance = true; });
        client->refreshServiceView();
    }
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !changes.isEmpty(); }));
    QList<int> rows;
    for (const ServicePtr &client : std::as_const(clients))
        rows.append(model.indexOfClient(client->id()).row());
    std::sort(rows.begin(), rows.end());
    // Secures the premise of the next check: three sorted rows with a distance of 2 are adjacent,
    // so a single range can cover them.
    EXPECT_EQ(rows.last() - rows.first(), 2) << "the three rows are neighbours";
    // Every recorded signal must span the whole block. With rows 0 to 2 that is the pair 0 and 2;
    // a pair such as 1 and 1 means a row was announced by itself.
    for (const auto &[from, to] : std::as_const(changes))
        EXPECT_EQ(std::make_pair(from, to), std::make_pair(rows.first(), rows.last())) << "a row changed on its own";
}

// Clients that join in one turn of the event loop show in the next pass, each run of neighbours
// inserted at once, beside and inside groups; a change of the whole list meanwhile inserts them
// once, with the rest.
TEST(ClientOutline, ClientsJoiningTogetherAreInsertedRunByRun)
{
    TempRoot root;
    VSLog::createNewLog(QStringLiteral("ConsoleTest"));
    AdminCore core;
    core.addGroup(VSServiceGroup::serviceGroupWithName(QStringLiteral("Grading"), {QStringLiteral("grade2.local")}));
    const auto join = [&core](const char *name) {
        return core.addManualConnection(QString::fromLatin1(name), QStringLiteral("127.0.0.1"), 1);
    };
    // B and D join before the model is made, so they are part of its first contents and cause no
    // insertion signal.
    join("B");
    join("D");
    ClientOutlineModel model(core);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    using Insertion = std::tuple<QString, int, int>;   // the parent row's name, first and last row
    QList<Insertion> inserted;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &parent, int first, int last) {
        inserted.append({parent.data().toString(), first, last});
    });

    QList<ServicePtr> joined;
    for (const char *name : {"E", "A", "F", "C"})
        joined.append(join(name));
    ResolvedService graded;
    graded.name = QStringLiteral("Grade 2");
    graded.hostName = QStringLiteral("grade2.local");
    graded.port = 1;
    joined.append(core.serviceResolved(graded));
    // The joins are still waiting for the next pass of the event loop. An insertion recorded by
    // now would mean that a client was shown at once.
    EXPECT_TRUE(inserted.isEmpty()) << "rows were inserted one by one as clients joined";
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return std::ranges::all_of(joined, [&](const ServicePtr &client) { return model.indexOfClient(client->id()).isValid(); });
    }));
    const QString services = ClientOutlineModel::kTitle;
    // The finished order is A, B, C, D, E, F, Grading. Filling it from the top around B and D puts
    // A at 0, C at 2, and E with F at 4 to 5. The graded client's host name matches the group, so
    // it becomes row 0 inside it.
    const QList<Insertion> runs{{services, 0, 0}, {services, 2, 2}, {services, 4, 5}, {QStringLiteral("Grading"), 0, 0}};
    EXPECT_EQ(inserted, runs);
    EXPECT_EQ(model.indexOfClient(joined.last()->id()).parent(), model.indexOfGroup(QStringLiteral("Grading")));

    // A group made in the same turn as a client joins: the list's change inserts the client.
    inserted.clear();
    const ServicePtr late = join("Late");
    core.addServiceGroup();
    // Waits a fixed time instead of for a condition: a second, surplus insertion of the same
    // client could arrive after the first had already met one.
    TempRoot::processEventsFor(300ms);
    EXPECT_TRUE(model.indexOfClient(late->id()).isValid());
    // Equal counts rule out a duplicate row. The client inside "Grading" is in neither number, as
    // both cover the top level alone.
    EXPECT_EQ(model.rowCount(model.titleIndex()), core.items().size());
    EXPECT_EQ(inserted.size(), 2) << "the group and the client, each once";
}

// A group row's badge counts its members asking for maintenance: a member's request repaints it.
TEST(ClientOutline, AMembersMaintenanceRequestChangesItsGroupRow)
{
    TempRoot root;
    VSLog::createNewLog(QStringLiteral("ConsoleTest"));
    AdminCore core;
    const auto group = VSServiceGroup::serviceGroupWithName(QStringLiteral("Suites"));
    core.addGroup(group);
    const ServicePtr member = core.addManualConnection(QStringLiteral("Member"), QStringLiteral("127.0.0.1"), 1);
    // Puts the client into the group explicitly; this group was made without host names that could
    // claim it.
    core.moveService(member, group);
    ClientOutlineModel model(core);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A persistent index keeps pointing at the group even if rows shift while the test waits.
    const QPersistentModelIndex groupRow = model.indexOfGroup(QStringLiteral("Suites"));
    ASSERT_TRUE(groupRow.isValid());
    bool groupChanged = false;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &to) {
        // Counts a signal if its range covers the group's row under the same parent. The member's
        // own row has the group as its parent, so its repaint does not satisfy the test. Once set,
        // the flag stays set until the test clears it.
        groupChanged = groupChanged || (from.parent() == groupRow.parent() && from.row() <= groupRow.row() && to.row() >= groupRow.row());
    });
    member->update([](VSService::State &state) { state.needsMaintenance = true; });
    member->refreshServiceView();
    EXPECT_TRUE(TempRoot::waitUntil([&] { return groupChanged; })) << "the group's badge was not redrawn";
    // Cleared so that the second wait needs a new signal: withdrawing the request changes the
    // badge's count just as making it did.
    groupChanged = false;
    member->update([](VSService::State &state) { state.needsMaintenance = false; });
    member->refreshServiceView();
    EXPECT_TRUE(TempRoot::waitUntil([&] { return groupChanged; }));
}

} // namespace
