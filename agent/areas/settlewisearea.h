#pragma once

#include "agentinterfaces.h"

#include <QStringList>
#include <QVariant>

#include <memory>

/// Preference locks, trashing and backups through the Settlewise tool; backups travel between
/// workstations as zip archives. Backup paths from a console must lie in the backup folders.
/// Serving threads; each call blocks for its tool run.
class SettlewiseArea final
{
public:
    explicit SettlewiseArea(std::shared_ptr<ConsoleReports> consoles);

    /// The folders that hold the tool's backups (user, then local Application Support,
    /// "Vellastone/Settlewise/Backups").
    static QStringList settlewiseBackupFolders();
    /// Each runs the tool with its command line and waits for it (10 or 15 s); what goes wrong
    /// is logged only.
    void settlewiseLockSelected(const QVariant &keys);
    void settlewiseUnlockSelected(const QVariant &keys);
    void settlewiseTrashSelected(const QVariant &keys);
    void settlewiseBackupSelected(const QVariant &request);
    void settlewiseBackup(const QVariant &name, const QVariant &type);
    void settlewiseRestoreLocalBackup(const QVariant &path);
    /// The tool's "-list" output as a property list, or nothing. Blocks up to 20 s.
    QVariant settlewiseBackups();
    /// The backup at `path` (inside the backup folders) as zip archive bytes, or nothing.
    QVariant settlewiseBackupData(const QVariant &path);
    /// Unpacks an archive of settlewiseBackupData() in a private folder (hostile archives are
    /// refused whole) and restores it; the unpacked copy is removed afterwards.
    void settlewiseRestoreRemoteBackup(const QVariant &data);

private:
    const std::shared_ptr<ConsoleReports> m_consoles;
};
