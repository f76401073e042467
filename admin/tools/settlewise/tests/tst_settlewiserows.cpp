// The Settlewise panel's rows: the preference tree's check boxes and keys, the backup table's
// rows and the restore plan.
#include "agentselector.h"
#include "settlewisebackups.h"
#include "settlewiseprefs.h"
#include "temproot.h"
#include "vsfilemanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using SettlewisePrefs::Item;

// The twelve keys follow the tree's order: two groups each from the first two, mixed applications,
// five whole applications, one Compressor group, then two whole applications.
const QStringList kInitialKeys{"fcpPrefs", "fcpBoris", "fcePrefs", "fceBoris", "stp", "motion",
                               "color",    "dvdsp",    "livetype", "compressorPrefs", "batchmon", "ct"};

// Gives -1 for an unknown key. The callers use the result directly as an index, so the key must be
// an application's, not a group's.
int indexOfApplication(const QList<Item> &tree, const QString &key)
{
    for (int i = 0; i < tree.size(); ++i) {
        if (tree.at(i).key == key)
            return i;
    }
    return -1;
}

TEST(SettlewisePrefs, TheTreeStartsWithTheTablesSelection)
{
    const QList<Item> tree = SettlewisePrefs::tree(QStringLiteral("/Users/edit/Library/Preferences"));
    ASSERT_EQ(tree.size(), 10);
    QList<int> states;
    for (const Item &row : tree)
        states << row.selected;
    // 1 is checked, 0 unchecked and -1 mixed. The three mixed rows are the ones that list group
    // keys in kInitialKeys instead of their own.
    EXPECT_EQ(states, (QList<int>{-1, -1, 1, 1, 1, 1, 1, -1, 1, 1}));
    EXPECT_EQ(SettlewisePrefs::selectedKeys(tree), kInitialKeys);
    EXPECT_EQ(SettlewisePrefs::keyList(tree), kInitialKeys.join(u','));

    // Files lie under the folder given, in table order; Compressor's groups have none.
    const Item &fcp = tree.at(0);
    // ASSERT, because the checks below go up to group index 8.
    ASSERT_EQ(fcp.children.size(), 9);
    EXPECT_EQ(fcp.children.at(0).files,
              (QStringList{"/Users/edit/Library/Preferences/com.apple.FinalCutPro.plist",
                           "/Users/edit/Library/Preferences/Final Cut Pro User Data/Final Cut Pro Obj Cache.fcmch",
                           "/Users/edit/Library/Preferences/Final Cut Pro User Data/Final Cut Pro Prof Cache.fcpch"}));
    EXPECT_EQ(fcp.children.at(8).key, QStringLiteral("fcpPlugins"));
    EXPECT_EQ(fcp.children.at(8).files, QStringList{"/Users/edit/Library/Preferences/Final Cut Pro User Data/Plugins"});
    EXPECT_EQ(tree.at(1).children.at(0).files->first(), QStringLiteral("/Users/edit/Library/Preferences/com.apple.FinalCutExpress.plist"));
    EXPECT_EQ(tree.at(1).iconName, fcp.iconName);
    // These groups hold no file list at all, which is different from an empty one; code that reads
    // files must test the optional first.
    const Item &compressor = tree.at(indexOfApplication(tree, QStringLiteral("compressor")));
    for (const Item &group : compressor.children)
        EXPECT_FALSE(group.files.has_value()) << group.key.toStdString();
    // Files belong to the groups only. An application row has none of its own, whether or not its
    // groups do.
    for (const Item &row : tree)
        EXPECT_FALSE(row.files.has_value());
}

