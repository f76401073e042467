#pragma once

#include "agentcall.h"
#include "settingscall.h"
#include "vspluginitem.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <variant>

/// The plug-in panel's logic without widgets: building its rows from the agents' plug-in lists,
/// choosing the copy a sync spreads, and the plans of what each change sends to which
/// workstation. Plain functions of their arguments: any thread.
namespace Extendry {

/// The rows of the selected workstations (host names in selection order) from their answers to
/// "extendryPluginList" (host name -> list of plug-in records). One row per plug-in name, in
/// the order first met; copies in selection order. A row lists every selected workstation that
/// holds none of its copies, also when another workstation holds two (MissingHosts::missingOf;
/// none at all when the fetch was `cancelled`). A workstation without an answer (or with one
/// that is no list) contributes nothing and shows as missing under every row that others do not
/// fill, with an entry marked unanswered, where a sync installs nothing.
QList<VSPluginItem> rowsFromAnswers(const QStringList &selectedHosts, const QVariantMap &answers, bool cancelled = false);

/// The copy a sync spreads: the highest version by version comparison (1.10 is newer than 1.9);
/// copies without a version by their modification date. A copy with a version and one with only
/// a date are ordered by their dates, and a copy with neither is passed over. Nothing for a row
/// without copies.
std::optional<QVariantMap> newestPlugin(const VSPluginItem &row);

/// Where an install from a sync puts the copy on a workstation that lacked it: the user's own
/// folder of the plug-in type, then the file name of `fullPath`; the file name alone for an
/// unknown type.
QString installPath(const QString &type, const QString &fullPath);

/// What a workstation is asked before a change: whether the copies, where they are or where
/// the change would put them, need administrator rights.
struct RightsProbe
{
    QVariantList records;
    QVariantMap settings;   // "destDisabled" and/or "destAccess", each only when given
    friend bool operator==(const RightsProbe &, const RightsProbe &) = default;
};

/// The install of the newest copy on a workstation that lacked the plug-in, from a sync:
/// "extendryInstallPlugin:withData:" with where the copy goes and the copy's data, never with
/// rights.
struct PluginInstall
{
    QString hostname;
    QVariantMap entry;   // the workstation's place in the row: where the copy goes
    friend bool operator==(const PluginInstall &, const PluginInstall &) = default;
};

/// One planned change on one workstation (or, without a host, on every selected one).
struct PluginChange
{
    /// The call: a change of the settings shape (update, enable, access), whose `withRights`
    /// the probe decides when there is one; or an install.
    std::variant<SettingsCall, PluginInstall> call;
    /// Asked first on the same workstation(s); none: the call goes without rights.
    std::optional<RightsProbe> probe;
    /// The second argument is the newest copy's data, fetched before the changes of its row.
    bool takesData = false;
    /// A call made with rights is followed by a pause of 2 s (the plug-in tool runs on).
    bool pauseAfterRights = false;

    /// The workstation; nothing: every selected one.
    std::optional<QString> hostname() const;
    /// The call as it goes out: with or without rights, with the fetched data where it takes it.
    AgentCall agentCall(bool withRights, const QVariant &data = {}) const;
    friend bool operator==(const PluginChange &, const PluginChange &) = default;
};

/// A sync of one row: first the newest copy's data (from its workstation) when the row needs
/// it, then the changes in order. A row whose newest copy cannot be had, or whose data does not
/// come, is left unchanged.
struct RowSync
{
    QVariant name;
    bool needsData = false;
    /// The copy whose data is spread (rows whose versions differ or that are missing somewhere);
    /// nothing when such a row has none.
    std::optional<QVariantMap> newest;
    QList<PluginChange> changes;
};

/// The sync of every row in disagreement: copies of another version replaced by the newest,
/// the newest installed on each known workstation that lacks the plug-in, then each copy's
/// enabled state and access type set to the majority's. Rows that agree are left alone.
/// `isKnownHost` tells whether the console still has a workstation.
QList<RowSync> syncPlan(const QList<VSPluginItem> &rows, const std::function<bool(const QString &)> &isKnownHost);

/// A change from the outline or the buttons: enable/disable or access type of one copy (a
/// plug-in record with its "hostname"), of every copy of a row, or of every plug-in of every
/// selected workstation (nothing).
struct PluginRequest
{
    enum Kind { Enable, Access };
    Kind kind = Enable;
    std::variant<std::monostate, VSPluginItem, QVariantMap> plugin;
    /// Enable: 1 disable, 0 enable. Access: 0 All Users, 1 Current User.
    int value = 0;
};

/// The changes of a request. A copy without a path gets nothing (an empty path would mean every
/// plug-in of its workstation).
QList<PluginChange> changePlan(const PluginRequest &request, const QList<VSPluginItem> &rows);

} // namespace Extendry

Q_DECLARE_METATYPE(Extendry::PluginRequest)
