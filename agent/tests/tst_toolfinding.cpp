// Finding the maker's tools: the lookup by bundle identifier, the walk that indexes them, and the
// list of their declared tasks, against stand-in bundles in a scratch Applications folder.
#include "agentfixture.h"
#include "standinbundle.h"
#include "vslog.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

/// Property-list trees compared by their text: a list of texts reads the same as a QStringList.
QString text(const QVariant &value)
{
    return PropertyList::toOldStyleText(value);
}

QString applications(const TempRoot &root)
{
    return root.localRoot() + QStringLiteral("/Applications");
}

struct Placed
{
    const char *folder;       // below the local Applications folder ("" = itself)
    const char *identifier;
    const char *name;         // the bundle's name without ".app"
};

// A set of installed bundles, the identifier to look up and where it should be found. The paths
// are relative because each test gets a scratch root of its own.
struct LookupCase
{
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *title;
    std::vector<Placed> bundles;
    const char *wanted;
    const char *expected;     // the bundle found, below the Applications folder; "" = none
    // Not looked at when expected is empty.
    const char *executable;   // its executable, below the Applications folder
};

// This fixture has the same name as the class it tests and hides it within this namespace, hence
// the leading :: in the calls below.
class ToolLookup : public ::testing::TestWithParam<LookupCase>
{
};

TEST_P(ToolLookup, FindsTheBundleAndItsExecutable)
{
    TempRoot root;
    // The bundle objects are temporaries, gone after each statement; what the lookup works on is
    // the files they leave in the root.
    for (const Placed &placed : GetParam().bundles)
        StandInBundle(applications(root) + u'/' + QLatin1String(placed.folder), QLatin1String(placed.identifier),
                      QLatin1String(placed.name));
    const QString wanted = QLatin1String(GetParam().wanted);
    const QString expected = QLatin1String(GetParam().expected);
    const QString base = applications(root) + u'/';

    // Without the check, an empty expectation would turn into the Applications folder's own path
    // instead of no path.
    EXPECT_EQ(::ToolLookup::pathForAppWithBundleID(wanted), expected.isEmpty() ? QString() : base + expected);
    EXPECT_EQ(::ToolLookup::exePathForAppWithBundleID(wanted),
              expected.isEmpty() ? QString() : base + QLatin1String(GetParam().executable));
}

// The first two cases place the same identifier twice to fix the order: Vellastone/Mendwick, then
// Vellastone, then Applications itself. A fitting file name is not enough, as the identifier is
// compared with letter case. "Plug-in Manager" lies in none of those folders and has a name unlike
// its identifier, so it can only be found by searching for the identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolLookup,
    ::testing::Values(
        LookupCase{"MendwickFolderFirst",
                   {{"", "com.vellastone.Wayfold", "Wayfold"}, {"Vellastone/Mendwick", "com.vellastone.Wayfold", "Wayfold"}},
                   "com.vellastone.Wayfold", "Vellastone/Mendwick/Wayfold.app",
                   "Vellastone/Mendwick/Wayfold.app/Contents/MacOS/Wayfold"},
        LookupCase{"VellastoneFolderBeforeApplications",
                   {{"", "com.vellastone.Tidyhand", "Tidyhand"}, {"Vellastone", "com.vellastone.Tidyhand", "Tidyhand"}},
                   "com.vellastone.Tidyhand", "Vellastone/Tidyhand.app", "Vellastone/Tidyhand.app/Contents/MacOS/Tidyhand"},
        LookupCase{"SoftwareUpdateByItsLongName",
                   {{"Vellastone", "com.vellastone.SoftwareUpdate", "Vellastone Software Update"}},
                   "com.vellastone.SoftwareUpdate", "Vellastone/Vellastone Software Update.app",
                   "Vellastone/Vellastone Software Update.app/Contents/MacOS/Vellastone Software Update"},
        LookupCase{"NameMatchesButIdentifierDiffersInCase",
                   {{"", "com.vellastone.wayfold", "Wayfold"}}, "com.vellastone.Wayfold", "", ""},
        LookupCase{"ElsewhereByTheWorkspace",
                   {{"Utilities/Tools", "com.vellastone.Extendry", "Plug-in Manager"}}, "com.vellastone.Extendry",
                   "Utilities/Tools/Plug-in Manager.app", "Utilities/Tools/Plug-in Manager.app/Contents/MacOS/Plug-in Manager"},
        LookupCase{"NotInstalled", {{"", "com.vellastone.Wayfold", "Wayfold"}}, "com.vellastone.Faultlens", "", ""},
        LookupCase{"NoIdentifier", {{"", "com.vellastone.Wayfold", "Wayfold"}}, "", "", ""}),
    [](const auto &info) { return std::string(info.param.title); });