// Each case clicks through a new tree, then checks one application's state, its groups' states and
// the keys it yields.
TEST(SettlewisePrefs, ClicksFollowTheTriStateRules)
{
    struct Click
    {
        const char *application;
        int group;   // -1: the application row
        // Takes the same values as a row's state: 1, 0 or -1. A click that arrives as -1 must end
        // as checked, on an application and on a group alike.
        int value;
    };
    // Compressor starts as {1, 0, 0}, thus mixed. Unchecking group 0 gives {0, 0, 0} and turns the
    // row off; checking groups 1 and 2 gives {1, 1, 1} and turns it on, and its three group keys
    // shrink to "compressor".
    const struct
    {
        const char *name;
        QList<Click> clicks;
        const char *application;   // the row looked at afterwards
        int rowState;
        QList<int> groupStates;
        QStringList keysOfRow;     // its contribution to the key list
    } cases[] = {
        {"a mixed row clicked (mixed value) checks it and all its groups", {{"fcp", -1, -1}}, "fcp", 1, QList<int>(9, 1), {"fcp"}},
        {"unchecking an application unchecks its groups", {{"fcp", -1, 0}}, "fcp", 0, QList<int>(9, 0), {}},
        {"a fully checked application gives only its own key", {}, "stp", 1, {1}, {"stp"}},
        {"unchecking the only group turns the row off", {{"stp", 0, 0}}, "stp", 0, {0}, {}},
        {"checking the only group of an unchecked row turns it on", {{"stp", 0, 0}, {"stp", 0, 1}}, "stp", 1, {1}, {"stp"}},
        {"unchecking the last checked group turns the row off",
         {{"compressor", 0, 0}}, "compressor", 0, {0, 0, 0}, {}},
        {"checking one group of an unchecked row makes it mixed",
         {{"compressor", -1, 0}, {"compressor", 2, 1}}, "compressor", -1, {0, 0, 1}, {"compressorDestinations"}},
        {"checking the remaining groups turns the row on",
         {{"compressor", 1, 1}, {"compressor", 2, 1}}, "compressor", 1, {1, 1, 1}, {"compressor"}},
        {"a mixed value on a group checks it", {{"compressor", 1, -1}}, "compressor", -1, {1, 1, 0},
         {"compressorPrefs", "compressorSettings"}},
        {"unchecking one of several checked groups leaves it mixed", {{"fcp", -1, 1}, {"fcp", 3, 0}}, "fcp", -1,
         {1, 1, 1, 0, 1, 1, 1, 1, 1}, {"fcpPrefs", "fcpBoris", "fcpButton", "fcpWindow", "fcpColumn", "fcpTrack", "fcpCustom", "fcpPlugins"}},
        {"a click out of range changes nothing", {{"stp", 5, 0}}, "stp", 1, {1}, {"stp"}},
    };
    for (const auto &c : cases) {
        // Built anew for each case, so that no clicks carry over from the case before.
        QList<Item> tree = SettlewisePrefs::tree(QStringLiteral("/p"));
        for (const Click &click : c.clicks)
            SettlewisePrefs::setSelected(tree, indexOfApplication(tree, QLatin1String(click.application)), click.group, click.value);
        // Looked up after the clicks, so it shows their result. The row may differ from the one
        // clicked, as the case names its own.
        const Item &row = tree.at(indexOfApplication(tree, QLatin1String(c.application)));
        EXPECT_EQ(row.selected, c.rowState) << c.name;
        QList<int> groups;
        for (const Item &group : row.children)
            groups << group.selected;
        EXPECT_EQ(groups, c.groupStates) << c.name;
        // A list of just this row yields its contribution alone. With all nine groups checked but
        // number 3, that is eight group keys and not "fcp".
        EXPECT_EQ(SettlewisePrefs::selectedKeys({row}), c.keysOfRow) << c.name;
    }
}

TEST(SettlewisePrefs, NothingCheckedGivesAnEmptyListAndAFreshTreeTheInitialOne)
{
    QList<Item> tree = SettlewisePrefs::tree(QStringLiteral("/p"));
    // Group -1 addresses the application row, and unchecking that takes its groups along, so one
    // pass over the applications clears the whole tree.
    for (int i = 0; i < tree.size(); ++i)
        SettlewisePrefs::setSelected(tree, i, -1, 0);
    EXPECT_TRUE(SettlewisePrefs::selectedKeys(tree).isEmpty());
    EXPECT_EQ(SettlewisePrefs::keyList(tree), QString());
    // Clearing one tree must not reach the next: each call to tree() starts from the initial
    // selection again.
    EXPECT_EQ(SettlewisePrefs::selectedKeys(SettlewisePrefs::tree(QStringLiteral("/p"))), kInitialKeys);
}

