// The Wayfold panel's outline: the base list, the merge of the workstations' paths and the
// fold of a setting, resets, and the rules of a typed path.
#include "temproot.h"
#include "wayfoldpaths.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace Wayfold;

// Compares with the stored name, not title(), so the read-only group is found as "Final Cut Pro"
// without its suffix. The result refers into the tree, which must outlive it. A missing name is
// recorded as a failure and the static empty group is returned, so the caller can go on without a
// dangling reference.
const Group &groupNamed(const QList<Group> &tree, const QString &name)
{
    for (const Group &group : tree) {
        if (group.name == name)
            return group;
    }
    static const Group none;
    ADD_FAILURE() << "no group " << name.toStdString();
    return none;
}

// The group is needed because titles repeat: "Autosave Vault" exists under both Final Cut Pro and
// Motion. If the group is missing, the search runs over the empty stand-by group and adds a second
// failure for the setting. Here too the reference lives only as long as the tree.
const Setting &settingTitled(const QList<Group> &tree, const QString &group, const QString &title)
{
    for (const Setting &setting : groupNamed(tree, group).children) {
        if (setting.title == title)
            return setting;
    }
    static const Setting none;
    ADD_FAILURE() << "no setting " << title.toStdString();
    return none;
}

// The order of the groups matters as much as their number: other tests reach Color as tree[3],
// Qmaster as tree.last() and the read-only group as tree.first(), so a group added or moved in the
// base list breaks those too.
TEST(WayfoldBaseList, SevenGroupsTwentySevenSettingsAndTheReadOnlyGroup)
{
    const QList<Group> tree = baseList({});
    QStringList titles;
    int settings = 0;
    for (const Group &group : tree) {
        titles << group.title();
        settings += int(group.children.size());
        EXPECT_FALSE(group.relativePath.has_value());
        for (const Setting &setting : group.children) {
            // The parent title is the bare name, which for the first group differs from the title
            // shown, "Final Cut Pro (read-only)".
            EXPECT_EQ(setting.parentTitle, group.name);
            EXPECT_FALSE(setting.locked);
            EXPECT_TRUE(setting.children.isEmpty());
        }
    }
    EXPECT_EQ(titles, (QStringList{"Final Cut Pro (read-only)", "Motion", "Soundtrack Pro", "Color", "DVD Studio Pro",
                                   "LiveType", "Qmaster"}));
    EXPECT_EQ(settings, 27);
    QStringList nil;
    for (const Group &group : tree) {
        for (const Setting &setting : group.children) {
            EXPECT_EQ(setting.readOnly, group.name == QLatin1String("Final Cut Pro")) << setting.key.toStdString();
            if (setting.resetsToNil)
                nil << setting.key;
        }
    }
    // The keys come out in table order because groups and settings are walked as they stand, so
    // this also pins the order of the four settings that have no default to go back to.
    EXPECT_EQ(nil, (QStringList{"motionOpticalFlowCache", "dvdspEncoding", "dvdspImageEncoding", "dvdspMPEGParsing"}));
    // The suffix is not simply the title: "Default Media Directory" has "Media", while "LiveFont
    // Cache" has its title unchanged.
    EXPECT_EQ(settingTitled(tree, "Color", "Default Media Directory").relativeSuffix, QStringLiteral("Media"));
    EXPECT_EQ(settingTitled(tree, "Motion", "LiveFont Cache").relativeSuffix, QStringLiteral("LiveFont Cache"));
}

