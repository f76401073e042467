/*
 * Maps plug-in types and domains to folders, and translates between a plug-in's enabled path and
 * its place in the disabled store. folder() is the one source of the plug-in locations: folders()
 * walks the types through it, confinedFolders() adds each mirror in the store, and isConfined()
 * tests against that list. Paths are built anew on each call.
 */
#include "pluginfolders.h"

#include "confinedpath.h"
#include "vslocalpaths.h"

namespace {
const QString kFxPlug = QStringLiteral("FxPlug");
const QString kFxScript = QStringLiteral("FxScript");
const QString kAudioUnit = QStringLiteral("Audio Unit");
} // namespace

QStringList PluginFolders::types()
{
    return {kFxPlug, kFxScript, kAudioUnit};
}

QString PluginFolders::folder(const QString &type, int access)
{
    const bool user = access != AllUsers;
    if (type == kFxPlug)
        return VSLocalPaths::libraryDirectory(user) + QStringLiteral("/Plug-Ins/FxPlug");
    if (type == kFxScript) {
        return user ? VSLocalPaths::prefsDirectory(true) + QStringLiteral("/Final Cut Pro User Data/Plugins")
                    : VSLocalPaths::appSupportDirectory(false) + QStringLiteral("/Final Cut Pro System Support/Plugins");
    }
    if (type == kAudioUnit)
        return VSLocalPaths::libraryDirectory(user) + QStringLiteral("/Audio/Plug-Ins/Components");
    return {};
}

QList<PluginFolders::Folder> PluginFolders::folders()
{
    QList<Folder> all;
    for (const QString &type : types()) {
        all.append({type, AllUsers, folder(type, AllUsers)});
        all.append({type, CurrentUser, folder(type, CurrentUser)});
    }
    return all;
}

QString PluginFolders::disabledStorePath()
{
    return VSLocalPaths::appSupportDirectory(false) + QStringLiteral("/Vellastone/Mendwick/Extendry Disabled Plugins");
}

QString PluginFolders::inDisabledStore(const QString &enabledPath)
{
    // Joining needs no separator because an absolute path brings its own slash; a relative one
    // would run into the store's name.
    return disabledStorePath() + enabledPath;
}

QString PluginFolders::enabledLocation(const QString &path)
{
    const QString store = disabledStorePath();
    // The store itself, with or without a trailing slash, comes back unchanged. Cutting at the
    // store's length keeps the next slash, so the result is absolute again.
    if (path.size() > store.size() + 1 && ConfinedPath::hasFolderPrefix(path, store))
        return path.mid(store.size());
    return path;
}

QStringList PluginFolders::confinedFolders()
{
    QStringList allowed;
    for (const Folder &entry : folders())
        allowed << entry.path << inDisabledStore(entry.path);
    return allowed;
}

bool PluginFolders::isConfined(const QString &path)
{
    return ConfinedPath::isInside(path, confinedFolders());
}
