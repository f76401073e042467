// Paths of plug-ins and backups: which paths from a console may be acted on, where a plug-in
// belongs, and the path arithmetic of the administrator-rights test.
#include "appcontroller.h"
#include "confinedpath.h"
#include "extendryarea.h"
#include "pluginfolders.h"
#include "temproot.h"
#include "vslocalpaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// Puts paths straight to ConfinedPath, PluginFolders and ExtendryArea, with no agent running, and
// compares the answers with tables of named cases. A test that needs folders, files or links on
// disk builds them first, under a TempRoot of its own, and then walks its table; the name of a
// case is printed when it fails. The helper here makes an empty file together with the parent
// folders it lacks and hands the path back, so a call to it can stand directly in an argument
// list.
QString touched(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return path;
}

// A path is accepted only when it leads strictly below an allowed folder. The entry itself need
// not exist yet, as a plug-in about to be installed does not.
TEST(ConfinedPath, AcceptsEntriesInsideTheFoldersOnlyWithLinksResolved)
{
    TempRoot root;
    const QString folder = root.path() + QStringLiteral("/allowed");
    const QString outside = root.path() + QStringLiteral("/outside");
    QDir().mkpath(folder + QStringLiteral("/sub"));
    QDir().mkpath(outside);
    touched(folder + QStringLiteral("/file"));
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/escape")));
    // Nothing is ever made at the target, so this link dangles. It must be judged by where it
    // points, not by whether anything is there.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/target"), folder + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/file"), folder + QStringLiteral("/near")));
    // A relative target counts from the folder holding the link, so this one leads from
    // allowed/relative to the outside folder next to allowed.
    ASSERT_TRUE(QFile::link(QStringLiteral("../outside"), folder + QStringLiteral("/relative")));
    // Leads back up to the allowed folder, so sub/up stands for the folder itself, which is not an
    // entry inside it.
    ASSERT_TRUE(QFile::link(folder, folder + QStringLiteral("/sub/up")));
    // The path of allowedX begins with the text of allowed, so a bare prefix comparison would let
    // allowedX/file in.
    QDir().mkpath(root.path() + QStringLiteral("/allowedX"));
    // The folders themselves may be reached through a link.
    ASSERT_TRUE(QFile::link(folder, root.path() + QStringLiteral("/alias")));

    // Dot components are refused as written and not tidied away first: /./file would end at an
    // allowed file and is still refused, while sub/../../outside/x climbs two levels and ends in
    // the outside folder.
    const struct { const char *name; QString path; bool inside; } cases[] = {
        {"file", folder + QStringLiteral("/file"), true},
        {"nested, missing", folder + QStringLiteral("/sub/new/deeper"), true},
        {"a last component linking out", folder + QStringLiteral("/link"), false},
        {"a last component linking out relatively", folder + QStringLiteral("/relative"), false},
        {"a last component linking to the folder", folder + QStringLiteral("/sub/up"), false},
        {"a last component linking inside", folder + QStringLiteral("/near"), true},
        {"the folder itself", folder, false},
        {"through a link out", folder + QStringLiteral("/escape/file"), false},
        {"dot-dot", folder + QStringLiteral("/sub/../../outside/x"), false},
        {"dot", folder + QStringLiteral("/./file"), false},
        {"relative", QStringLiteral("allowed/file"), false},
        {"a sibling with the folder's name as prefix", root.path() + QStringLiteral("/allowedX/file"), false},
        {"outside", outside + QStringLiteral("/file"), false},
        {"empty", QString(), false},
        {"root", QStringLiteral("/"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConfinedPath::isInside(c.path, {folder}), c.inside) << c.name;
    EXPECT_TRUE(ConfinedPath::isInside(folder + QStringLiteral("/file"), {root.path() + QStringLiteral("/alias")}));
    // An allowed folder that does not exist admits nothing, even though the file asked about is
    // there.
    EXPECT_FALSE(ConfinedPath::isInside(folder + QStringLiteral("/file"), {root.path() + QStringLiteral("/missing")}));
}

TEST(PluginFolders, ConfinesToTheSixFoldersAndTheirCopiesInTheDisabledStore)
{
    TempRoot root;
    // Makes every folder and its counterpart in the store, so that no case below is refused merely
    // because its folder is missing.
    for (const PluginFolders::Folder &folder : PluginFolders::folders()) {
        QDir().mkpath(folder.path);
        QDir().mkpath(PluginFolders::inDisabledStore(folder.path));
    }
    const QString userFxPlug = PluginFolders::folder(QStringLiteral("FxPlug"), 1);
    const QString store = PluginFolders::disabledStorePath();
    // Lying in the store is not enough: a disabled copy counts only below the counterpart of a
    // plug-in folder, so the store's top and a preferences path inside it are both refused.
    const struct { const char *name; QString path; bool confined; } cases[] = {
        {"user FxPlug", userFxPlug + QStringLiteral("/A.fxplug"), true},
        {"all users Audio Unit, nested", PluginFolders::folder(QStringLiteral("Audio Unit"), 0) + QStringLiteral("/V/S.component"), true},
        {"user FxScript", PluginFolders::folder(QStringLiteral("FxScript"), 1) + QStringLiteral("/N.txt"), true},
        {"disabled copy", PluginFolders::inDisabledStore(userFxPlug) + QStringLiteral("/A.fxplug"), true},
        {"the store's own top", store + QStringLiteral("/A.fxplug"), false},
        {"elsewhere in the store", store + VSLocalPaths::prefsDirectory(true) + QStringLiteral("/x.plist"), false},
        {"the user's preferences", VSLocalPaths::prefsDirectory(true) + QStringLiteral("/x.plist"), false},
        {"a type folder itself", userFxPlug, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PluginFolders::isConfined(c.path), c.confined) << c.name;

    // Going into the store and back must give the very same path, and a path that is not in the
    // store comes back unchanged.
    EXPECT_EQ(PluginFolders::enabledLocation(PluginFolders::inDisabledStore(userFxPlug + QStringLiteral("/A.fxplug"))),
              userFxPlug + QStringLiteral("/A.fxplug"));
    EXPECT_EQ(PluginFolders::enabledLocation(userFxPlug), userFxPlug);
    EXPECT_TRUE(PluginFolders::folder(QStringLiteral("fxplug"), 0).isEmpty());   // types are case-sensitive
}

TEST(PluginPathArithmetic, StripsComponentsRunsAndSingles)
{
    const QStringList typeFolder{QStringLiteral("/"), QStringLiteral("Library"), QStringLiteral("Plug-Ins"), QStringLiteral("FxPlug")};
    // With two or more components only the first and last are looked up, and the run between them
    // goes with them: "/" at 0 and "Plug-Ins" at 2 leave just FxPlug, whatever stands in the
    // middle. One component alone is removed wherever it occurs. If an end is not found the path
    // stays whole.
    const struct { const char *name; QStringList components; QStringList path; QStringList expected; } cases[] = {
        {"the type folder's run", typeFolder, typeFolder + QStringList{QStringLiteral("Vendor")}, {QStringLiteral("Vendor")}},
        {"nothing to strip", {}, typeFolder, typeFolder},
        {"a single component, every occurrence", {QStringLiteral("a")},
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}, {QStringLiteral("b")}},
        {"an end that is missing", {QStringLiteral("/"), QStringLiteral("Nowhere")}, typeFolder, typeFolder},
        {"the middle is not looked at", {QStringLiteral("/"), QStringLiteral("x"), QStringLiteral("Plug-Ins")},
         typeFolder, {QStringLiteral("FxPlug")}},
        {"an end before the start", {QStringLiteral("FxPlug"), QStringLiteral("Library")}, typeFolder, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtendryArea::stripComponents(c.components, c.path), c.expected) << c.name;
}

TEST(PluginPathArithmetic, SubfoldersAndAccessModesOfEnabledAndDisabledPlugins)
{
    TempRoot root;
    const QString allFxPlug = PluginFolders::folder(QStringLiteral("FxPlug"), 0);
    const QString userScript = PluginFolders::folder(QStringLiteral("FxScript"), 1);
    // The subfolder is what lies between the type's folder and the plug-in, so A/B/Notes.txt in
    // the FxScript folder gives A/B. Access is 1 below the user's Library and 0 elsewhere, which
    // includes paths in no plug-in folder; LibraryOld must not pass for Library.
    const struct { const char *name; QString path; QString subdir; int access; } cases[] = {
        {"directly in its folder", allFxPlug + QStringLiteral("/Glow.fxplug"), QString(), 0},
        {"one folder deep", allFxPlug + QStringLiteral("/Vendor/Glow.fxplug"), QStringLiteral("Vendor"), 0},
        {"two folders deep", userScript + QStringLiteral("/A/B/Notes.txt"), QStringLiteral("A/B"), 1},
        {"disabled, of its enabled place", PluginFolders::inDisabledStore(allFxPlug + QStringLiteral("/Vendor/Glow.fxplug")),
         QStringLiteral("Vendor"), 0},
        {"in no plug-in folder", root.path() + QStringLiteral("/elsewhere/X/Glow.fxplug"), QString(), 0},
        {"a sibling of the user's Library", VSLocalPaths::userDirectory() + QStringLiteral("/LibraryOld/x.fxplug"), QString(), 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ExtendryArea::subdirForPluginPath(c.path), c.subdir) << c.name;
        // The access mode is asked of the enabled place, because a disabled copy's own path lies
        // in the store; the subfolder call above takes the path as it is.
        EXPECT_EQ(ExtendryArea::accessModeForPluginPath(PluginFolders::enabledLocation(c.path)), c.access) << c.name;
    }
    // The user's Library alone decides the mode: this path is in none of the type folders and
    // still gives 1.
    EXPECT_EQ(ExtendryArea::accessModeForPluginPath(VSLocalPaths::libraryDirectory(true) + QStringLiteral("/Plug-Ins/x")), 1);
}

TEST(PluginPathArithmetic, MissingPathsNeedNoRights)
{
    TempRoot root;
    EXPECT_FALSE(ExtendryArea::needsAdminAccess({root.path() + QStringLiteral("/missing"), QStringLiteral("/nonexistent/x")}));
    // The test has just made this file itself, so it can change it without further rights.
    EXPECT_FALSE(ExtendryArea::needsAdminAccess({touched(root.path() + QStringLiteral("/mine/file"))}));
}

} // namespace
