#pragma once

#include "panelcontroller.h"
#include "panelroles.h"
#include "settlewisebackupmodel.h"
#include "settlewiseprefmodel.h"

#include <QPointer>

class FanOutJob;
class PanelServices;

/// The Settlewise panel's work without widgets: the preference tree (the console's own) and its
/// key list, the actions on the checked groups of every selected workstation (lock, unlock,
/// trash, back up), the quick actions (trash everything, back up everything), the backup list of
/// the selected workstations and the restore of one backup onto every selected workstation.
/// Backups are followed by a fresh list; the other actions change nothing the panel shows.
///
/// Main thread; nothing here waits for a workstation. `services` is not owned and outlives the
/// controller.
class SettlewiseController final : public RowsController<QVariantMap, SettlewiseBackupModel>
{
    Q_OBJECT
public:
    explicit SettlewiseController(PanelServices &services, QObject *parent = nullptr);

    SettlewisePrefModel *prefModel() { return &m_prefs; }
    void setImageLookup(ImageLookup lookup);

    /// The panel was chosen: the tree as the table gives it, files under `preferencesFolder`.
    void populatePrefs(const QString &preferencesFolder);
    /// The keys the actions send, joined with ",".
    QString keyList() const;

    // refresh() asks every selected workstation for its backups; the table is replaced when all
    // have ended (a workstation without an answer gives no rows). Without any workstation the
    // table stays.

    /// "settlewiseLockSelected:" and its kind with the key list, to every selected workstation.
    void lock();
    void unlock();
    void trash();
    /// Task "0" of the Settlewise tool on every selected workstation.
    void quickTrash();
    /// The Backup and Quick Backup buttons: whether the backup sheet opens. A backup of the
    /// checked groups with nothing checked is refused (its alert's texts); an opening is logged.
    std::optional<std::pair<QString, QString>> openingBackupSheet(bool quick) const;
    /// A backup of the checked groups (`quick`: of everything) under `name` and `type` on every
    /// selected workstation, then a fresh list. A name that is no plain name is refused: its
    /// alert's texts, and nothing is sent.
    std::optional<std::pair<QString, QString>> backup(const QString &name, int type, bool quick);
    /// Restores `entry` (a row of the table) onto every selected workstation: fetched once from
    /// its own workstation, then restored one workstation after another.
    void restore(const QVariantMap &entry);

Q_SIGNALS:
    /// A restore started (`total` workstations), moved on, or ended.
    void restoreStarted(int total);
    void restoreStatus(const QString &text);
    void restoreStepped();
    void restoreEnded();

private:
    Fetch fetchCall() override;
    void fetched(const FanOutJob &job) override;
    void sendKeys(const QString &logLine, const AgentSelector::Values<1> &operation);
    void refreshWhenDone(FanOutJob *job);

    SettlewisePrefModel m_prefs;
    QPointer<FanOutJob> m_archive;
};