TEST(SettlewisePrefs, LockDetectionFindsTheSuitesOwnLockAndNeverClears)
{
    // Color's group has two files; each case prepares them, then asks.
    enum class Make { Missing, Plain, Locked, WriteBitsOnly, AttributeOnly, LinkToLocked };
    // The lock counts only with both its marks, the attribute and the cleared write bits; either
    // one alone gives false. One locked file is enough for the group, and a missing file does not
    // count against it.
    const struct
    {
        const char *name;
        Make first;
        Make second;
        bool locked;
    } cases[] = {
        {"no files there", Make::Missing, Make::Missing, false},
        {"plain files", Make::Plain, Make::Plain, false},
        {"only the second locked", Make::Plain, Make::Locked, true},
        {"the first locked, the second missing", Make::Locked, Make::Missing, true},
        {"write bits cleared without the lock", Make::WriteBitsOnly, Make::Plain, false},
        {"the lock's attribute with the write bits back", Make::AttributeOnly, Make::Plain, false},
        {"a link to a locked file", Make::LinkToLocked, Make::Missing, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, so files left by one case are not found by the next.
        TempRoot root;
        QList<Item> tree = SettlewisePrefs::tree(root.path());
        // A copy of the group: calculateLocked sets the flag on it and leaves the tree as it was.
        Item color = tree.at(indexOfApplication(tree, QStringLiteral("color"))).children.at(0);
        ASSERT_EQ(color.files->size(), 2);
        // Puts one file into the state asked for. It returns nothing, as ASSERT requires, and a
        // failed ASSERT ends only this lambda, not the test.
        const auto make = [&](const QString &path, Make how) {
            if (how == Make::Missing)
                return;
            // Some of the files lie in subfolders, which a new root does not have yet.
            QDir().mkpath(QFileInfo(path).absolutePath());
            // For the link case the real file is made and locked elsewhere, and the group's own
            // path becomes only a link to it.
            const QString file = how == Make::LinkToLocked ? root.path() + QStringLiteral("/elsewhere.plist") : path;
            QFile plain(file);
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
            plain.close();
            if (how == Make::Locked || how == Make::AttributeOnly || how == Make::LinkToLocked)
                VSFileManager::lockFile(file);
            // Locked first and then made writable again, which leaves the attribute as the only
            // trace of the lock.
            if (how == Make::AttributeOnly) {
                ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
            }
            if (how == Make::WriteBitsOnly) {
                ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup));
            }
            if (how == Make::LinkToLocked) {
                ASSERT_TRUE(QFile::link(file, path));
            }
        };
        make(color.files->at(0), c.first);
        make(color.files->at(1), c.second);
        SettlewisePrefs::calculateLocked(color);
        EXPECT_EQ(color.locked, c.locked);
        // A flag once set stays, whatever the files say now.
        color.locked = true;
        // The cases expecting false are the telling ones: with no files there, for example, a
        // second run must leave the preset true alone.
        SettlewisePrefs::calculateLocked(color);
        EXPECT_TRUE(color.locked);
    }

    // A group without files (Compressor's) is never locked.
    TempRoot root;
    QList<Item> tree = SettlewisePrefs::tree(root.path());
    Item compressor = tree.at(indexOfApplication(tree, QStringLiteral("compressor"))).children.at(0);
    SettlewisePrefs::calculateLocked(compressor);
    EXPECT_FALSE(compressor.locked);
}

