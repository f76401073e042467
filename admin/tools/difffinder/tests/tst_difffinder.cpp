// The difference finder: its categories and drops, and the comparison of working and failing
// workstations' system facts.
#include "difffinder.h"

#include <gtest/gtest.h>

namespace {

using namespace DiffFinder;

// Sets only the id, name and host name. The connection and error fields keep ClientRow's defaults,
// and initialCategories is expected to list such rows all the same.
ClientRow workstation(quint64 id, const QString &name, const QString &host)
{
    ClientRow row;
    row.id = id;
    row.name = name;
    row.hostName = host;
    return row;
}

// Keeps the order of the children, so comparing its result checks the order of drops as well as
// membership.
QStringList hostsIn(const Category &category)
{
    QStringList hosts;
    for (const Computer &computer : category.children)
        hosts << computer.hostname;
    return hosts;
}

TEST(DiffFinderCategories, FillDropAndRefuse)
{
    // The third row has no host name and is left out: four rows give three computers, all in
    // Unassigned and in the order of the list.
    const QList<Category> filled =
        initialCategories({workstation(1, "Edit 1", "a.local."), workstation(2, "Edit 2", "b.local."), workstation(3, "New", ""),
                           workstation(4, "Edit 3", "c.local.")});
    ASSERT_EQ(filled.size(), 3);
    EXPECT_EQ(filled.at(Working).title, "Working");
    EXPECT_EQ(filled.at(NotWorking).title, "Not Working");
    EXPECT_EQ(hostsIn(filled.at(Unassigned)), (QStringList{"a.local.", "b.local.", "c.local."}));
    EXPECT_EQ(placeholderOf(Working), "(drag working computers here)");
    EXPECT_EQ(placeholderOf(NotWorking), "(drag non-working computers here)");
    EXPECT_FALSE(placeholderOf(Unassigned).has_value());

    struct Case
    {
        const char *what;
        QStringList hosts;
        int target;
        QList<QStringList> expected;   // per category
    };
    // Each case starts again from the untouched filled list. In the second, x.local. is in no
    // category and the second b.local. has nothing left to move, so Not Working receives b once.
    // In the third, a.local. was already first in Unassigned and is put at its end, giving b, c,
    // a.
    const QList<Case> cases{
        {"two into Working in drop order", {"c.local.", "a.local."}, Working, {{"c.local.", "a.local."}, {}, {"b.local."}}},
        {"an unknown host and a repeat are passed over", {"x.local.", "b.local.", "b.local."}, NotWorking,
         {{}, {"b.local."}, {"a.local.", "c.local."}}},
        {"the root means Unassigned", {"a.local."}, -1, {{}, {}, {"b.local.", "c.local.", "a.local."}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto moved = moveComputers(filled, c.hosts, c.target);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(hostsIn(moved.at(i)), c.expected.at(i)) << i;
    }
    // Back and forth keeps each workstation once, with its name.
    auto moved = moveComputers(filled, {"a.local."}, Working);
    moved = moveComputers(moved, {"a.local."}, NotWorking);
    EXPECT_EQ(hostsIn(moved.at(Working)), QStringList());
    ASSERT_EQ(moved.at(NotWorking).children.size(), 1);
    EXPECT_EQ(moved.at(NotWorking).children.first().title, "Edit 1");

    // Both groups need a member: filled has neither, and moved has only a.local. in Not Working,
    // so both get the same message. Adding b.local. to Working lifts the refusal. With a single
    // computer in all, the message about the number of computers wins over the one about empty
    // groups.
    EXPECT_EQ(calculateRefusal(filled)->message, "Drag computers into the Working and Not Working categories");
    EXPECT_EQ(calculateRefusal(moved)->message, "Drag computers into the Working and Not Working categories");
    EXPECT_FALSE(calculateRefusal(moveComputers(moved, {"b.local."}, Working)).has_value());
    EXPECT_EQ(calculateRefusal(initialCategories({workstation(1, "Edit 1", "a.local.")}))->message, "At least two computers are needed");
}

TEST(DiffFinderCategories, DropsCarryHostNamesOnly)
{
    // An empty list is a valid payload without hosts, which differs from no value at all. An
    // object, a list of numbers, text that is not JSON and empty bytes all give no value.
    EXPECT_EQ(hostnamesOfPayload(dragPayload({"a.local.", "b.local."})), (QStringList{"a.local.", "b.local."}));
    EXPECT_EQ(hostnamesOfPayload("[]"), QStringList());
    for (const QByteArray &bad : {QByteArray("{\"a\":1}"), QByteArray("[1,2]"), QByteArray("not json"), QByteArray()})
        EXPECT_FALSE(hostnamesOfPayload(bad).has_value()) << bad.constData();
}

// Builds one workstation's answer. Plug-ins are a list, while frameworks and kexts are maps keyed
// by name. The three keys are present even when empty, and each plug-in has version 1.0, so
// plug-ins can differ only by being there or not.
QVariantMap facts(const QVariantMap &texts, const QStringList &plugins = {}, const QVariantMap &frameworks = {},
                  const QVariantMap &kexts = {})
{
    QVariantMap map = texts;
    QVariantList list;
    for (const QString &name : plugins)
        list << QVariantMap{{"name", name}, {"version", "1.0"}, {"type", "FxPlug"}};
    map.insert("Plugins", list);
    const auto items = [](const QVariantMap &versions) {
        QVariantMap items;
        for (auto it = versions.cbegin(); it != versions.cend(); ++it)
            items.insert(it.key(), QVariantMap{{"name", it.key()}, {"fullPath", QString("/Library/" + it.key())}, {"version", it.value()}});
        return items;
    };
    map.insert("Frameworks", items(frameworks));
    map.insert("Kexts", items(kexts));
    return map;
}

TEST(DiffFinderComparison, TextFactsAgainstTheWorkingRange)
{
    struct Case
    {
        const char *what;
        QList<QVariantMap> nonworking;
        QList<QVariantMap> working;
        QList<DiffRow> expected;
    };
    const QString fcp = "Final Cut Pro Version";
    // A row needs the failing value to differ from every working one: 6.0.1 against 6.0.2 and
    // 6.0.1 gives none. The working side is written lowest to highest whatever the order of the
    // machines, so 6.0.3, an empty text and 6.0.2 become 6.0.2 - 6.0.3, and a single value stands
    // without a dash. In the last case the failing texts disagree, so there is no common value to
    // compare with 1.5.
    const QList<Case> cases{
        {"one failing below two working", {facts({{fcp, "6.0.1"}})}, {facts({{fcp, "6.0.2"}}), facts({{fcp, "6.0.5"}})},
         {{fcp, "6.0.1", "6.0.2 - 6.0.5"}}},
        {"a working machine with the same value", {facts({{fcp, "6.0.1"}})}, {facts({{fcp, "6.0.2"}}), facts({{fcp, "6.0.1"}})}, {}},
        {"a value without a point does not widen the range", {facts({{fcp, "6.0.1"}})},
         {facts({{fcp, "6.0.3"}}), facts({{fcp, ""}}), facts({{fcp, "6.0.2"}})}, {{fcp, "6.0.1", "6.0.2 - 6.0.3"}}},
        {"failing machines stand at their highest version", {facts({{"OS X Version", "10.5.6"}}), facts({{"OS X Version", "10.5.8"}})},
         {facts({{"OS X Version", "10.5.7"}})}, {{"OS X Version", "10.5.8", "10.5.7"}}},
        {"the same, in the other order", {facts({{"OS X Version", "10.5.8"}}), facts({{"OS X Version", "10.5.6"}})},
         {facts({{"OS X Version", "10.5.7"}})}, {{"OS X Version", "10.5.8", "10.5.7"}}},
        {"texts without a point must agree", {facts({{"Color Version", ""}}), facts({{"Color Version", "1.0"}}), facts({{"Color Version", "x"}})},
         {facts({{"Color Version", "1.5"}})}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(differences(c.nonworking, c.working), c.expected);
    }
    // A group without machines gives no value rather than an empty map, so it can be told from
    // machines that have nothing in common.
    EXPECT_FALSE(commonOrHighestStats({}).has_value());
    EXPECT_FALSE(commonItems({}, "Plugins").has_value());
}

TEST(DiffFinderComparison, CommonItemsVersionsAndUniques)
{
    // Glow and Blur are on both machines, as are Ink 2.0, Pen 1.0 and Card 3.1. Echo is on the
    // first alone, so it can never become a unique plug-in.
    const QList<QVariantMap> nonworking{
        facts({}, {"Glow", "Blur", "Echo"}, {{"Ink.framework", "2.0"}, {"Pen.framework", "1.0"}}, {{"Card.kext", "3.1"}}),
        facts({}, {"Blur", "Glow"}, {{"Ink.framework", "2.0"}, {"Pen.framework", "1.0"}}, {{"Card.kext", "3.1"}}),
    };
    // One working machine is enough to clear an item: Blur on the first and Card.kext 3.1 on the
    // second produce no row. Ink.framework is on both, but never at 2.0, so it is listed with the
    // range 1.0 - 1.5.
    const QList<QVariantMap> working{
        facts({}, {"Blur"}, {{"Ink.framework", "1.0"}}, {{"Card.kext", "3.0"}}),
        facts({}, {}, {{"Ink.framework", "1.5"}}, {{"Card.kext", "3.1"}}),
    };
    const auto common = commonItems(nonworking, "Plugins");
    ASSERT_TRUE(common.has_value());
    EXPECT_EQ(common->size(), 2);   // Echo is on one failing machine only
    // The order counts too: version rows come first, then unique plug-ins, then unique frameworks.
    // Pen.framework is on no working machine, so it is listed as unique and not as a version
    // difference.
    EXPECT_EQ(differences(nonworking, working),
              (QList<DiffRow>{{"Framework Ink.framework", "2.0", "1.0 - 1.5"},   // a kext equal on one working machine: no row
                              {"Unique plugin: Glow", "", ""},
                              {"Unique framework: Pen.framework", "", ""}}));
    // One failing machine: all of its items are common.
    EXPECT_EQ(commonItems({nonworking.first()}, "Plugins")->size(), 3);
    EXPECT_EQ(commonItems({nonworking.first()}, "Frameworks")->size(), 2);
}

TEST(DiffFinderComparison, EachComparisonSaysItsStepInOrderEvenWithNothingToCompare)
{
    const QStringList steps{"Comparing app versions...", "Comparing framework versions...", "Comparing kext versions...",
                            "Comparing plugins...",      "Comparing frameworks...",         "Comparing kexts..."};
    const QList<QVariantMap> some{facts({{"Final Cut Pro Version", "6.0.1"}}, {"Glow"}, {}, {})};
    // The second pass has no failing machines, yet all six steps must still be announced. The list
    // of heard lines is made anew for each pass, so the first cannot fill in for the second.
    for (const QList<QVariantMap> &nonworking : {some, QList<QVariantMap>{}}) {
        QStringList heard;
        differences(nonworking, some, [&](const QString &line) { heard << line; });
        EXPECT_EQ(heard, steps);
    }
}

} // namespace
