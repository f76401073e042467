#pragma once

#include "panelcontroller.h"
#include "wayfoldoutlinemodel.h"

#include <QPointer>

#include <functional>

class FanOutJob;
class PanelServices;
struct AgentCall;
struct ClientRow;

/// The Wayfold panel's work without widgets: the path settings of the selected workstations
/// folded into the outline, a typed path sent to one workstation or to every selected one, a
/// setting reset on one workstation, every setting reset everywhere, and the settings of one
/// workstation copied to the selected ones. Each change is followed by a fresh tree, so the
/// outline ends up showing what the workstations report.
///
/// Main thread; nothing here waits for a workstation. `services` is not owned and outlives the
/// controller.
class WayfoldController final : public RowsController<Wayfold::Group, WayfoldOutlineModel>
{
    Q_OBJECT
public:
    explicit WayfoldController(PanelServices &services, QObject *parent = nullptr);

    /// The console's "lockedPaths" (setting key -> locked path), read at every refresh.
    void setLockedPaths(std::function<QVariantMap()> lockedPaths) { m_lockedPaths = std::move(lockedPaths); }

    // refresh() builds a fresh tree from the base list and every selected workstation's paths.
    // Without any workstation the tree stays.

    /// A path typed into the outline (the model's editRequested()).
    void pathTyped(const WayfoldOutlineModel::Place &place, const QString &typed);
    /// The reset control of a workstation's row.
    void resetOne(const WayfoldOutlineModel::Place &place);
    /// Task "0" of the Wayfold tool on every selected workstation; the shown values take their
    /// reset at once.
    void resetAll();
    /// Copies every setting of `source` to every selected workstation.
    void syncFrom(const ClientRow &source);

Q_SIGNALS:
    /// A typed path was refused: the alert's texts.
    void refused(const QString &message, const QString &informative);
    /// A change did not reach a workstation: the alert's texts.
    void failed(const QString &message, const QString &informative);

private:
    Fetch fetchCall() override;
    void fetched(const FanOutJob &job) override;
    void dropData() override;
    /// Starts `call` on one workstation; a failure is reported; a refresh follows.
    void changeOne(const AgentCall &call, const ClientRow &target, const QString &failure);
    void refreshWhenDone(FanOutJob *job);
    /// One workstation's row shows `path` until the fresh tree arrives.
    void showOnRow(const WayfoldOutlineModel::Place &place, const QString &path);

    std::function<QVariantMap()> m_lockedPaths;
    QPointer<FanOutJob> m_source;
};