// Each reply mixes usable values with ones the merge must drop without disturbing the rest: an
// unknown setting, a number where a text belongs, an unknown application, and a text where an
// application's dictionary belongs.
TEST(WayfoldMerge, SettingsFoldOverTheWorkstationsThatReportedThem)
{
    QList<Group> tree = baseList({});
    const auto paths = [](const QString &storage, const QString &autosave) {
        return QVariantMap{{QStringLiteral("Qmaster"), QVariantMap{{QStringLiteral("Cluster Storage"), storage}}},
                           {QStringLiteral("Final Cut Pro"), QVariantMap{{QStringLiteral("Autosave Vault"), autosave}}},
                           {QStringLiteral("Motion"), QVariantMap{{QStringLiteral("Library Content"), QStringLiteral("/M")},
                                                                  {QStringLiteral("No Such Setting"), QStringLiteral("/x")},
                                                                  {QStringLiteral("LiveFont Cache"), 12}}},
                           {QStringLiteral("No Such Application"), QVariantMap{{QStringLiteral("Content"), QStringLiteral("/y")}}},
                           {QStringLiteral("LiveType"), QStringLiteral("not a dictionary")}};
    };
    // The first two workstations agree on the storage and differ on the vault. The third answers
    // with something that is no dictionary at all and must add no row, which is why both settings
    // are expected to have two children, not three.
    merge(tree, paths(QStringLiteral("/Volumes/Shared"), QStringLiteral("/Vault/a")), QStringLiteral("a.local."), QStringLiteral("Edit 1"));
    merge(tree, paths(QStringLiteral("/Volumes/Shared"), QStringLiteral("/Vault/b")), QStringLiteral("b.local."), QStringLiteral("Edit 2"));
    merge(tree, QStringLiteral("nothing useful"), QStringLiteral("c.local."), QStringLiteral("Edit 3"));

    const Setting &storage = settingTitled(tree, "Qmaster", "Cluster Storage");
    ASSERT_EQ(storage.children.size(), 2);
    // Children stand in the order of the merge calls, so the second call's workstation is at
    // position 1.
    EXPECT_EQ(storage.children.at(1), (HostPath{"b.local.", "Edit 2", "/Volumes/Shared"}));
    EXPECT_EQ(storage.foldedPath(), QStringLiteral("/Volumes/Shared"));

    // The read-only group takes its workstations' values by its stored name.
    const Setting &vault = settingTitled(tree, "Final Cut Pro", "Autosave Vault");
    ASSERT_EQ(vault.children.size(), 2);
    EXPECT_EQ(vault.foldedPath(), std::nullopt);   // they differ

    const Setting &content = settingTitled(tree, "Motion", "Library Content");
    EXPECT_EQ(content.foldedPath(), QStringLiteral("/M"));
    EXPECT_TRUE(settingTitled(tree, "Motion", "LiveFont Cache").children.isEmpty());   // not a text
    EXPECT_TRUE(settingTitled(tree, "LiveType", "Content").children.isEmpty());
    EXPECT_EQ(settingTitled(tree, "Motion", "Autosave Vault").foldedPath(), std::nullopt);   // nobody reported it
}

// A parent exists only if the settings that were reported share it: /Color/Projects and
// /Color/Renders/ give /Color, with the trailing slash ignored and the unreported media folder
// passed over, while a single /Other/Media among them leaves no value.
TEST(WayfoldMerge, RelativePathIsTheCommonParentOrNone)
{
    const struct
    {
        const char *name;
        QStringList paths;   // Color's three settings, one workstation; empty: not reported
        std::optional<QString> relative;
    } cases[] = {
        {"all under one folder", {"/Color/Projects", "/Color/Media", "/Color/Renders"}, QStringLiteral("/Color")},
        {"one elsewhere", {"/Color/Projects", "/Other/Media", "/Color/Renders"}, std::nullopt},
        {"a setting not reported is passed over", {"/Color/Projects", "", "/Color/Renders/"}, QStringLiteral("/Color")},
        {"nothing reported", {"", "", ""}, std::nullopt},
    };
    for (const auto &c : cases) {
        QList<Group> tree = baseList({});
        QVariantMap color;
        const QStringList titles{"Default Project Directory", "Default Media Directory", "Default Render Directory"};
        // Titles and paths are paired by position. An empty path is left out of the dictionary, so
        // that setting gets no workstation row at all, which is not the same as a workstation
        // reporting an empty text.
        for (int i = 0; i < 3; ++i) {
            if (!c.paths.at(i).isEmpty())
                color.insert(titles.at(i), c.paths.at(i));
        }
        merge(tree, QVariantMap{{QStringLiteral("Color"), color}}, QStringLiteral("a.local."), QStringLiteral("Edit 1"));
        // The group is taken by position because it is changed below and groupNamed returns a
        // const reference; the assertion stops the test if the table order no longer puts Color
        // there.
        Group &group = tree[3];
        ASSERT_EQ(group.name, QStringLiteral("Color"));
        group.updateRelativePath();
        EXPECT_EQ(group.relativePath, c.relative) << c.name;
    }
}

