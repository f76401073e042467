// The software update list folded over workstations, its change lists and the plans of its
// installation.
#include "agentselector.h"
#include "softwareupdateitems.h"
#include "updateentries.h"

#include <gtest/gtest.h>

namespace {

using SoftwareUpdateList::build;

// Drives the SoftwareUpdateList functions with hand-built listings, so no window or workstation is
// needed. Entries are wrapped by answer(), paired with host names and given to build(), which
// folds them into rows; the rows then go to applyInstallType(), installCalls(), automaticPlan() or
// manualPlan(), which decide what is ticked, sent or opened. Rows follow the order of the answers,
// with the console's own update in front, and the tests rely on that when they pick rows by index.
QVariant answer(const QVariantList &entries)
{
    return updatesAnswer(entries);
}

TEST(SoftwareUpdateList, FoldsTheWorkstationsAnswers)
{
    // tidyA and tidyB share the group tidyhand-21, which is what makes one row of them. They
    // differ only in title and size, so the folded row shows whose fields it took.
    const QVariantMap tidyA = updateEntry(QStringLiteral("Tidyhand 2.1"), QStringLiteral("com.vellastone.Tidyhand"),
                                    QStringLiteral("tidyhand-21"));
    QVariantMap tidyB = tidyA;
    tidyB.insert(QStringLiteral("title"), QStringLiteral("Tidyhand 2.1 (b)"));
    tidyB.insert(QStringLiteral("size"), QStringLiteral("other"));
    // No group is passed here, so equal entries from two workstations stay two rows although their
    // identifiers match.
    const QVariantMap rig = updateEntry(QStringLiteral("Rigwarden"), QStringLiteral("com.vellastone.Rigwarden"));
    const QVariantMap agent = updateEntry(QStringLiteral("Network Client"), QStringLiteral("com.vellastone.MDWKNetClient"),
                                    QStringLiteral("client-3"));
    const QString a = QStringLiteral("a.local."), b = QStringLiteral("b.local.");

    const struct
    {
        const char *name;
        // nullopt means that the console has no update of its own.
        std::optional<QVariantMap> self;
        QList<std::pair<QString, QVariant>> answers;
        QStringList titles;
        // Runs parallel to titles: element n holds the workstations expected in row n. An empty
        // list belongs to the console's own row.
        QList<QStringList> hosts;
    } cases[] = {
        {"the same group on two workstations is one row; the first gives its fields", std::nullopt,
         {{a, answer({tidyA})}, {b, answer({tidyB})}},
         {QStringLiteral("Tidyhand 2.1")}, {{a, b}}},
        {"without a group each workstation's entry is its own row", std::nullopt,
         {{a, answer({rig})}, {b, answer({rig})}},
         {QStringLiteral("Rigwarden"), QStringLiteral("Rigwarden")}, {{a}, {b}}},
        {"the console's own update is listed alone, first, without workstations", selfUpdateRecord(),
         {{a, answer({tidyA, rig})}},
         {QStringLiteral("Mendwick Network Admin 2.2")}, {{}}},
        {"a client agent update holds back every other tool's", std::nullopt,
         {{a, answer({tidyA})}, {b, answer({rig, agent})}},
         {QStringLiteral("Network Client")}, {{b}}},
        {"console and client agent together", selfUpdateRecord(),
         {{a, answer({agent})}, {b, answer({agent, rig})}},
         {QStringLiteral("Mendwick Network Admin 2.2"), QStringLiteral("Network Client")}, {{}, {a, b}}},
        {"answers that are not lists of entries add nothing", std::nullopt,
         {{a, QVariant(QStringLiteral("garbage"))}, {b, answer({QStringLiteral("x"), 3, tidyA})},
          {QStringLiteral("c.local."), QVariant()}},
         {QStringLiteral("Tidyhand 2.1")}, {{b}}},
        {"nothing anywhere", std::nullopt, {{a, answer({})}}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<VSSoftwareUpdateItem> items = build(c.self, c.answers);
        // Both lists are filled in row order, so rows in the wrong order fail just as wrong rows
        // do.
        QStringList titles;
        QList<QStringList> hosts;
        for (const VSSoftwareUpdateItem &item : items) {
            titles << item.title;
            hosts << item.hostNames();
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(hosts, c.hosts);
    }

    // The table compares only titles and host names, so the two-workstation fold is built once
    // more to look at the other fields.
    const QList<VSSoftwareUpdateItem> folded = build(std::nullopt, {{a, answer({tidyA})}, {b, answer({tidyB})}});
    ASSERT_EQ(folded.size(), 1);
    EXPECT_EQ(folded.first().downloadSize, QStringLiteral("12 MB"));
    // For an entry with a group, the row's bundleID holds the group and not
    // com.vellastone.Tidyhand.
    EXPECT_EQ(folded.first().bundleID, QStringLiteral("tidyhand-21"));
    // The row takes its title from a, but children keeps the entries as they were given, in
    // workstation order, so index 1 still has b's title.
    EXPECT_EQ(folded.first().children.at(1).value(QStringLiteral("title")), QStringLiteral("Tidyhand 2.1 (b)"));
}

TEST(SoftwareUpdateList, ManualOnlyRowsFollowTheInstallationType)
{
    // One workstation gives an ordinary entry and a manual-only one (last argument true). They
    // become rows 0 and 1 in that order.
    const QList<std::pair<QString, QVariant>> answers{
        {QStringLiteral("a.local."),
         answer({updateEntry(QStringLiteral("Rigwarden"), QStringLiteral("com.vellastone.Rigwarden")),
                 updateEntry(QStringLiteral("Drivers"), QStringLiteral("com.vellastone.Drivers"), {}, true)})}};
    QList<VSSoftwareUpdateItem> items = build(std::nullopt, answers);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).selected, 1);
    EXPECT_EQ(items.at(1).selected, 0);   // a manual-only update starts unticked
    // The second argument tells whether the manual type is chosen. The manual-only row can be
    // ticked only when it is true; the ordinary row can be ticked with false as well.
    EXPECT_FALSE(SoftwareUpdateList::checkable(items.at(1), false));
    EXPECT_TRUE(SoftwareUpdateList::checkable(items.at(1), true));
    EXPECT_TRUE(SoftwareUpdateList::checkable(items.at(0), false));

    // Edits the rows in place: switching to manual raises the manual-only row from 0 to 1, and
    // switching back lowers it to 0.
    SoftwareUpdateList::applyInstallType(items, true);
    EXPECT_EQ(items.at(1).selected, 1);
    // Unticked before the switch back, because a switch that ticked ordinary rows afresh would
    // turn this 0 into 1 and go unnoticed if the row were still ticked.
    items[0].selected = 0;
    SoftwareUpdateList::applyInstallType(items, false);
    EXPECT_EQ(items.at(0).selected, 0);   // other rows keep their ticks
    EXPECT_EQ(items.at(1).selected, 0);
    EXPECT_FALSE(SoftwareUpdateList::installEnabled(items));

    // A manual-only row gets a notice in front of its changes. The opening and the join between
    // notice and changes are checked separately, which leaves the wording between them free; the
    // double space before "below" belongs to the expected text.
    EXPECT_TRUE(SoftwareUpdateList::changeListForUpdate(items.at(1))
                    .startsWith(QStringLiteral("<div style=\"font-family:Helvetica;margin:10px;")));
    EXPECT_TRUE(SoftwareUpdateList::changeListForUpdate(items.at(1))
                    .contains(QStringLiteral("under Installation Type  below.</div><div style=\"padding-top:5px;"
                                             "font-family:Helvetica\"><p>Changes of Drivers</p></div>")));
    // Comparing the whole string shows that an ordinary row gets neither the notice nor the
    // margin.
    EXPECT_EQ(SoftwareUpdateList::changeListForUpdate(items.at(0)),
              QStringLiteral("<div style=\"font-family:Helvetica;\"><p>Changes of Rigwarden</p></div>"));
}

TEST(SoftwareUpdateList, HostNamesAreShownWithoutTheirDomain)
{
    // The closing dot decides in these cases: edit-1.local. is cut to edit-1, while edit-1.local
    // without the dot comes back unchanged.
    const struct
    {
        const char *given;
        const char *shown;
    } cases[] = {{"edit-1.local.", "edit-1"}, {"render.virtual.", "render"}, {"edit-1.local", "edit-1.local"},
                 {"edit.example.com", "edit.example.com"}};
    for (const auto &c : cases)
        EXPECT_EQ(SoftwareUpdateList::displayHostName(QString::fromLatin1(c.given)), QString::fromLatin1(c.shown));
}

TEST(SoftwareUpdateList, InstallCallsSendOnlyWhatTheListingGave)
{
    QVariantMap sparkle = updateEntry(QStringLiteral("Tidyhand"), QStringLiteral("com.vellastone.Tidyhand"),
                                QStringLiteral("tidyhand-21"));
    sparkle.insert(QStringLiteral("type"), QStringLiteral("sparkle"));
    // The path differs from the identifier, so obj2 reveals which of the two was sent.
    sparkle.insert(QStringLiteral("path"), QStringLiteral("/Applications/Tidyhand.app"));
    const QVariantMap pkg = updateEntry(QStringLiteral("Rigwarden"), QStringLiteral("com.vellastone.Rigwarden"));
    QVariantMap dashed = pkg;
    dashed.insert(QStringLiteral("type"), QStringLiteral("-install"));
    QVariantMap nul = pkg;
    // A QString keeps the text after a NUL, whereas a C string would end at com.vellastone.Rig.
    // The NUL is joined in as a QChar so that it really is part of the value.
    nul.insert(QStringLiteral("bundleid"), QString(QStringLiteral("com.vellastone.Rig") + QChar(0) + QStringLiteral("x")));

    const struct
    {
        const char *name;
        QVariantMap entry;
        // Left empty, the row is used as built. Otherwise it edits the row after the fold, so that
        // the row no longer agrees with the entries it was made from.
        std::function<void(VSSoftwareUpdateItem &)> change;
        QVariant obj1;
        QVariant obj2;   // invalid: nothing is sent
    } cases[] = {
        {"sparkle sends the application's path", sparkle, {}, QStringLiteral("sparkle"),
         QStringLiteral("/Applications/Tidyhand.app")},
        {"any other type sends the identifier", pkg, {}, QStringLiteral("pkg"), QStringLiteral("com.vellastone.Rigwarden")},
        {"a type that reads as an option", dashed, {}, {}, {}},
        {"a NUL in the identifier", nul, {}, {}, {}},
        {"a value the listing never gave", pkg, [](VSSoftwareUpdateItem &item) { item.bundleID = QStringLiteral("x.y"); },
         {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both workstations give the same entry. The sparkle entry has a group, so its first row
        // covers a and b and needs two calls; the pkg entry has none, so its first row covers a
        // alone.
        QList<VSSoftwareUpdateItem> items =
            build(std::nullopt, {{QStringLiteral("a.local."), answer({c.entry})}, {QStringLiteral("b.local."), answer({c.entry})}});
        ASSERT_FALSE(items.isEmpty());
        VSSoftwareUpdateItem item = items.first();
        if (c.change)
            c.change(item);
        // Receives the workstations that get no call. In these cases a row is either sent to all
        // its workstations or refused for all of them.
        QStringList refused;
        const QList<SoftwareUpdateList::InstallCall> calls = SoftwareUpdateList::installCalls(item, &refused);
        if (!c.obj2.isValid()) {
            EXPECT_TRUE(calls.isEmpty());
            EXPECT_EQ(refused, item.hostNames());
            continue;
        }
        EXPECT_TRUE(refused.isEmpty());
        QStringList hosts;
        for (const auto &call : calls) {
            hosts << call.hostName;
            EXPECT_EQ(call.call.form, AgentCall::Form::Authorized);
            EXPECT_EQ(call.call.selector, AgentSelector::installVellastoneSoftwareUpdateSettings);
            EXPECT_TRUE(call.call.awaitAgents);
            EXPECT_EQ(call.call.obj1, c.obj1);
            EXPECT_EQ(call.call.obj2, c.obj2);
        }
        // Needed besides the checks in the loop, which would pass without running if no calls came
        // back.
        EXPECT_EQ(hosts, item.hostNames());
    }
}

TEST(SoftwareUpdateList, AutomaticAndManualPlans)
{
    // The identifier is in lower case here and has capitals in the folding test. Both must be
    // taken for the client agent, so letter case must not matter.
    const QVariantMap agent = updateEntry(QStringLiteral("Network Client"), QStringLiteral("com.vellastone.mdwknetclient"),
                                    QStringLiteral("client-3"));
    const QVariantMap rig = updateEntry(QStringLiteral("Rigwarden"), QStringLiteral("com.vellastone.Rigwarden"));
    const QString a = QStringLiteral("a.local."), b = QStringLiteral("b.local.");

    // Only the console's own update: the updater takes over at once.
    QList<VSSoftwareUpdateItem> items = build(selfUpdateRecord(), {});
    SoftwareUpdateList::AutomaticPlan plan = SoftwareUpdateList::automaticPlan(items);
    EXPECT_TRUE(plan.selfOnly());
    EXPECT_EQ(plan.selfUpdateURL, QStringLiteral("https://downloads.example.com/admin.zip"));

    // The console and the client agents: the agents first, then the console.
    items = build(selfUpdateRecord(), {{a, answer({agent})}, {b, answer({agent})}});
    plan = SoftwareUpdateList::automaticPlan(items);
    EXPECT_FALSE(plan.selfOnly());
    // Two rows were built, but the console's goes into selfUpdateURL instead of items, which
    // leaves one.
    ASSERT_EQ(plan.items.size(), 1);
    EXPECT_EQ(plan.items.first().title, QStringLiteral("Network Client"));
    EXPECT_TRUE(plan.clientAgentUpdate);
    EXPECT_TRUE(plan.selfUpdateURL.has_value());
    // One row on two workstations gives 20 here, and one row on one workstation gives 10 below, so
    // the number of rows alone does not set the maximum.
    EXPECT_EQ(plan.progressMaximum, 20);

    // Other tools only; an unticked row is left out.
    items = build(std::nullopt, {{a, answer({rig})}, {b, answer({rig})}});
    items[1].selected = 0;
    plan = SoftwareUpdateList::automaticPlan(items);
    ASSERT_EQ(plan.items.size(), 1);
    EXPECT_FALSE(plan.clientAgentUpdate);
    EXPECT_FALSE(plan.selfUpdateURL.has_value());
    EXPECT_EQ(plan.progressMaximum, 10);
    items[0].selected = 0;
    EXPECT_TRUE(SoftwareUpdateList::automaticPlan(items).isEmpty());

    // Manual: the console's page opens here, every other row's on its workstations.
    items = build(selfUpdateRecord(), {{a, answer({agent})}, {b, answer({agent})}});
    const SoftwareUpdateList::ManualPlan manual = SoftwareUpdateList::manualPlan(items);
    EXPECT_EQ(manual.openHere, QList<QUrl>{QUrl(QStringLiteral("https://downloads.example.com/admin.zip"))});
    // The single agent row yields one call for each of its two workstations, in their order, so
    // index 1 is b's. The check also guards the at(1) calls below.
    ASSERT_EQ(manual.calls.size(), 2);
    EXPECT_EQ(manual.calls.at(1).hostName, b);
    EXPECT_EQ(manual.calls.at(1).call.selector, AgentSelector::softwareUpdateManualInstall);
    // The address travels to the workstation as a string, while openHere holds QUrl values.
    EXPECT_EQ(manual.calls.at(1).call.obj1,
              QVariant(QStringLiteral("https://downloads.example.com/com.vellastone.mdwknetclient.zip")));
}

} // namespace
