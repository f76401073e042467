/*
 * Builds the preference tree from constant tables and keeps its check states consistent. tree
 * joins the application table and the group table by key, setSelected changes one row and then
 * recomputes the applications through updateSelection, and selectedKeys reduces the result to a
 * short list of keys. An application's state is derived from its groups, so code that changes a
 * group directly must call updateSelection before the keys are read.
 */
#include "settlewiseprefs.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace SettlewisePrefs {
namespace {

// The attribute a locked file carries (see VSFileManager::lockFile).
constexpr char kLockAttribute[] = "user.mendwick.locked";

// A group before it becomes an Item: application must match an Application's key, and checked is
// the state the panel starts with.
struct Group
{
    QString application;
    QString key;
    QString name;
    bool checked = false;
    // Without a value the tree's item has no file list either, and calculateLocked leaves it
    // alone.
    std::optional<QStringList> files;   // relative to the Preferences folder
};

struct Application
{
    const char *key;
    const char *name;
    const char *icon;
};

// The order here is the order of the rows, and so of the keys sent.
const Application kApplications[] = {
    {"fcp", "Final Cut Pro", "Final_Cut_Pro_Icon_Small"},
    {"fce", "Final Cut Express", "Final_Cut_Pro_Icon_Small"},
    {"stp", "Soundtrack Pro", "Soundtrack_Pro_Icon_Small"},
    {"motion", "Motion", "Motion_Icon_Small"},
    {"color", "Color", "Color_Icon_Small"},
    {"dvdsp", "DVD Studio Pro", "DVDSP_Icon_Small"},
    {"livetype", "LiveType", "LiveType_Icon_Small"},
    {"compressor", "Compressor", "Compressor_Icon_Small"},
    {"batchmon", "Batch Monitor", "Batch_Monitor_Icon_Small"},
    {"ct", "Cinema Tools", "Cinema_Tools_Icon_Small"},
};

/// The groups of the two editors, alike but for the product's name.
QList<Group> editorGroups(const QString &app, const QString &product)
{
    // For Final Cut Pro, data becomes "Final Cut Pro User Data/" and plist, once its spaces are
    // removed, "FinalCutPro", which gives com.apple.FinalCutPro.plist.
    const QString data = product + QStringLiteral(" User Data/");
    QString plist = product;
    plist.remove(u' ');
    QList<Group> groups{
        {app, app + QStringLiteral("Prefs"), QStringLiteral("Preferences"), true,
         QStringList{QStringLiteral("com.apple.%1.plist").arg(plist), data + product + QStringLiteral(" Obj Cache.fcmch"),
                     data + product + QStringLiteral(" Prof Cache.fcpch")}},
        {app, app + QStringLiteral("Boris"), QStringLiteral("Boris Plugin Preferences"), true,
         QStringList{QStringLiteral("com.borisfx.Text Scrambler"), QStringLiteral("com.borisfx.Title 3D"),
                     QStringLiteral("com.borisfx.Title Crawl"), QStringLiteral("com.borisfx.Vector Shape")}},
    };
    // The key is a suffix, so "fcp" with "Button" gives "fcpButton". Name and folder are separate
    // fields because the last entry differs: its title is "User Plugins", its folder "Plugins".
    const struct { const char *key; const char *name; const char *folder; } layouts[] = {
        {"Button", "Button Bars", "Button Bars"},         {"Keyboard", "Keyboard Layouts", "Keyboard Layouts"},
        {"Window", "Window Layouts", "Window Layouts"},    {"Column", "Column Layouts", "Column Layouts"},
        {"Track", "Track Layouts", "Track Layouts"},      {"Custom", "Custom Settings", "Custom Settings"},
        {"Plugins", "User Plugins", "Plugins"},
    };
    for (const auto &layout : layouts) {
        groups.append({app, app + QLatin1String(layout.key), QString::fromLatin1(layout.name), false,
                       QStringList{data + QLatin1String(layout.folder)}});
    }
    return groups;
}

const QList<Group> &groups()
{
    // Built once, on the first call; each later tree is filled from the same list.
    static const QList<Group> all = [] {
        const auto one = [](const char *app, const char *key, const char *name, bool checked,
                            std::optional<QStringList> files) {
            return Group{QString::fromLatin1(app), QString::fromLatin1(key), QString::fromLatin1(name), checked, std::move(files)};
        };
        QList<Group> list = editorGroups(QStringLiteral("fcp"), QStringLiteral("Final Cut Pro"));
        list += editorGroups(QStringLiteral("fce"), QStringLiteral("Final Cut Express"));
        list += QList<Group>{
            one("stp", "stpPrefs", "Preferences", true, QStringList{QStringLiteral("com.apple.soundtrackpro.plist")}),
            one("motion", "motionPrefs", "Preferences", true, QStringList{QStringLiteral("com.apple.motion.plist")}),
            one("color", "colorPrefs", "Preferences", true,
                QStringList{QStringLiteral("com.apple.color.plist"), QStringLiteral("Color/Preferences.prf")}),
            one("dvdsp", "dvdspPrefs", "Preferences", true, QStringList{QStringLiteral("com.apple.dvdstudiopro.plist")}),
            one("livetype", "livetypePrefs", "Preferences", true, QStringList{QStringLiteral("com.apple.LiveType.plist")}),
            one("compressor", "compressorPrefs", "Preferences", true, std::nullopt),
            one("compressor", "compressorSettings", "Settings", false, std::nullopt),
            one("compressor", "compressorDestinations", "Destinations", false, std::nullopt),
            one("batchmon", "batchmonPrefs", "Preferences", true, QStringList{QStringLiteral("com.apple.BatchMonitor.plist")}),
            one("ct", "ctPrefs", "Preferences", true, QStringList{QStringLiteral("com.apple.CinemaTools.plist")}),
        };
        return list;
    }();
    return all;
}

} // namespace

