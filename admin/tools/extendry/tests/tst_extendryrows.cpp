// The plug-in rows: folding the workstations' copies, the copy a sync spreads, and the plans of
// the sync and of the enable and access changes.
#include "agentselector.h"
#include "extendryrows.h"
#include "folding.h"
#include "missinghosts.h"
#include "testhosts.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace Extendry;

using namespace TestHosts;

// The short form of one plug-in record. The tests fill it by position, as in {"2.0", true, 1}, so
// adding or moving a field changes the meaning of every initializer below.
struct Copy
{
    QString version;   // empty: none
    bool disabled = false;
    int access = 0;
    QString type = QStringLiteral("FxPlug");
    QString path = QStringLiteral("/Library/Plug-Ins/FxPlug/Glow.fxplug");
    QString name = QStringLiteral("Glow");
    QDateTime moddate = {};
};

QVariantMap record(const Copy &copy)
{
    QVariantMap map{{QStringLiteral("name"), copy.name},         {QStringLiteral("fullPath"), copy.path},
                    {QStringLiteral("type"), copy.type},         {QStringLiteral("disabled"), copy.disabled},
                    {QStringLiteral("accessType"), copy.access}, {QStringLiteral("package"), true}};
    // A copy without a version lacks the key altogether, which is how the rows come to hold an
    // invalid version and not an empty text.
    if (!copy.version.isEmpty())
        map.insert(QStringLiteral("version"), copy.version);
    // The date is likewise left out unless a test gives one, so a copy can have neither version
    // nor date.
    if (copy.moddate.isValid())
        map.insert(QStringLiteral("moddate"), copy.moddate);
    return map;
}

/// host -> the records it lists.
QVariantMap answers(std::initializer_list<std::pair<QString, QList<Copy>>> hosts)
{
    QVariantMap map;
    for (const auto &[host, copies] : hosts) {
        QVariantList list;
        for (const Copy &copy : copies)
            list << record(copy);
        // A host named with no copies gets an empty list, meaning it answered and has nothing. A
        // host left out of the answers did not reply. The sync treats the two differently.
        map.insert(host, list);
    }
    return map;
}

// Keeps the order of the entries, so a comparison also checks the order in which workstations are
// listed.
QStringList hostsOf(const QList<QVariantMap> &entries)
{
    QStringList hosts;
    for (const QVariantMap &entry : entries)
        hosts << entry.value(QStringLiteral("hostname")).toString();
    return hosts;
}

struct RowCase
{
    const char *what;
    QStringList selected;
    QVariantMap answers;
    // Counts real copies only; workstations without the plug-in are listed under missing.
    int children;
    QVariant version;
    // In the cases below 0 stands for agreement, 1 for differing versions, 2 for differing
    // disabled flags, 3 for differing access types and 4 for a missing copy.
    int state;
    // This is 1 when every copy is disabled, 0 when none is and -1 when they differ.
    int disabled;
    int disabledCount;
    QVariant access;
    QStringList missing;   // empty: none
};