TEST(SettlewiseBackups, RowsCarryTheirWorkstationAndBadAnswersGiveNone)
{
    const QVariantMap monday{{QStringLiteral("name"), QStringLiteral("Monday")}, {QStringLiteral("type"), 0},
                             {QStringLiteral("path"), QStringLiteral("/b/Monday.swb2")}};
    // The map is sorted by key, which fixes the row order. a.local. gives one row and b.local.
    // one, its junk entry dropped; the string and the list give none, so two rows remain.
    const QVariantMap lists{
        {QStringLiteral("a.local."), QVariantMap{{QStringLiteral("1"), monday}}},
        // the same name on another workstation is a row of its own
        {QStringLiteral("b.local."), QVariantMap{{QStringLiteral("1"), monday}, {QStringLiteral("2"), QStringLiteral("junk")}}},
        {QStringLiteral("c.local."), QStringLiteral("not a list")},
        {QStringLiteral("d.local."), QVariantList{monday}},
    };
    const QList<QVariantMap> rows = SettlewiseBackups::rows(lists);
    ASSERT_EQ(rows.size(), 2);
    // The host name comes from the outer key; the backup entry itself does not carry it.
    EXPECT_EQ(rows.at(0).value(QStringLiteral("hostname")), QStringLiteral("a.local."));
    EXPECT_EQ(rows.at(1).value(QStringLiteral("hostname")), QStringLiteral("b.local."));
    EXPECT_EQ(rows.at(1).value(QStringLiteral("name")), QStringLiteral("Monday"));
    EXPECT_TRUE(SettlewiseBackups::rows({}).isEmpty());

    // Only the numbers 0 to 2 have a picture. The text "1" gets none, so the type is not converted
    // from a string.
    const struct { QVariant type; const char *image; } images[] = {
        {0, "User-18"}, {1, "FCPProj-18"}, {2, "Workflow-18"}, {3, ""}, {QStringLiteral("1"), ""}, {QVariant(), ""},
    };
    for (const auto &c : images)
        EXPECT_EQ(SettlewiseBackups::typeImage(c.type), QLatin1String(c.image)) << c.type.toString().toStdString();
}

TEST(SettlewiseBackups, ARefusedNameGivesTheSheetsMessage)
{
    EXPECT_EQ(SettlewiseBackups::nameRefusal(QStringLiteral("Before update")), std::nullopt);
    // No name, a leading dot, a path upwards and a leading dash are all refused with the same two
    // texts.
    for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral("../x"), QStringLiteral("-x")}) {
        const auto refusal = SettlewiseBackups::nameRefusal(name);
        ASSERT_TRUE(refusal.has_value()) << name.toStdString();
        EXPECT_EQ(refusal->first, QStringLiteral("You must enter a backup name"));
        EXPECT_EQ(refusal->second, QStringLiteral("You must enter a valid name for this backup."));
    }
}

TEST(SettlewiseBackups, ARestoreSendsThePathHomeAndTheArchiveElsewhere)
{
    QList<ClientRow> targets;
    for (const char *host : {"a.local.", "b.local.", "c.local."}) {
        ClientRow row;
        // The size is read before the row is appended, so the ids run 1, 2, 3 and stay distinct.
        row.id = quint64(targets.size() + 1);
        row.hostName = QLatin1String(host);
        targets << row;
    }
    const QVariantMap entry{{QStringLiteral("hostname"), QStringLiteral("b.local.")},
                            {QStringLiteral("path"), QStringLiteral("/b/Monday.swb2")}};
    const QByteArray archive("PK\x03\x04", 4);
    // The steps come in the order of the targets. Only the workstation named in the entry gets the
    // path, as the file is already there; the others need the archive's bytes.
    const auto steps = SettlewiseBackups::restoreSteps(entry, archive, targets);
    ASSERT_EQ(steps.size(), 3);
    const struct { QByteArray selector; QVariant argument; } expected[] = {
        {AgentSelector::settlewiseRestoreRemoteBackup, archive},
        {AgentSelector::settlewiseRestoreLocalBackup, QStringLiteral("/b/Monday.swb2")},
        {AgentSelector::settlewiseRestoreRemoteBackup, archive},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(steps.at(i).call.selector, expected[i].selector) << i;
        EXPECT_EQ(steps.at(i).call.obj1, expected[i].argument) << i;
        // Each step addresses exactly one workstation, even where two steps carry the same
        // archive.
        EXPECT_EQ(steps.at(i).targets, QList<ClientRow>{targets.at(i)}) << i;
    }
    // Onto its own workstation only: the path, and nothing else.
    const auto home = SettlewiseBackups::restoreSteps(entry, archive, {targets.at(1)});
    ASSERT_EQ(home.size(), 1);
    EXPECT_EQ(home.at(0).call.selector, AgentSelector::settlewiseRestoreLocalBackup);
}

} // namespace
