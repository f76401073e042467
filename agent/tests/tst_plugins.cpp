// Plug-ins served by the agent in this process: the list, packing and installing under the
// plug-in's own name, updates that check the new copy before the old one goes, enabling and
// access changes through the plug-in tool, refusals of paths and archives; and the difference
// finder's profile, gathered once.
#include "operationsfixture.h"
#include "pluginfolders.h"
#include "propertylist.h"
#include "testusers.h"
#include "vsauthorization.h"
#include "vssysinfo.h"
#include "ziparchive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <future>

#include <unistd.h>

namespace {

const QString kExtendry = QStringLiteral("com.vellastone.Extendry");

class Plugins : public OperationsFixture
{
protected:
    // Runs of the tool have to end before the base fixture is torn down. A test that never asked
    // for the tool has none to wait for.
    void TearDown() override
    {
        if (m_tool) {
            EXPECT_TRUE(m_tool->waitUntilRunsEnded());
        }
        OperationsFixture::TearDown();
    }

    // Made on the first call, which a test therefore makes before start() so that the tool is in
    // its place. Later calls give the same object, and with it the runs recorded so far.
    StandInBundle &extendry()
    {
        if (!m_tool)
            m_tool = std::make_unique<StandInBundle>(applications() + QStringLiteral("/Vellastone"), kExtendry);
        return *m_tool;
    }

    /// A package plug-in of `version` in `folder`; its path.
    QString writePackage(const QString &folder, const QString &name, const QString &version)
    {
        const QString path = folder + u'/' + name;
        EXPECT_TRUE(PropertyList::writeFile(path + QStringLiteral("/Contents/Info.plist"),
                                            QVariantMap{{QStringLiteral("CFBundleShortVersionString"), version}})
                        .ok());
        // The executable takes the package's name without the last suffix, so Glow.fxplug holds
        // MacOS/Glow. Its contents are the version, so copies of 1.0 and 2.0 differ in this file
        // as well as in Info.plist and treeOf() can tell them apart.
        writeAt(path + QStringLiteral("/Contents/MacOS/") + QFileInfo(name).completeBaseName(), version.toUtf8());
        return path;
    }

    void writeAt(const QString &path, const QByteArray &contents)
    {
        // The root's writeFile() is given paths relative to the root, while the plug-in folders
        // are known by absolute paths; `path` has to lie below the root.
        root.writeFile(QDir(root.path()).relativeFilePath(path), contents);
    }

    /// The record the list gives for `path`.
    QVariantMap recordOf(Console &console, const QString &path)
    {
        // Asks the agent for its list anew on each call and compares fullPath as text, so another
        // spelling of the same path is not found. A plug-in that is not listed gives an empty map.
        for (const QVariant &record : console.agent()->call("extendryPluginList").toList()) {
            if (record.toMap().value(QStringLiteral("fullPath")) == path)
                return record.toMap();
        }
        return {};
    }