TEST(ExtendryRows, FoldsTheCopiesOfOnePluginName)
{
    const QDateTime when(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc());
    // A missing copy outranks other differences: with 2.0 on a, 2.1 on b and nothing on c the
    // version is various, yet the state is 4. In the last case the dates are a day apart and the
    // state stays 0, so a date alone is no difference.
    const QList<RowCase> cases{
        {"the versions differ", {kA, kB}, answers({{kA, {{"2.0"}}}, {kB, {{"2.1"}}}}), 2, Folding::kVarious, 1, 0, 0, 0, {}},
        {"one copy disabled", {kA, kB}, answers({{kA, {{"2.0", true}}}, {kB, {{"2.0", false}}}}), 2, "2.0", 2, -1, 1, 0, {}},
        {"every copy disabled", {kA, kB}, answers({{kA, {{"2.0", true}}}, {kB, {{"2.0", true}}}}), 2, "2.0", 0, 1, 2, 0, {}},
        {"the access types differ", {kA, kB}, answers({{kA, {{"2.0", false, 0}}}, {kB, {{"2.0", false, 1}}}}), 2, "2.0", 3, 0, 0,
         Folding::kMixed, {}},
        // Every copy is compared for its access type; the first difference keeps the state.
        {"versions and access differ", {kA, kB}, answers({{kA, {{"2.0", false, 0}}}, {kB, {{"2.1", false, 1}}}}), 2,
         Folding::kVarious, 1, 0, 0, Folding::kMixed, {}},
        {"missing on one of three", {kA, kB, kC}, answers({{kA, {{"2.0"}}}, {kB, {{"2.1"}}}, {kC, {}}}), 2, Folding::kVarious, 4, 0, 0,
         0, {kC}},
        {"a workstation that does not answer", {kA, kB, kC}, answers({{kA, {{"2.0"}}}, {kB, {{"2.0"}}}}), 2, "2.0", 4, 0, 0, 0, {kC}},
        // Two copies on one workstation do not stand in for the one that has none.
        {"two copies on one workstation", {kA, kB},
         answers({{kA, {{"2.0", false, 0}, {"2.0", false, 1, "FxPlug", "~/Library/Plug-Ins/FxPlug/Glow.fxplug"}}}, {kB, {}}}), 2, "2.0",
         4, 0, 0, Folding::kMixed, {kB}},
        {"copies without versions", {kA, kB},
         answers({{kA, {{"", false, 0, "FxScript", "/x/Glow", "Glow", when}}}, {kB, {{"", false, 0, "FxScript", "/x/Glow", "Glow", when.addDays(1)}}}}),
         2, QVariant(), 0, 0, 0, 0, {}},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = rowsFromAnswers(c.selected, c.answers);
        ASSERT_EQ(rows.size(), 1);
        const VSPluginItem &row = rows.first();
        EXPECT_EQ(row.children.size(), c.children);
        EXPECT_EQ(row.version, c.version);
        EXPECT_EQ(row.state, c.state);
        EXPECT_EQ(row.disabled, c.disabled);
        EXPECT_EQ(row.disabledCount, c.disabledCount);
        // Both sides are compared as numbers, because the row holds its access type in a variant.
        EXPECT_EQ(row.accessType.toInt(), c.access.toInt());
        EXPECT_EQ(row.name, QStringLiteral("Glow"));
        if (c.missing.isEmpty()) {
            EXPECT_FALSE(row.missingHosts.has_value());
            // The addresses are compared: without missing workstations the shown lines are the
            // row's own list of copies, not another list with equal content.
            EXPECT_EQ(&row.shownChildren(), &row.children);
        } else {
            // This must be an ASSERT, since the lines after it read the optional.
            ASSERT_TRUE(row.missingHosts.has_value());
            EXPECT_EQ(hostsOf(*row.missingHosts), c.missing);
            // The entry for a missing workstation is made up from the row. It has no version and a
            // mixed disabled flag, but takes over the file name and type of the existing copies.
            const QVariantMap &entry = row.missingHosts->first();
            EXPECT_EQ(entry.value(QStringLiteral("version")), QString());
            EXPECT_EQ(entry.value(QStringLiteral("disabled")), Folding::kMixed);
            EXPECT_EQ(entry.value(QStringLiteral("filename")), row.fileName);
            EXPECT_EQ(entry.value(QStringLiteral("type")), row.type);
        }
    }
}

TEST(ExtendryRows, GroupsByNameAloneInTheOrderFirstMetAndPassesOverWhatIsNoRecord)
{
    // Host a lists Glow as an Audio Unit and b lists it as an FxPlug at another path. Both still
    // land in one row, because the name is the only key.
    QVariantMap raw = answers({{kA, {{"1.0", false, 0, "FxPlug", "/p/Echo.fxplug", "Echo"}, {"1.0", false, 0, "Audio Unit", "/c/Glow.component"}}},
                               {kB, {{"1.0", false, 0, "FxPlug", "/p/Glow.fxplug"}}}});
    // The text and the number stand behind b's real record and are skipped without disturbing it.
    raw.insert(kB, raw.value(kB).toList() << QStringLiteral("junk") << 42);
    // Host c is not selected below, so it appears neither as a copy nor as a missing workstation.
    raw.insert(kC, QStringLiteral("not a list"));
    const auto rows = rowsFromAnswers({kA, kB}, raw);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).name, QStringLiteral("Echo"));
    EXPECT_EQ(rows.at(1).name, QStringLiteral("Glow"));
    EXPECT_EQ(rows.at(1).type, QStringLiteral("Audio Unit"));   // the first copy's
    EXPECT_EQ(rows.at(1).fileName, QStringLiteral("/c/Glow.component"));
    EXPECT_EQ(rows.at(1).hosts, (QStringList{kA, kB}));
    // The host names come from copies(), which adds them to what it returns. Writing them into the
    // children would detach those maps from the answers and break the sharing checked next.
    EXPECT_EQ(hostsOf(rows.at(1).copies()), (QStringList{kA, kB}));
    // The rows hold the answers' records themselves, without a copy.
    EXPECT_TRUE(rows.at(1).children.at(1).isSharedWith(raw.value(kB).toList().at(0).toMap()));
    // A row is compared with the selected workstations on its own: b answered and has Glow, but
    // Echo is missing there.
    EXPECT_EQ(hostsOf(*rows.at(0).missingHosts), QStringList{kB});
}

