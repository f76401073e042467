#pragma once

#include "agentinterfaces.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>

/// Plug-ins: the list of every plug-in folder and the disabled store, a plug-in as a zip archive
/// for another workstation, installing and updating one from such an archive, enabling,
/// disabling and access changes through the Extendry tool, and whether a change needs
/// administrator rights. Paths from a console are acted on only inside the plug-in folders.
/// Serving threads.
class ExtendryArea final
{
public:
    ExtendryArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AdministratorRights> rights);

    /// The plug-in records of every plug-in folder and of the disabled store.
    QVariantList extendryPluginList();
    /// The plug-in of the record's "fullPath" (inside the plug-in folders or the store) as zip
    /// archive bytes that unpack to the plug-in under its own name; nothing on failure.
    QVariant extendryPluginData(const QVariant &record);
    /// Unpacks the archive in a private folder, checks that it holds the plug-in named by the
    /// request's "filename" and nothing else, and moves it into the user's folder of the
    /// request's "type" (a copy already there goes to the Trash first).
    void extendryInstallPlugin(const QVariant &request, const QVariant &data);
    /// Replaces the plug-in of "obj1" by the archive of "obj2": the new copy is unpacked and
    /// checked first, then the old goes to the Trash and the new takes its place; with an
    /// authorization dictionary either step may use administrator rights. Any failure leaves
    /// the old copy in place.
    void extendryUpdatePlugin(const QVariant &authInfo, const QVariant &settings);
    /// Run the plug-in tool with "-enable"/"-disable" or "-setaccess" and the plug-in's path
    /// ("obj1", inside the plug-in folders or the store): with administrator rights when
    /// `authInfo` is a dictionary (not waited for), else waited for up to 20 s.
    void extendryEnablePlugin(const QVariant &authInfo, const QVariant &settings);
    void extendryChangeAccess(const QVariant &authInfo, const QVariant &settings);
    /// Whether moving the plug-ins of `records` to the state of `request` ("destDisabled",
    /// "destAccess") needs administrator rights: their own paths, or the folders they would
    /// move to (the nearest existing one), cannot be changed by the agent's user.
    bool extendryNeedsAdminAccess(const QVariant &records, const QVariant &request);
    /// needsAdminAccess() of the texts of a list from the wire.
    bool needsAdminAccessOfPaths(const QVariant &paths);
    /// Whether the agent's user cannot delete or write one of the existing `paths` or its
    /// folder. Missing paths count as fine.
    static bool needsAdminAccess(const QStringList &paths);
    /// 1 when the path lies in the user's Library folder, else 0.
    static int accessModeForPluginPath(const QString &path);
    /// The folders between a plug-in's type folder and the plug-in ("A/B"); for a disabled
    /// plug-in, of its enabled place. Empty when it lies directly in its type folder.
    static QString subdirForPluginPath(const QString &path);
    /// `path` without `components`: all occurrences of a single component, else the run from
    /// the first occurrence of the first component to the first of the last one.
    static QStringList stripComponents(const QStringList &components, const QStringList &path);

private:
    void runToolOnPlugin(const QVariant &authInfo, ToolArgumentList arguments, const QString &path);
    const std::shared_ptr<ConsoleReports> m_consoles;
    const std::shared_ptr<AdministratorRights> m_rights;
};
