#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/// Where effect plug-ins live: one folder per plug-in type and domain, and the store of disabled
/// plug-ins, which mirrors the whole absolute path a plug-in has when enabled.
///
/// | type         | All Users (access 0)                                  | Current User (access 1)                         |
/// |--------------|-------------------------------------------------------|-------------------------------------------------|
/// | "FxPlug"     | /Library/Plug-Ins/FxPlug                              | ~/Library/Plug-Ins/FxPlug                       |
/// | "FxScript"   | /Library/Application Support/Final Cut Pro System Support/Plugins | ~/Library/Preferences/Final Cut Pro User Data/Plugins |
/// | "Audio Unit" | /Library/Audio/Plug-Ins/Components                    | ~/Library/Audio/Plug-Ins/Components             |
///
/// All folders follow VSLocalPaths (so tests root them). Thread-safe; no state.
class PluginFolders
{
public:
    enum AccessType { AllUsers = 0, CurrentUser = 1 };

    struct Folder
    {
        QString type;
        AccessType access;
        QString path;
    };

    /// The three type texts, exact and case-sensitive.
    static QStringList types();
    /// The folder of `type` in the domain of `access` (0 all users, anything else the current
    /// user); empty for an unknown type.
    static QString folder(const QString &type, int access);
    /// The six folders in scan order: FxPlug all users, FxPlug current user, FxScript all
    /// users, FxScript current user, Audio Unit all users, Audio Unit current user.
    static QList<Folder> folders();

    /// The store of disabled plug-ins (local Application Support).
    static QString disabledStorePath();
    /// The store's copy of `enabledPath`: the store followed by the whole absolute path.
    static QString inDisabledStore(const QString &enabledPath);
    /// Where a plug-in belongs when enabled: `path` without the store in front when it lies in
    /// the store, else `path` itself.
    static QString enabledLocation(const QString &path);

    /// Whether the item at `path` may be acted on for a console: it lies inside one of the six
    /// folders or inside their copies in the store, links resolved (see ConfinedPath).
    static bool isConfined(const QString &path);
    /// The folders isConfined() allows: every plug-in folder and its place in the disabled store.
    static QStringList confinedFolders();
};