TEST(ExtendryRows, TheNewestCopyComparesVersionsAsNumbersAndElseDates)
{
    const QDateTime early(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime late = early.addDays(30);
    struct Case
    {
        const char *what;
        QList<Copy> copies;
        int newest;   // index of the copy
    };
    // Versions are compared component by component as numbers, so 2.0.10 beats 2.0.9. A missing
    // component counts as zero, which makes 2.0 equal to 2.0.0, and a tie keeps the copy met
    // first. If either copy has no version, the dates decide.
    const QList<Case> cases{
        {"1.10 is newer than 1.9", {{"1.9"}, {"1.10"}}, 1},
        {"1.10 stays newer than 1.9", {{"1.10"}, {"1.9"}}, 0},
        {"the third component counts", {{"2.0.1"}, {"2.0.10"}, {"2.0.9"}}, 1},
        {"an equal version keeps the first", {{"2.0"}, {"2.0.0"}}, 0},
        {"no versions: the latest date", {{"", false, 0, "FxScript", "/a", "Glow", early}, {"", false, 0, "FxScript", "/b", "Glow", late}}, 1},
        {"a version against a date: by the dates", {{"1.0", false, 0, "FxPlug", "/a", "Glow", late}, {"", false, 0, "FxPlug", "/b", "Glow", early}}, 0},
        {"a copy with neither is passed over", {{"", false, 0, "FxScript", "/a", "Glow", late}, {""}}, 0},
        {"a first copy with neither gives way", {{""}, {"", false, 0, "FxScript", "/b", "Glow", early}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VSPluginItem row;
        // All copies go under the same host, which shows that the choice depends on the records
        // and not on where they are.
        for (const Copy &copy : c.copies)
            row.addChild(record(copy), kA);
        const auto newest = newestPlugin(row);
        ASSERT_TRUE(newest.has_value());
        // The result is compared with copyAt(), which includes the host name, since the sync needs
        // to know where to fetch the data.
        EXPECT_EQ(*newest, row.copyAt(c.newest));
        EXPECT_EQ(newest->value("hostname"), kA);
    }
    // A row without copies has no newest one, so callers must check the optional.
    EXPECT_FALSE(newestPlugin(VSPluginItem()).has_value());
}

TEST(ExtendryRows, InstallPathsFollowTheType)
{
    // The file name is the last part of the source path, and the folder depends on the type alone:
    // /x/Glow of type FxScript goes to the plug-in folder of the user data, wherever it came from.
    EXPECT_EQ(installPath("FxPlug", "/Library/Plug-Ins/FxPlug/Glow.fxplug"), "~/Library/Plug-Ins/FxPlug/Glow.fxplug");
    EXPECT_EQ(installPath("FxScript", "/x/Glow"), "~/Library/Preferences/Final Cut Pro User Data/Plugins/Glow");
    EXPECT_EQ(installPath("Audio Unit", "/x/Verb.component"), "~/Library/Audio/Plug-Ins/Components/Verb.component");
    // A type without a known folder yields the bare file name.
    EXPECT_EQ(installPath("Other", "/x/Thing"), "Thing");
}

/// (host, selector, obj1 path or record, obj2) of each planned change.
struct Planned
{
    QString host;
    QByteArray selector;
    QVariant obj1;
    QVariant obj2;
    // True where the data of the newest copy must be added when the call is sent. The data itself
    // is not part of the plan.
    bool takesData;
    // The default comparison covers all five members, so comparing two lists checks content and
    // order together.
    friend bool operator==(const Planned &, const Planned &) = default;
};

// Flattens both kinds of planned change into one comparable form. Rights probes and pauses are
// left out and are checked separately where they matter.
QList<Planned> planned(const QList<PluginChange> &changes)
{
    QList<Planned> list;
    for (const PluginChange &change : changes) {
        // An install is a type of its own and carries no selector, so the matching one is filled
        // in here to let it stand in the same list as the settings calls.
        if (const auto *install = std::get_if<PluginInstall>(&change.call)) {
            list.append({install->hostname, AgentSelector::extendryInstallPluginWithData, install->entry, QVariant(), change.takesData});
            continue;
        }
        const SettingsCall &call = std::get<SettingsCall>(change.call);
        list.append({call.hostname.value_or(QString()), call.selector, call.obj1, call.obj2, change.takesData});
    }
    return list;
}

// Finds the copy on one workstation, with its host name included, and gives an empty map when
// there is none.
QVariantMap childOf(const VSPluginItem &row, const QString &host)
{
    for (const QVariantMap &child : row.copies()) {
        if (child.value(QStringLiteral("hostname")) == host)
            return child;
    }
    return {};
}

TEST(ExtendrySync, ReplacesOlderVersionsWithTheNewestNumerically)
{
    const auto rows = rowsFromAnswers({kA, kB}, answers({{kA, {{"1.10"}}}, {kB, {{"1.9"}}}}));
    // The function passed in tells which workstations are known; here all are, so it holds nothing
    // back.
    const auto plan = syncPlan(rows, [](const QString &) { return true; });
    ASSERT_EQ(plan.size(), 1);
    ASSERT_TRUE(plan.first().newest.has_value());
    EXPECT_TRUE(plan.first().needsData);
    EXPECT_EQ(plan.first().newest->value("hostname"), kA);   // never a downgrade to 1.9
    const QVariantMap older = childOf(rows.first(), kB);
    // Just b gets a change, as a already has 1.10. The update names the whole old record and
    // leaves obj2 unset, because the data is added on sending.
    EXPECT_EQ(planned(plan.first().changes), (QList<Planned>{{kB, AgentSelector::extendryUpdatePluginSettings, older, QVariant(), true}}));
    // The rights probe of an update carries every copy of the row and no destination.
    EXPECT_EQ(plan.first().changes.first().probe, (RightsProbe{{childOf(rows.first(), kA), older}, {}}));
}

TEST(ExtendrySync, StatesAndTheirChanges)
{
    // Host c counts as unknown throughout this test, so nothing may be installed there.
    const auto known = [](const QString &host) { return host != kC; };
    const Copy allUsers{"2.0", false, 0};
    {
        SCOPED_TRACE("agreeing rows are left alone, also when every copy is disabled");
        // Both copies are disabled, which is agreement: the sync evens out differences and does
        // not switch plug-ins on.
        const auto rows = rowsFromAnswers({kA, kB}, answers({{kA, {{"2.0", true}}}, {kB, {{"2.0", true}}}}));
        EXPECT_TRUE(syncPlan(rows, known).isEmpty());
    }
    {
        SCOPED_TRACE("enabled on some copies only: no data, the odd copy switched");
        const QString bHost = kB;
        // A third copy is needed for a majority. Two enabled copies against one disabled give the
        // value 0, and b alone is changed.
        const auto rows = rowsFromAnswers({kA, kB, "d"}, answers({{kA, {{"2.0"}}}, {kB, {{"2.0", true}}}, {"d", {{"2.0"}}}}));
        const auto plan = syncPlan(rows, known);
        ASSERT_EQ(plan.size(), 1);
        // A settings change needs no plug-in data, so the fetch from the newest copy can be
        // skipped.
        EXPECT_FALSE(plan.first().needsData);
        EXPECT_EQ(planned(plan.first().changes),
                  (QList<Planned>{{bHost, AgentSelector::extendryEnablePluginSettings, "/Library/Plug-Ins/FxPlug/Glow.fxplug", 0, false}}));
        EXPECT_EQ(plan.first().changes.first().probe->settings, (QVariantMap{{"destDisabled", 0}}));
    }
    {
        SCOPED_TRACE("missing: installed on the known workstation, then set to the majority's All Users");
        // Both b and c answered without the plug-in, but c is unknown and gets no install. The
        // copies on a and d share access type 0, which becomes the target.
        const auto rows = rowsFromAnswers({kA, kB, kC, "d"}, answers({{kA, {allUsers}}, {kB, {}}, {kC, {}}, {"d", {allUsers}}}));
        const auto plan = syncPlan(rows, known);
        ASSERT_EQ(plan.size(), 1);
        const QVariantMap entryB = rows.first().missingHosts->at(0);
        EXPECT_EQ(entryB.value("hostname"), kB);
        // The second change must name the path where the install puts the copy, below the user's
        // home, and not the path of the copies on a and d.
        const QString installed = "~/Library/Plug-Ins/FxPlug/Glow.fxplug";
        // The order is binding: before the install there is nothing at that path whose access
        // could be changed.
        EXPECT_EQ(planned(plan.first().changes),
                  (QList<Planned>{{kB, AgentSelector::extendryInstallPluginWithData, entryB, QVariant(), true},
                                  {kB, AgentSelector::extendryChangeAccessSettings, installed, 0, false}}));
        EXPECT_TRUE(plan.first().needsData);
        EXPECT_FALSE(plan.first().changes.at(0).probe.has_value());   // an install never asks for rights
    }
    {
        SCOPED_TRACE("missing where no answer came: shown, but nothing is installed there");
        // Host b has no entry here, whereas above it had an empty list. It might hold the plug-in,
        // so the sync must not assume otherwise.
        const auto rows = rowsFromAnswers({kA, kB}, answers({{kA, {allUsers}}}));
        ASSERT_EQ(hostsOf(*rows.first().missingHosts), QStringList{kB});
        // The mark sits on the entry itself. The function known() accepts b, so it is not what
        // stops the install.
        EXPECT_FALSE(MissingHosts::mayChange(rows.first().missingHosts->first()));
        const auto plan = syncPlan(rows, known);
        // The row still differs, so it keeps its place in the plan, with an empty list of changes.
        ASSERT_EQ(plan.size(), 1);
        EXPECT_TRUE(plan.first().changes.isEmpty());
    }
    {
        SCOPED_TRACE("a cancelled refresh: no workstation is missing, so nothing is installed");
        // The last argument says that the refresh was cancelled. Neither the silence of c nor the
        // empty list of b then counts as missing, and a's single copy agrees with itself.
        const auto rows = rowsFromAnswers({kA, kB, kC}, answers({{kA, {allUsers}}, {kB, {}}}), true);
        EXPECT_FALSE(rows.first().missingHosts.has_value());
        EXPECT_TRUE(syncPlan(rows, known).isEmpty());
    }
}

TEST(ExtendrySync, NoPlanForRowsThatAgreeAndNoneForAnEmptyList)
{
    EXPECT_TRUE(syncPlan({}, [](const QString &) { return true; }).isEmpty());
}

TEST(ExtendryChanges, EachFormOfRequest)
{
    const auto rows = rowsFromAnswers({kA, kB}, answers({{kA, {{"2.0", false, 0}}}, {kB, {{"2.0", true, 0}}}}));
    const VSPluginItem &row = rows.first();
    const QString path = "/Library/Plug-Ins/FxPlug/Glow.fxplug";
    {
        SCOPED_TRACE("every plug-in of every selected workstation");
        // With std::monostate in place of a plug-in the request becomes one change without a host,
        // to be sent to all selected workstations at once.
        const auto plan = changePlan({PluginRequest::Enable, std::monostate(), 1}, rows);
        ASSERT_EQ(plan.size(), 1);
        EXPECT_FALSE(plan.first().hostname().has_value());
        EXPECT_EQ(std::get<SettingsCall>(plan.first().call).settings(), (QVariantMap{{"obj2", 1}}));   // no path: every plug-in
        // A single probe covers both copies, since this change goes out in a single call.
        EXPECT_EQ(plan.first().probe->records.size(), 2);
        EXPECT_EQ(plan.first().probe->settings, (QVariantMap{{"destDisabled", 1}}));
        EXPECT_TRUE(plan.first().pauseAfterRights);
    }
    {
        SCOPED_TRACE("one copy's access type");
        // A bare record limits the plan to that copy, although the row has another one on a.
        const auto plan = changePlan({PluginRequest::Access, childOf(row, kB), 1}, rows);
        EXPECT_EQ(planned(plan), (QList<Planned>{{kB, AgentSelector::extendryChangeAccessSettings, path, 1, false}}));
        // The probe carries the record concerned and the wanted value, under destAccess here and
        // destDisabled for enabling.
        EXPECT_EQ(plan.first().probe, (RightsProbe{{childOf(row, kB)}, {{"destAccess", 1}}}));
        EXPECT_TRUE(plan.first().pauseAfterRights);
    }
    {
        SCOPED_TRACE("every copy of a row: pauses after enabling with rights, none after access changes");
        const auto enabling = changePlan({PluginRequest::Enable, row, 0}, rows);
        // Both copies get a call even though a is enabled already; a plan for a whole row does not
        // filter by current value.
        EXPECT_EQ(planned(enabling), (QList<Planned>{{kA, AgentSelector::extendryEnablePluginSettings, path, 0, false},
                                                     {kB, AgentSelector::extendryEnablePluginSettings, path, 0, false}}));
        EXPECT_TRUE(enabling.first().pauseAfterRights);
        const auto access = changePlan({PluginRequest::Access, row, 0}, rows);
        EXPECT_EQ(access.size(), 2);
        // The same kind of change does pause when it is asked for one copy, as checked above, so
        // the pause depends on the form of the request as well as its kind.
        EXPECT_FALSE(access.first().pauseAfterRights);
    }
    {
        SCOPED_TRACE("a copy without a path gets nothing, never the every-plug-in form");
        // This record has no fullPath. A call without a path would reach every plug-in on the
        // workstation, so the plan has to stay empty.
        QVariantMap missing{{"hostname", kB}, {"name", "Glow"}};
        EXPECT_TRUE(changePlan({PluginRequest::Enable, missing, 1}, rows).isEmpty());
    }
}

TEST(ExtendryChanges, CallsGoWithOrWithoutRightsAndWithTheData)
{
    const PluginChange enable{SettingsCall{kA, AgentSelector::extendryEnablePluginSettings, "/p/Glow", 1, false}};
    // The two arguments travel in one map inside obj2 when no rights are needed, and as separate
    // obj1 and obj2 when they are. The receiving side gets the same values either way.
    const AgentCall plain = enable.agentCall(false);
    EXPECT_EQ(plain.form, AgentCall::Form::Execute);
    EXPECT_EQ(plain.obj2, (QVariantMap{{"obj1", "/p/Glow"}, {"obj2", 1}}));
    const AgentCall withRights = enable.agentCall(true);
    EXPECT_EQ(withRights.form, AgentCall::Form::Authorized);
    EXPECT_EQ(withRights.obj1, "/p/Glow");
    EXPECT_EQ(withRights.obj2, 1);

    PluginChange install{PluginInstall{kA, QVariantMap{{"name", "Glow"}}}};
    install.takesData = true;
    // Rights are asked for here on purpose, to show that an install ignores the argument and keeps
    // its record and data as separate arguments.
    const AgentCall sent = install.agentCall(true, QByteArray("zip"));
    EXPECT_EQ(sent.form, AgentCall::Form::Execute);   // never with rights
    EXPECT_EQ(sent.obj1, (QVariantMap{{"name", "Glow"}}));
    EXPECT_EQ(sent.obj2, QByteArray("zip"));

    PluginChange update{SettingsCall{kA, AgentSelector::extendryUpdatePluginSettings, QVariantMap{{"fullPath", "/p/Glow"}}, QVariant(), false}};
    update.takesData = true;
    // The update was built without a second argument; the data takes that place in the packed map,
    // beside the record of the copy it replaces.
    EXPECT_EQ(update.agentCall(false, QByteArray("zip")).obj2, (QVariantMap{{"obj1", QVariantMap{{"fullPath", "/p/Glow"}}}, {"obj2", QByteArray("zip")}}));
}

} // namespace