QList<Item> tree(const QString &preferencesFolder)
{
    const QDir base(preferencesFolder);
    QList<Item> rows;
    for (const Application &application : kApplications) {
        Item row;
        row.name = QString::fromLatin1(application.name);
        row.key = QString::fromLatin1(application.key);
        row.iconName = QString::fromLatin1(application.icon);
        for (const Group &group : groups()) {
            if (group.application != row.key)
                continue;
            Item child;
            child.name = group.name;
            child.key = group.key;
            child.selected = group.checked ? 1 : 0;
            // The paths are joined without looking at the disk, so a listed file need not exist.
            if (group.files) {
                QStringList files;
                for (const QString &file : *group.files)
                    files << base.filePath(file);
                child.files = files;
            }
            row.children.append(child);
        }
        rows.append(row);
    }
    // Until now the rows hold Item's default of checked; this makes them follow their groups.
    // Final Cut Pro starts with 2 of its 9 groups checked, so on is 2, off is 7 and the row
    // becomes -1.
    updateSelection(rows);
    return rows;
}

void updateSelection(QList<Item> &tree)
{
    for (Item &row : tree) {
        int on = 0;
        int off = 0;
        for (const Item &child : std::as_const(row.children))
            (child.selected == 1 ? on : off) += 1;
        // off is tested first, so that a row without groups, where both counts are 0, comes out
        // checked.
        row.selected = off == 0 ? 1 : on == 0 ? 0 : -1;
    }
}

// The application's state decides whether its groups are looked at. In the starting tree Final Cut
// Pro is mixed and gives fcpPrefs and fcpBoris, while Motion is fully checked and gives motion,
// not motionPrefs.
QStringList selectedKeys(const QList<Item> &tree)
{
    QStringList keys;
    for (const Item &row : tree) {
        if (row.selected == 1) {
            if (!row.key.isEmpty())
                keys << row.key;
        } else if (row.selected == -1) {
            for (const Item &child : row.children) {
                if (child.selected == 1 && !child.key.isEmpty())
                    keys << child.key;
            }
        }
    }
    return keys;
}

QString keyList(const QList<Item> &tree)
{
    return selectedKeys(tree).join(u',');
}

void setSelected(QList<Item> &tree, int application, int group, int value)
{
    if (application < 0 || application >= tree.size())
        return;
    Item &row = tree[application];
    // A negative group passes this test on purpose, since it stands for the application row.
    if (group >= row.children.size())
        return;
    if (value == -1)
        value = 1;
    if (group < 0) {
        row.selected = value;
        for (Item &child : row.children)
            child.selected = value;
    } else {
        row.children[group].selected = value;
    }
    // Unchecking fcpBoris in the starting tree leaves 1 group on and 8 off, so Final Cut Pro stays
    // at -1; unchecking fcpPrefs as well brings it to 0.
    updateSelection(tree);
}

void calculateLocked(Item &item)
{
    if (!item.files)
        return;
    for (const QString &path : *item.files) {
        // The lock the suite's tools set: the write bits cleared and the lock attribute beside
        // them (links followed to the file they name).
        const QByteArray name = QFile::encodeName(path);
        struct stat info{};
        // 0222 covers the write bits of owner, group and others. Mode 0444 leaves 0 and goes on to
        // the attribute test; mode 0644 leaves 0200, so the file is passed over, as is one that
        // stat cannot reach.
        if (::stat(name.constData(), &info) != 0 || (info.st_mode & 0222) != 0)
            continue;
        // With size 0, getxattr copies nothing and returns the value's length, so an attribute
        // with an empty value still counts, while a missing one gives -1. One locked file settles
        // the item, hence the return.
        if (::getxattr(name.constData(), kLockAttribute, nullptr, 0) >= 0) {
            item.locked = true;
            return;
        }
    }
}

} // namespace SettlewisePrefs