// Ten places are set up and three tools may be found; each of the others tests one reason to leave
// something out or to stop walking.
TEST(ToolIndex, WalksPlainFoldersButNotSkippedOnesNorLinksBack)
{
    TempRoot root;
    // A log of its own, so that the warning looked for at the end comes from this walk.
    VSLog::createNewLog(QStringLiteral("MDWKNetClient"));
    const QString apps = applications(root);
    StandInBundle chorewheel(apps, QStringLiteral("com.vellastone.Chorewheel"));
    StandInBundle inUtilities(apps + QStringLiteral("/Utilities"), QStringLiteral("com.vellastone.Tidyhand"));
    // This folder and PlugIns are skipped by name, although the bundles inside would otherwise
    // qualify.
    StandInBundle inAvid(apps + QStringLiteral("/Avid Media Composer"), QStringLiteral("com.vellastone.Wayfold"));
    StandInBundle inPlugins(apps + QStringLiteral("/PlugIns"), QStringLiteral("com.vellastone.Extendry"));
    StandInBundle unmarked(apps, QStringLiteral("com.vellastone.Rigwarden"));
    // Without this file a bundle does not count as one of the maker's tools, even with a matching
    // identifier.
    unmarked.removeFile(QStringLiteral("Contents/VSUpdates.plist"));
    // The reverse case: the marker file is left in place, but the identifier does not belong to
    // the maker.
    StandInBundle foreign(apps, QStringLiteral("com.example.Settlewise"));
    // A folder with an extension is a candidate, not walked into.
    StandInBundle insideSuite(apps + QStringLiteral("/Suite.localized"), QStringLiteral("com.vellastone.Purgewright"));
    // A link back into the Applications folder, and one out of it to a folder that leads back.
    ASSERT_TRUE(QFile::link(apps, apps + QStringLiteral("/Utilities/Back")));
    // Beside the Applications folder, not below it, so the walk can only get here through the
    // link.
    const QString outside = root.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    StandInBundle linked(outside, QStringLiteral("com.vellastone.Faultlens"));
    ASSERT_TRUE(QFile::link(outside, apps + QStringLiteral("/Elsewhere")));
    // Reached through Elsewhere, this leads to the same folder again. A walk that did not remember
    // where it had been would never end.
    ASSERT_TRUE(QFile::link(outside, outside + QStringLiteral("/Again")));

    const auto found = ::ToolLookup::vsAppsInFolder(apps);
    ASSERT_TRUE(found.has_value());
    // The tool behind the link is listed once, under the link's path rather than its real one. The
    // comparison covers the order too.
    EXPECT_EQ(*found, (QStringList{chorewheel.path(), apps + QStringLiteral("/Elsewhere/Faultlens.app"),
                                   inUtilities.path()}));

    // The log has to be written out before its file is read.
    VSLog::finishWriting();
    EXPECT_TRUE(QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()))
                    .contains(QLatin1String("Warning: Symbolic link links back to itself.")));
    // A folder that does not exist gives no value at all, which a caller can tell from an empty
    // list.
    EXPECT_FALSE(::ToolLookup::vsAppsInFolder(apps + QStringLiteral("/Missing")).has_value());
}

class ToolTasks : public AgentFixture
{
};

