#pragma once

#include "agentcall.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <utility>

/// One row of the software update window: one update, folded over the workstations that offer
/// it, each of them a child entry (the workstation's own entry with "hostname"). The console's
/// own update has no child. A plain value.
struct VSSoftwareUpdateItem
{
    static inline const QString kSelfType = QStringLiteral("admin");
    static inline const QString kSparkleType = QStringLiteral("sparkle");
    static inline const QString kClientAgentID = QStringLiteral("com.vellastone.mdwknetclient");

    QString title;
    QString type;
    QString bundleID;       // "groupid" when the entry has one, else "bundleid"
    QString downloadSize;
    QString changeList;     // HTML
    QString appPath;
    QUrl downloadURL;       // empty when the entry gives none
    QList<QVariantMap> children;
    int selected = 1;
    bool manualOnly = false;

    /// A new row from one entry; `hostName` empty for the console's own record (no child).
    static VSSoftwareUpdateItem softwareUpdateItemWithDictionary(const QVariantMap &entry, const QString &hostName);
    /// Adds one workstation's entry. The first workstation's entry (or the console's own record)
    /// gives the row its fields; later ones only add a child.
    void addChild(QVariantMap entry, const QString &hostName);

    bool isSelf() const { return type == kSelfType; }
    /// An update of the client agent: by its key, or by the bundle identifier of a workstation's
    /// entry (an entry folded under a group identifier of its own is still the agent's).
    bool isClientAgent() const;
    QStringList hostNames() const;

    friend bool operator==(const VSSoftwareUpdateItem &, const VSSoftwareUpdateItem &) = default;
};

/// The update list, its change lists and the plans of its installation. Plain functions.
namespace SoftwareUpdateList {

/// The rows of a listing: the console's own record first (when there is one), then the
/// workstations' entries host by host in the order given (each answer a dictionary whose
/// "updates" lists entries). Entries with the same "groupid" fold into one row; one without
/// "groupid" is a row of its own. While the console or the client agent has an update, only
/// those rows are listed: every other update waits for a later listing.
QList<VSSoftwareUpdateItem> build(const std::optional<QVariantMap> &selfRecord,
                                  const QList<std::pair<QString, QVariant>> &answersByHost);

/// The HTML shown for a row (a notice first for an update that must be installed by hand).
QString changeListForUpdate(const VSSoftwareUpdateItem &item);

/// Whether the Install button is enabled: at least one row is ticked.
bool installEnabled(const QList<VSSoftwareUpdateItem> &items);

/// The installation type changed: every manual-only row is ticked for the manual type and
/// cleared for the automatic one; the others keep their ticks.
void applyInstallType(QList<VSSoftwareUpdateItem> &items, bool manual);

/// Whether a row's check box can be clicked: a manual-only row only with the manual type.
bool checkable(const VSSoftwareUpdateItem &item, bool manual);

/// The console's display of a host name: without a trailing ".local." or ".virtual.".
QString displayHostName(const QString &hostName);

/// The installation of one row on one workstation.
struct InstallCall
{
    QString hostName;
    AgentCall call;
};

/// The calls that install `item` on its workstations, with administrator rights, each waiting
/// for the agent's report that it has finished: the row's type and, for an update of the type
/// "sparkle", its application's path, else its identifier. A value goes out only when the
/// listing gave it for this update (one of its workstations' entries) and cannot be taken for
/// an option (it starts with "-" or holds a NUL); `refused` then names the workstations left out.
QList<InstallCall> installCalls(const VSSoftwareUpdateItem &item, QStringList *refused = nullptr);

/// What an automatic installation does with the ticked rows, in list order.
struct AutomaticPlan
{
    QList<VSSoftwareUpdateItem> items;   // the ticked rows agents install (not the console's own)
    int progressMaximum = 0;             // 10 per workstation of every ticked row
    bool clientAgentUpdate = false;      // a ticked row updates the client agent
    std::optional<QString> selfUpdateURL;   // the console's own row is ticked (and is installed
                                            // after the agents, or passed over with them)
    /// Only the console's own update: the updater takes over at once, with no progress sheet.
    bool selfOnly() const { return items.isEmpty() && selfUpdateURL.has_value(); }
    bool isEmpty() const { return items.isEmpty() && !selfUpdateURL.has_value(); }
};
AutomaticPlan automaticPlan(const QList<VSSoftwareUpdateItem> &items);

/// What a manual installation opens: the console's own download page here, and each row's
/// download address on each of its workstations.
struct ManualPlan
{
    QList<QUrl> openHere;
    QList<InstallCall> calls;   // "softwareUpdateManualInstall:" with the address
};
ManualPlan manualPlan(const QList<VSSoftwareUpdateItem> &items);

} // namespace SoftwareUpdateList