// Three outcomes are told apart: a read-only setting keeps its path, one that resets to nil shows
// the not-set text, and the others take their default.
TEST(WayfoldResets, ReadOnlyStaysNilSettingsShowNotSetOthersTheirDefault)
{
    QList<Group> tree = baseList({});
    QVariantMap all;
    for (const Group &group : tree) {
        QVariantMap settings;
        // Each path is built from the setting's key, such as /Custom/fcpRender, so a value the
        // reset left alone can be recognised, and no default can be mistaken for it.
        for (const Setting &setting : group.children)
            settings.insert(setting.title, QString(QStringLiteral("/Custom/") + setting.key));
        // Replies are keyed by the stored name; under title() the read-only group's values would
        // not be found by the merge.
        all.insert(group.name, settings);
    }
    merge(tree, all, QStringLiteral("a.local."), QStringLiteral("Edit 1"));
    // The reset is called on the read-only group as well, so it is resetValues itself that has to
    // spare it, not its caller.
    for (Group &group : tree)
        group.resetValues();
    const struct { const char *group; const char *title; QString path; } cases[] = {
        {"Final Cut Pro", "Render Files", QStringLiteral("/Custom/fcpRender")},
        {"DVD Studio Pro", "Encoding", kNotSet},
        {"DVD Studio Pro", "Build / Format", QStringLiteral("~/Library/Caches/DVD Studio Pro Files")},
        {"Motion", "Library Content", QStringLiteral("/Library/Application Support/Final Cut Studio/Motion")},
        {"Motion", "Optical Flow Retiming Cache", kNotSet},
        {"Qmaster", "Cluster Storage", QStringLiteral("/var/spool/qmaster")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(settingTitled(tree, c.group, c.title).children.at(0).path, c.path) << c.title;
}

// The fold comes first and compares texts exactly; the slash is ignored only when the folded path
// is held against the lock. So /Volumes/Shared and /Volumes/Shared/ from two workstations have no
// common path and count as out of sync, while /Volumes/Shared/ from one alone matches the lock.
TEST(WayfoldLocks, ALockedPathIsComparedWithTheFoldIgnoringATrailingSlash)
{
    const QVariantMap locked{{QStringLiteral("qmasterClusterStorage"), QStringLiteral("/Volumes/Shared")}};
    const struct
    {
        const char *name;
        QStringList reported;
        bool showOutOfSync;
        bool synced;
    } cases[] = {
        {"workstations differing by a slash do not fold", {"/Volumes/Shared", "/Volumes/Shared/"}, true, false},
        {"agreeing without slashes", {"/Volumes/Shared", "/Volumes/Shared"}, true, true},
        {"agreeing with a slash", {"/Volumes/Shared/"}, true, true},
        {"another path, reported", {"/Other"}, true, false},
        {"another path, not reported", {"/Other"}, false, true},
        {"nobody reported", {}, true, false},
    };
    // The flag decides whether a mismatch is reported: /Other against the lock gives false with
    // the flag on and true with it off. With nobody reporting there is no path to compare, and
    // with the flag on that also counts as not synced.
    for (const auto &c : cases) {
        QList<Group> tree = baseList(locked);
        Setting &storage = tree.last().children[0];
        ASSERT_TRUE(storage.locked);
        ASSERT_EQ(storage.syncPath, QStringLiteral("/Volumes/Shared"));
        for (const QString &path : c.reported)
            storage.children.append({QStringLiteral("h"), QStringLiteral("H"), path});
        EXPECT_EQ(storage.isSynced(c.showOutOfSync), c.synced) << c.name;
    }
    // The read-only group's settings carry a lock, but never a sync path.
    const QList<Group> tree = baseList({{QStringLiteral("fcpRender"), QStringLiteral("/R")}});
    // Position 4 of the first group is the setting whose key is fcpRender, the only one locked
    // here.
    EXPECT_TRUE(tree.first().children.at(4).locked);
    EXPECT_FALSE(tree.first().children.at(4).syncPath.has_value());
}

// Locking may touch no key but the setting's own, so colorMedia has to survive each case. Locking
// while the workstations differ still adds the key, though there is no common path to store.
TEST(WayfoldLocks, LockingWritesTheFoldIntoTheLockedPathsAndUnlockingTakesItOut)
{
    const QVariantMap before{{QStringLiteral("colorMedia"), QStringLiteral("/M")}};
    const struct
    {
        const char *name;
        bool lock;
        QStringList reported;
        bool update;
        QVariantMap after;            // the locked paths afterwards
        std::optional<QString> sync;  // the setting's sync path afterwards
    } cases[] = {
        {"lock the common path", true, {"/Volumes/Shared", "/Volumes/Shared"}, true,
         {{"colorMedia", "/M"}, {"qmasterClusterStorage", "/Volumes/Shared"}}, QStringLiteral("/Volumes/Shared")},
        {"lock while they differ", true, {"/A", "/B"}, true, {{"colorMedia", "/M"}, {"qmasterClusterStorage", ""}}, QString()},
        {"unlock", false, {"/A"}, true, {{"colorMedia", "/M"}}, std::nullopt},
        {"only the flag", true, {"/A"}, false, before, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap lockedPaths = before;
        // The unlock case needs the key in place before the base list is built: the setting then
        // starts out locked, and there is an entry to take out.
        if (!c.lock)
            lockedPaths.insert(QStringLiteral("qmasterClusterStorage"), QStringLiteral("/Old"));
        QList<Group> tree = baseList(lockedPaths);
        Setting &storage = tree.last().children[0];
        for (const QString &path : c.reported)
            storage.children.append({QStringLiteral("h"), QStringLiteral("H"), path});
        // The null pointer is the "only the flag" case: the setting becomes locked, but the
        // dictionary keeps its contents and no sync path is set.
        storage.setLocked(c.lock, c.update ? &lockedPaths : nullptr);
        EXPECT_EQ(storage.locked, c.lock);
        EXPECT_EQ(lockedPaths, c.after);
        EXPECT_EQ(storage.syncPath, c.sync);
    }
}

// The code is 0 for a whole path or none to check, 1 when nothing is at the path and 2 when the
// folder lacks an expected name. The folders are real ones under a temporary root, as the check
// looks at the disk of the machine it runs on.
TEST(WayfoldPathCheck, AColourCodedPathIsMissingLacksAFileOrIsWhole)
{
    TempRoot root;
    const QString content = root.path() + QStringLiteral("/LiveType");
    const QString partial = root.path() + QStringLiteral("/Partial");
    for (const char *name : {"Effects", "Images", "LiveFonts", "Movies"})
        ASSERT_TRUE(QDir().mkpath(content + u'/' + QLatin1String(name)));
    // The second folder has three of the four names and lacks Movies, which is enough for code 2.
    for (const char *name : {"Effects", "Images", "LiveFonts"})
        ASSERT_TRUE(QDir().mkpath(partial + u'/' + QLatin1String(name)));
    const QString missing = root.path() + QStringLiteral("/Missing");
    const struct
    {
        const char *name;
        QString group;
        QString title;
        QStringList reported;
        int code;
    } cases[] = {
        {"every expected name there", "LiveType", "Content", {content}, 0},
        {"one expected name missing", "LiveType", "Content", {partial, partial}, 2},
        {"nothing at the path", "LiveType", "Content", {missing}, 1},
        {"the workstations differ: no path to check", "LiveType", "Content", {content, missing}, 0},
        {"nobody reported", "LiveType", "Content", {}, 0},
        {"no names expected, the folder there", "Soundtrack Pro", "Edited Media", {partial}, 0},
        {"no names expected, nothing there", "Soundtrack Pro", "Edited Media", {missing}, 1},
        {"not colour-coded", "Qmaster", "Cluster Storage", {missing}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, not a reference: the tree is a temporary that is gone at the end of this
        // statement, and the reported paths are appended to the setting afterwards.
        Setting setting = settingTitled(baseList({}), c.group, c.title);
        for (const QString &path : c.reported)
            setting.children.append({QStringLiteral("h"), QStringLiteral("H"), path});
        EXPECT_EQ(setting.pathErrorCode(), c.code);
    }
}

// A current path stands for an edit on one workstation's row, none for one on the setting's row.
// The slash is added before the comparison, so "Old" becomes /Old, equals the current path and is
// ignored; on the setting's row there is nothing to compare with, so /Old is sent.
TEST(WayfoldEdits, TypedPathsAreNormalisedRefusedOrIgnored)
{
    const QString storage = QStringLiteral("qmasterClusterStorage");
    const QString content = QStringLiteral("motionContent");
    const struct
    {
        const char *name;
        QString typed;
        QString key;
        std::optional<QString> current;
        std::optional<QString> sent;   // none: not sent
        bool refused;
    } cases[] = {
        {"absolute, one workstation", "/Volumes/Media", content, QStringLiteral("/Old"), QStringLiteral("/Volumes/Media"), false},
        {"relative gets a slash", "Volumes/Media", content, QStringLiteral("/Old"), QStringLiteral("/Volumes/Media"), false},
        {"relative gets a slash on the setting row too", "Volumes/Media", content, std::nullopt, QStringLiteral("/Volumes/Media"), false},
        {"home-relative as typed", "~/Media", content, QStringLiteral("/Old"), QStringLiteral("~/Media"), false},
        {"the current path again", "/Old", content, QStringLiteral("/Old"), std::nullopt, false},
        {"the current path again, without its slash", "Old", content, QStringLiteral("/Old"), std::nullopt, false},
        {"the same on the setting row is sent", "/Old", content, std::nullopt, QStringLiteral("/Old"), false},
        {"empty", "", content, QStringLiteral("/Old"), std::nullopt, false},
        {"the not-set text", "(not set)", content, std::nullopt, std::nullopt, false},
        {"a space in cluster storage, one workstation", "/Volumes/My Storage", storage, QStringLiteral("/Old"), std::nullopt, true},
        {"a space in cluster storage, every workstation", "/Volumes/My Storage", storage, std::nullopt, std::nullopt, true},
        {"a space elsewhere is fine", "/Volumes/My Media", content, std::nullopt, QStringLiteral("/Volumes/My Media"), false},
    };
    for (const auto &c : cases) {
        const Edit result = edit(c.typed, c.key, c.current);
        // Refused cases have no sent value either, so they must be sorted out first or they would
        // be expected to be ignored. The assertions on the alternative come before std::get, which
        // throws when the variant holds another one.
        if (c.refused) {
            ASSERT_TRUE(std::holds_alternative<Refuse>(result)) << c.name;
            EXPECT_EQ(std::get<Refuse>(result).message, QStringLiteral("Unable to save Qmaster cluster storage path"));
            EXPECT_EQ(std::get<Refuse>(result).informative, QStringLiteral("The cluster storage path cannot contain spaces."));
        } else if (c.sent) {
            ASSERT_TRUE(std::holds_alternative<Send>(result)) << c.name;
            EXPECT_EQ(std::get<Send>(result).value, *c.sent) << c.name;
        } else {
            EXPECT_TRUE(std::holds_alternative<Ignore>(result)) << c.name;
        }
    }
}

} // namespace