    /// The files in the user's Trash.
    QStringList trashed() const
    {
        // A Trash that does not exist yet gives an empty list too, so callers need not make it
        // first.
        return QDir(VSLocalPaths::trashDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<StandInBundle> m_tool;
};

// One plug-in to pack, with what it is on disk kept apart from what the request claims it is.
struct PackCase
{
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *title;
    const char *type;
    bool package;
    // Overwrites the package flag in the record sent back to the agent. Where it differs from
    // `package`, the plug-in must still be packed as what it is on disk.
    bool recordSaysPackage;
};

class PluginTransfer : public Plugins, public ::testing::WithParamInterface<PackCase>
{
};

TEST_P(PluginTransfer, PacksUnderItsOwnNameAndInstallsIntoTheUsersFolder)
{
    const PackCase &c = GetParam();
    const QString type = QLatin1String(c.type);
    const QString allUsers = PluginFolders::folder(type, PluginFolders::AllUsers);
    // The package is called Glow.component in the FxPlug case as well, so there the suffix does
    // not match the type.
    const QString source = c.package ? writePackage(allUsers, QStringLiteral("Glow.component"), QStringLiteral("2.0"))
                                     : allUsers + QStringLiteral("/Notes.txt");
    if (!c.package)
        writeAt(source, "text plug-in");
    start();
    Console &console = connectConsole();

    QVariantMap record = recordOf(console, source);
    // An unlisted plug-in gives an empty record, and the request below would then name no path at
    // all.
    ASSERT_FALSE(record.isEmpty());
    EXPECT_EQ(record.value(QStringLiteral("package")).toBool(), c.package);
    // Only this flag is changed in the agent's own record, so in the second case the request is
    // right in everything but calling a folder a file.
    record.insert(QStringLiteral("package"), c.recordSaysPackage);
    const QByteArray archive = console.agent()->call("extendryPluginData:", {record}).toByteArray();
    ASSERT_FALSE(archive.isEmpty());
    // Packing must leave the source folder as it was, with no archive or copy beside the plug-in.
    EXPECT_EQ(QDir(allUsers).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QFileInfo(source).fileName()});
    EXPECT_TRUE(leftInTemporaryFolder().isEmpty());
    // Unpacked into an empty folder, the archive gives the plug-in under its own name.
    const QString check = root.path() + QStringLiteral("/check");
    ASSERT_TRUE(ZipArchive::extract(root.writeFile(QStringLiteral("check.zip"), archive), check).ok());
    // Whole folders are compared, the unpacked one with the one that holds the plug-in, so the
    // plug-in's name at the top must match as well as the files in it.
    EXPECT_EQ(treeOf(check), treeOf(QFileInfo(source).path()));

    // Installed on this workstation from a full path in another domain: only the name counts,
    // and the user's folder is made.
    const QString userFolder = PluginFolders::folder(type, PluginFolders::CurrentUser);
    // Shows that it is the installation which makes the folder.
    ASSERT_FALSE(QFileInfo::exists(userFolder));
    console.agent()->call("extendryInstallPlugin:withData:",
                          {QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("filename"), source}}, archive});
    // The folder for all users holds nothing but this plug-in, so equal trees mean that it arrived
    // complete and that nothing else did.
    EXPECT_EQ(treeOf(userFolder), treeOf(allUsers));
    EXPECT_TRUE(leftInTemporaryFolder().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PluginTransfer,
                         ::testing::Values(PackCase{"Package", "Audio Unit", true, true},
                                           PackCase{"PackageTheRecordCallsAFile", "FxPlug", true, false},
                                           PackCase{"SingleFile", "FxScript", false, false}),
                         [](const auto &info) { return std::string(info.param.title); });

TEST_F(Plugins, InstallationsThatCannotBeTrustedChangeNothing)
{
    // Kept away from the plug-in folders, so the user's folder has nothing in it at the start and
    // anything found there later was put there by a request.
    const QString source = writePackage(root.path() + QStringLiteral("/elsewhere"), QStringLiteral("Glow.fxplug"), QStringLiteral("1.0"));
    const QString archivePath = root.path() + QStringLiteral("/glow.zip");
    // With true the entries begin with the packed folder's own name, Glow.fxplug/. The archive of
    // two below is made with false, since its folder is only a container for the plug-ins.
    ASSERT_TRUE(ZipArchive::create(source, archivePath, true).ok());
    const QByteArray glow = TempRoot::readFile(archivePath);
    // Two plug-ins in one archive.
    writePackage(root.path() + QStringLiteral("/two"), QStringLiteral("Glow.fxplug"), QStringLiteral("1.0"));
    writePackage(root.path() + QStringLiteral("/two"), QStringLiteral("Other.fxplug"), QStringLiteral("1.0"));
    ASSERT_TRUE(ZipArchive::create(root.path() + QStringLiteral("/two"), root.path() + QStringLiteral("/two.zip"), false).ok());
    // An entry bent to climb out of the folder it is unpacked in.
    QByteArray climbing = glow;
    ASSERT_TRUE(climbing.contains("Glow.fxplug/Contents/Info.plist"));
    climbing.replace("Glow.fxplug/Contents/Info.plist", "Glow.fxplug/../../../../Info.plist");
    start();
    Console &console = connectConsole();
    // The well-formed request, for the cases where only the data is at fault. The others change
    // the type or the name and send the good archive.
    const QVariantMap request{{QStringLiteral("type"), QStringLiteral("FxPlug")}, {QStringLiteral("filename"), QStringLiteral("Glow.fxplug")}};

    const struct { const char *name; QVariantMap request; QByteArray data; const char *logLine; } cases[] = {
        {"unknown type", {{QStringLiteral("type"), QStringLiteral("VST")}, {QStringLiteral("filename"), QStringLiteral("Glow.fxplug")}}, glow,
         "Unknown plugin type VST"},
        {"no file name", {{QStringLiteral("type"), QStringLiteral("FxPlug")}}, glow, "Unable to determine destination filename"},
        {"no data", request, QByteArray(), "Error: no plugin data found"},
        {"no archive", request, "not a zip", "Unable to decompress plugin"},
        {"another name", {{QStringLiteral("type"), QStringLiteral("FxPlug")}, {QStringLiteral("filename"), QStringLiteral("Shine.fxplug")}},
         glow, "Unable to decompress plugin"},
        {"two plug-ins", request, TempRoot::readFile(root.path() + QStringLiteral("/two.zip")), "Unable to decompress plugin"},
        {"a climbing entry", request, climbing, "Unable to decompress plugin"},
    };
    // All cases go to one agent in turn, so each also shows that the refusal before it left
    // nothing behind.
    for (const auto &c : cases) {
        console.agent()->call("extendryInstallPlugin:withData:", {c.request, c.data});
        EXPECT_TRUE(logText().contains(QLatin1String(c.logLine))) << c.name;
        // The user's folder may have been made; nothing lies in it.
        EXPECT_TRUE(QDir(PluginFolders::folder(QStringLiteral("FxPlug"), PluginFolders::CurrentUser)).isEmpty()) << c.name;
        EXPECT_TRUE(leftInTemporaryFolder().isEmpty()) << c.name;
    }
    // The log grows over all the cases, so the search in the loop cannot tell a new line from an
    // earlier one. The count can: no archive, another name, two plug-ins and the climbing entry
    // make four.
    EXPECT_EQ(logCount(QStringLiteral("Unable to decompress plugin")), 4);
    EXPECT_FALSE(QFileInfo::exists(VSLocalPaths::libraryDirectory(true) + QStringLiteral("/Info.plist")));
}

TEST_F(Plugins, AnUpdateReplacesTheOldCopyOnlyOnceTheNewOneChecksOut)
{
    const QString folder = PluginFolders::folder(QStringLiteral("FxPlug"), PluginFolders::CurrentUser);
    const QString plugin = writePackage(folder, QStringLiteral("Glow.fxplug"), QStringLiteral("1.0"));
    const QString newer = writePackage(root.path() + QStringLiteral("/newer"), QStringLiteral("Glow.fxplug"), QStringLiteral("2.0"));
    ASSERT_TRUE(ZipArchive::create(newer, root.path() + QStringLiteral("/newer.zip"), true).ok());
    const QByteArray archive = TempRoot::readFile(root.path() + QStringLiteral("/newer.zip"));
    start();
    Console &console = connectConsole();
    // The path is sent in its ~ form, so the agent has to expand it to the home folder before it
    // can find the plug-in.
    const QVariantMap record{{QStringLiteral("fullPath"), QString(QStringLiteral("~/") + QDir(root.home()).relativeFilePath(plugin))},
                             {QStringLiteral("package"), true}};
    // Taken before any request, to be compared with the copy in place after the broken archives
    // and with the one in the Trash after the good one.
    const QMap<QString, QByteArray> oldTree = treeOf(plugin);

    // Broken archives leave the old copy where it is and nothing in the Trash.
    for (const QByteArray &broken : {QByteArray("not a zip"), QByteArray()}) {
        // The first argument carries credentials, here none. In the settings obj1 is the plug-in's
        // record and obj2 the archive of its new copy.
        console.agent()->call("extendryUpdatePlugin:settings:",
                              {QVariant(), QVariantMap{{QStringLiteral("obj1"), record}, {QStringLiteral("obj2"), broken}}});
        EXPECT_EQ(treeOf(plugin), oldTree);
        EXPECT_TRUE(trashed().isEmpty());
    }

    console.agent()->call("extendryUpdatePlugin:settings:",
                          {QVariant(), QVariantMap{{QStringLiteral("obj1"), record}, {QStringLiteral("obj2"), archive}}});
    EXPECT_EQ(treeOf(plugin), treeOf(newer));
    // The old copy is moved and not deleted: the Trash holds it whole, under its own name.
    ASSERT_EQ(trashed(), QStringList{QStringLiteral("Glow.fxplug")});
    EXPECT_EQ(treeOf(VSLocalPaths::trashDirectory() + QStringLiteral("/Glow.fxplug")), oldTree);
    EXPECT_TRUE(leftInTemporaryFolder().isEmpty());

    // A copy outside the plug-in folders is refused, and the console told.
    const QString preferences = root.writeFile(QStringLiteral("home/Library/Preferences/Glow.fxplug"), "preferences");
    console.agent()->call("extendryUpdatePlugin:settings:",
                          {QVariant(), QVariantMap{{QStringLiteral("obj1"), QVariantMap{{QStringLiteral("fullPath"), preferences}}},
                                                   {QStringLiteral("obj2"), archive}}});
    EXPECT_EQ(TempRoot::readFile(preferences), "preferences");
    // Packing is confined to the same folders as updating, so a console cannot fetch the
    // preferences file this way either. The refusal shows as an invalid result.
    EXPECT_FALSE(console.agent()->call("extendryPluginData:", {QVariantMap{{QStringLiteral("fullPath"), preferences}}}).isValid());
    EXPECT_FALSE(console.agent()->call("extendryPluginData:", {QVariantMap()}).isValid());
    drain(console);
    // Two texts for the two requests whose path lay outside the folders, the update and the
    // packing. The record without a path is accounted for by the log line below.
    EXPECT_EQ(textsOf(console).size(), 2);
    EXPECT_EQ(logCount(QStringLiteral("Unable to determine plugin path")), 1);
}

TEST_F(Plugins, EnablingAndAccessChangesRunTheToolWithThePluginsPath)
{
    extendry();
    const QString plugin = writePackage(PluginFolders::folder(QStringLiteral("FxPlug"), PluginFolders::CurrentUser),
                                        QStringLiteral("Glow.fxplug"), QStringLiteral("1.0"));
    start();
    Console &console = connectConsole();
    // Leaves obj1 out altogether when `path` is an invalid QVariant, which is how the case without
    // a plug-in is made.
    auto settings = [](const QVariant &path, const QVariant &value) {
        QVariantMap map{{QStringLiteral("obj2"), value}};
        if (path.isValid())
            map.insert(QStringLiteral("obj1"), path);
        return map;
    };
    // For enabling, obj2 is 0 to enable and 1 to disable. For access, 1 is the current user and 0
    // all users, and the number is handed to the tool as text. A request without a path still runs
    // the tool, with the option alone.
    const struct { const char *selector; QVariantMap settings; QStringList commandLine; const char *logLine; } cases[] = {
        {"extendryEnablePlugin:settings:", settings(plugin, 0), {QStringLiteral("-enable"), plugin}, "Enabling Extendry plugin %1..."},
        {"extendryEnablePlugin:settings:", settings(plugin, 1), {QStringLiteral("-disable"), plugin}, "Disabling Extendry plugin %1..."},
        {"extendryEnablePlugin:settings:", settings(QVariant(), 0), {QStringLiteral("-enable")}, nullptr},
        {"extendryChangeAccess:settings:", settings(plugin, 1), {QStringLiteral("-setaccess"), QStringLiteral("1"), plugin},
         "Changing access type of Extendry plugin %1 to Current User..."},
        {"extendryChangeAccess:settings:", settings(plugin, 0), {QStringLiteral("-setaccess"), QStringLiteral("0"), plugin},
         "Changing access type of Extendry plugin %1 to All Users..."},
    };
    int runs = 0;
    for (const auto &c : cases) {
        console.agent()->call(c.selector, {QVariant(), c.settings});
        // Without credentials the run is already recorded when the call returns, so no wait is
        // needed. Exactly one more run is expected each time, and last() below relies on there
        // being one.
        ASSERT_EQ(extendry().invocations().size(), ++runs) << c.selector;
        EXPECT_EQ(extendry().invocations().last().arguments, c.commandLine) << c.selector;
        if (c.logLine) {
            EXPECT_EQ(logCount(QLatin1String(c.logLine).arg(plugin)), 1) << c.logLine;
        }
    }

    // A path outside the plug-in folders runs nothing.
    console.agent()->call("extendryEnablePlugin:settings:", {QVariant(), settings(QStringLiteral("/etc/passwd"), 1)});
    // Lying in the user's home is not enough; the path must be in a plug-in folder.
    console.agent()->call("extendryChangeAccess:settings:", {QVariant(), settings(QString(root.home() + QStringLiteral("/x.fxplug")), 0)});
    // `runs` still holds the count from the table, so a run started by either refused request
    // would show here.
    EXPECT_EQ(extendry().invocations().size(), runs);
    drain(console);
    EXPECT_EQ(textsOf(console).size(), 2);
}

TEST_F(Plugins, WithAnAdministratorsCredentialsTheToolRunsAsRootAndRefusedOnesChangeNothing)
{
    REQUIRE_TEST_USERS(users);
    extendry();
    const QString folder = PluginFolders::folder(QStringLiteral("FxPlug"), PluginFolders::AllUsers);
    const QString plugin = writePackage(folder, QStringLiteral("Glow.fxplug"), QStringLiteral("1.0"));
    const QString newer = writePackage(root.path() + QStringLiteral("/newer"), QStringLiteral("Glow.fxplug"), QStringLiteral("2.0"));
    ASSERT_TRUE(ZipArchive::create(newer, root.path() + QStringLiteral("/newer.zip"), true).ok());
    start();
    Console &console = connectConsole();
    const QVariantMap admin{{QStringLiteral("authUser"), users->admin}, {QStringLiteral("authPass"), encrypted(users->adminPassword)}};
    // The administrator's real name with a wrong password, so the password is the only thing that
    // can be refused.
    const QVariantMap wrong{{QStringLiteral("authUser"), users->admin}, {QStringLiteral("authPass"), encrypted(QStringLiteral("wrong"))}};

    console.agent()->call("extendryEnablePlugin:settings:",
                          {admin, QVariantMap{{QStringLiteral("obj1"), plugin}, {QStringLiteral("obj2"), 1}}});
    // Here the run is waited for, unlike the runs without credentials in the test above, whose
    // records are read directly after the call.
    ASSERT_TRUE(extendry().waitForInvocations(1));
    EXPECT_EQ(extendry().invocations().at(0).arguments, (QStringList{QStringLiteral("-disable"), plugin}));
    EXPECT_EQ(extendry().invocations().at(0).euid, 0u);

    const QMap<QString, QByteArray> oldTree = treeOf(plugin);
    // The plug-in's path and the archive are both good, so an update that ignored the failed check
    // would succeed and change the tree.
    console.agent()->call("extendryUpdatePlugin:settings:",
                          {wrong, QVariantMap{{QStringLiteral("obj1"), QVariantMap{{QStringLiteral("fullPath"), plugin}}},
                                              {QStringLiteral("obj2"), TempRoot::readFile(root.path() + QStringLiteral("/newer.zip"))}}});
    console.agent()->call("extendryChangeAccess:settings:",
                          {wrong, QVariantMap{{QStringLiteral("obj1"), plugin}, {QStringLiteral("obj2"), 1}}});
    drain(console);
    // One error for each of the two refused requests, with the same code and no value beside it.
    // The accepted request before them added none.
    EXPECT_EQ(errorsOf(console), (QList<std::pair<qint64, QVariant>>{{1006, QVariant()}, {1006, QVariant()}}));
    EXPECT_EQ(treeOf(plugin), oldTree);
    EXPECT_TRUE(trashed().isEmpty());
    EXPECT_TRUE(leftInTemporaryFolder().isEmpty());
    // Still only the run from the accepted request: the refused access change never got as far as
    // the tool.
    EXPECT_EQ(extendry().invocations().size(), 1);
    // No authorization may stay held once the requests are over, or a later one could use it
    // without credentials.
    EXPECT_EQ(VSAuthorization::sharedController(false).authRef(), nullptr);
}

// The workstation's user swaps a folder of the plug-in's path for a link to a folder of its own
// after the agent has checked the path, while the request waits for the credentials: here the
// swap is made at the last moment before the tool would start as root, where a race would have
// to win. The path is checked there again, as root, and the tool does not start.
TEST_F(Plugins, AFolderSwappedForALinkAfterTheCheckLeadsTheRootToolNowhere)
{
    REQUIRE_TEST_USERS(users);
    extendry();
    // The plug-in lies one level down, in Vendor, so that there is a folder below the type's own
    // which can be swapped.
    const QString folder = PluginFolders::folder(QStringLiteral("FxPlug"), PluginFolders::CurrentUser) + QStringLiteral("/Vendor");
    const QString plugin = writePackage(folder, QStringLiteral("Glow.fxplug"), QStringLiteral("1.0"));
    const QString outside = root.path() + QStringLiteral("/outside");
    // Gives the link's target a plug-in of the same name, so the path still leads to one after the
    // swap and the launch cannot fail just because nothing is there.
    writePackage(outside, QStringLiteral("Glow.fxplug"), QStringLiteral("6.6"));
    start();
    Console &console = connectConsole();
    const QVariantMap admin{{QStringLiteral("authUser"), users->admin}, {QStringLiteral("authPass"), encrypted(users->adminPassword)}};

    // Set by the hook, and true only if both the rename and the link succeeded.
    bool swapped = false;
    VSAuthorization::setBeforeConfinedLaunchForTesting([&] {
        swapped = QDir().rename(folder, folder + QStringLiteral(".moved")) && QFile::link(outside, folder);
    });
    // The hook outlives this function unless cleared and refers to its local variables, so it has
    // to go even when an ASSERT returns early.
    const auto noHook = qScopeGuard([] { VSAuthorization::setBeforeConfinedLaunchForTesting(nullptr); });
    console.agent()->call("extendryEnablePlugin:settings:",
                          {admin, QVariantMap{{QStringLiteral("obj1"), plugin}, {QStringLiteral("obj2"), 1}}});
    // Without the swap the checks below would say nothing about the second look at the path.
    ASSERT_TRUE(swapped);
    EXPECT_EQ(logCount(QStringLiteral("Unable to execute task: %1 no longer lies inside its folders").arg(plugin)), 1)
        << logText().toStdString();
    // Lets any run that did start finish first, so the empty list below cannot come from looking
    // too early.
    EXPECT_TRUE(extendry().waitUntilRunsEnded());
    EXPECT_TRUE(extendry().invocations().isEmpty());

    // Put back, the same request runs the tool as root on the plug-in.
    VSAuthorization::setBeforeConfinedLaunchForTesting(nullptr);
    // The link has to go before the folder can take its name back. QFile::remove() deletes the
    // link itself and leaves the folder it points to alone.
    ASSERT_TRUE(QFile::remove(folder) && QDir().rename(folder + QStringLiteral(".moved"), folder));
    console.agent()->call("extendryEnablePlugin:settings:",
                          {admin, QVariantMap{{QStringLiteral("obj1"), plugin}, {QStringLiteral("obj2"), 1}}});
    ASSERT_TRUE(extendry().waitForInvocations(1));
    EXPECT_EQ(extendry().invocations().at(0).arguments, (QStringList{QStringLiteral("-disable"), plugin}));
    EXPECT_EQ(extendry().invocations().at(0).euid, 0u);
}

TEST_F(Plugins, TheDifferenceFindersProfileIsGatheredOnceAndServedToEveryRequest)
{
    const QString folder = PluginFolders::folder(QStringLiteral("FxPlug"), PluginFolders::CurrentUser);
    // Has to be there before start(), since the profile is gathered from then on and not
    // refreshed.
    writePackage(folder, QStringLiteral("Before.fxplug"), QStringLiteral("1.0"));
    start();
    Console &first = connectConsole();
    Console &second = connectConsole();

    // Two consoles at once, while the start-up may still be gathering.
    auto asked = std::async(std::launch::async, [&] { return second.agent()->call("diffFinderSystemInfo"); });
    // A call waits for its reply, so the other console asks from a thread of its own; otherwise
    // the two requests could not be open together.
    const QVariantMap profile = first.agent()->call("diffFinderSystemInfo").toMap();
    // get() also waits for the other thread to end. Both consoles must be given the same profile,
    // whichever asked first.
    EXPECT_EQ(asked.get().toMap(), profile);
    const QVariantList plugins = profile.value(QStringLiteral("Plugins")).toList();
    ASSERT_EQ(plugins.size(), 1);
    EXPECT_EQ(plugins.at(0).toMap().value(QStringLiteral("name")), QStringLiteral("Before"));

    // Installed after the gathering: not in the profile until the agent starts again.
    writePackage(folder, QStringLiteral("After.fxplug"), QStringLiteral("1.0"));
    EXPECT_EQ(first.agent()->call("diffFinderSystemInfo").toMap(), profile);
    // Asked directly, the system information finds both plug-ins, so After.fxplug is missing above
    // because the profile was kept and not because it cannot be found.
    EXPECT_EQ(VSSysInfo::plugins(false).size(), 2);
    // Four lines do not mean four gatherings. The consoles make three requests in this test, which
    // leaves one line for the agent's start-up.
    EXPECT_EQ(logCount(QStringLiteral("Getting system info for Difference Finder...")), 4);
}

} // namespace