// Five tools are installed and three are listed: one with the current form of tasks, one with the
// older form, and one that keeps its tasks in its Info entry.
TEST_F(ToolTasks, ListsTheToolsThatDeclareTasksInBothForms)
{
    const QString apps = applications(root);
    StandInBundle current(apps, QStringLiteral("com.vellastone.Tidyhand"));
    current.setTasks({{QStringLiteral("1"), {QStringLiteral("-repair"), QStringLiteral("all")}, QStringLiteral("Repair"),
                       {{QStringLiteral("category"), QStringLiteral("disks")}}}});
    StandInBundle older(apps, QStringLiteral("com.vellastone.Rigwarden"));
    // The ### separates the arguments within one text: "-clean ### -all" must arrive as the two
    // arguments "-clean" and "-all".
    older.setOldStyleTasks({{QStringLiteral("-clean ### -all"), QStringLiteral("Clean everything")}});
    StandInBundle inInfo(apps, QStringLiteral("com.vellastone.Settlewise"));
    // The tasks file is removed so that the entry in Info is the only declaration left; it maps
    // each command to its description.
    inInfo.removeFile(QStringLiteral("Contents/VSTasks.plist"));
    inInfo.setInfo(QStringLiteral("VSTasks"), QVariantMap{{QStringLiteral("-list"), QStringLiteral("List")}});
    StandInBundle none(apps, QStringLiteral("com.vellastone.Wayfold"));
    // An empty list of tasks and, below, a value that is no list at all both keep their tool out
    // of the answer.
    none.setTasks({});
    StandInBundle odd(apps, QStringLiteral("com.vellastone.Faultlens"));
    odd.setTasksValue(QStringLiteral("not tasks"));
    start();

    const QVariant answer = connectConsole().agent()->call("vsAppTasks");
    // Keyed by identifier so that the checks do not depend on the order in which the agent lists
    // the tools.
    QMap<QString, QVariantMap> byIdentifier;
    for (const QVariant &tool : answer.toList())
        byIdentifier.insert(tool.toMap().value(QStringLiteral("bundleid")).toString(), tool.toMap());
    ASSERT_EQ(byIdentifier.keys(), (QStringList{QStringLiteral("com.vellastone.Rigwarden"),
                                                QStringLiteral("com.vellastone.Settlewise"),
                                                QStringLiteral("com.vellastone.Tidyhand")}));

    const QVariantMap tidyhand = byIdentifier.value(QStringLiteral("com.vellastone.Tidyhand"));
    EXPECT_EQ(tidyhand.value(QStringLiteral("name")), QVariant(QStringLiteral("Tidyhand")));
    // The extra "category" entry appears beside the standard ones, not nested below them.
    EXPECT_EQ(text(tidyhand.value(QStringLiteral("tasks"))),
              text(QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("1")},
                                                {QStringLiteral("command"), QStringList{QStringLiteral("-repair"), QStringLiteral("all")}},
                                                {QStringLiteral("description"), QStringLiteral("Repair")},
                                                {QStringLiteral("category"), QStringLiteral("disks")}}}));
    // An icon that cannot be decoded gives a null image of size 0 x 0, so this also checks that
    // the data is valid TIFF.
    const QImage icon = QImage::fromData(tidyhand.value(QStringLiteral("icon")).toByteArray(), "TIFF");
    EXPECT_EQ(icon.size(), QSize(48, 48));

    // The older form has no identifiers, so the task has no "id" entry rather than an empty one.
    EXPECT_EQ(text(byIdentifier.value(QStringLiteral("com.vellastone.Rigwarden")).value(QStringLiteral("tasks"))),
              text(QVariantList{QVariantMap{{QStringLiteral("description"), QStringLiteral("Clean everything")},
                                                {QStringLiteral("command"), QStringList{QStringLiteral("-clean"), QStringLiteral("-all")}}}}));
    // Even a command of a single word is delivered as a list.
    EXPECT_EQ(text(byIdentifier.value(QStringLiteral("com.vellastone.Settlewise")).value(QStringLiteral("tasks"))),
              text(QVariantList{QVariantMap{{QStringLiteral("description"), QStringLiteral("List")},
                                                {QStringLiteral("command"), QStringList{QStringLiteral("-list")}}}}));
}

} // namespace
