#pragma once

#include "paneljobs.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <utility>

/// The Settlewise panel's backups: the rows of the backup table, the check of a typed backup
/// name, the backup requests and the plan of a restore. Plain functions.
namespace SettlewiseBackups {

/// The kinds of backup the sheet offers, in the order of their numbers (0, 1, 2).
QStringList typeNames();
/// The image beside a backup's name by its "type": 0 "User-18", 1 "FCPProj-18", 2
/// "Workflow-18"; empty for any other value.
QString typeImage(const QVariant &type);

/// The table's rows from host name -> that workstation's backup list (a dictionary whose values
/// are the entries its tool printed): every entry that is a dictionary, with "hostname" added.
/// An answer that is not a dictionary gives no rows.
QList<QVariantMap> rows(const QVariantMap &listsByHost);

/// Nothing when `name` may name a backup; else the alert's message and informative text. The
/// tool makes the backup under this name, so only a plain name goes.
std::optional<std::pair<QString, QString>> nameRefusal(const QString &name);

/// The dictionary of a backup of the checked groups.
QVariantMap backupRequest(const QString &name, int type, const QString &keyList);

/// The restore of `entry` (a row of the table) onto `targets`, one after another in their
/// order: its own workstation restores it from its path, every other one from `archive`, the
/// bytes its own workstation packed.
QList<CallSequence::Step> restoreSteps(const QVariantMap &entry, const QByteArray &archive,
                                       const QList<ClientRow> &targets);

} // namespace SettlewiseBackups
