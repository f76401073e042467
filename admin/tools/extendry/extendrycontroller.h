#pragma once

#include "clientrow.h"
#include "extendryoutlinemodel.h"
#include "extendryrows.h"
#include "panelcontroller.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>

class FanOutJob;
class PanelServices;

/// The plug-in panel's work without widgets: fetching the selected workstations' plug-ins into
/// the outline, the sync, and enabling, disabling and access changes. Before each change the
/// workstation is asked whether it needs administrator rights, and the change goes with them
/// when it does. Every change ends with one refresh (a sync too, however many changes it made),
/// so the outline shows what the workstations report.
///
/// Main thread; nothing here waits for a workstation: calls run as jobs whose ends arrive on
/// the main thread. `services` is not owned and outlives the controller.
class ExtendryController final : public RowsController<VSPluginItem, ExtendryOutlineModel>
{
    Q_OBJECT
public:
    explicit ExtendryController(PanelServices &services, QObject *parent = nullptr);
    ~ExtendryController() override;

    // refresh() asks every selected workstation known by its host name for its plug-ins; the
    // outline is replaced when all have answered (or failed).

    /// A sync or a change is under way.
    bool isChanging() const { return m_run != nullptr; }
    /// A sync is under way (the administrator waits for it on the progress sheet).
    bool isSyncing() const { return m_syncing; }

    /// Brings every row whose copies differ in line, then refreshes once. The progress counts
    /// one step per row.
    void sync();
    /// The progress sheet's Cancel: the sync or change under way stops before its next call.
    void stopRun();
    /// Enables, disables or changes the access type of a copy, a row or every plug-in; then
    /// refreshes.
    void change(const Extendry::PluginRequest &request);

Q_SIGNALS:
    /// What a sync or a change is doing ("Syncing Glow..."); empty when it has ended.
    void statusChanged(const QString &status);
    /// A sync started over `rows` rows; one syncStepped() follows for each, then syncEnded()
    /// (also when it was stopped), before the refresh.
    void syncStarted(int rows);
    void syncStepped();
    void syncEnded();

private:
    class Run;
    /// Runs `steps` one after another, then refreshes. A step calls its continuation once.
    using Step = std::function<void(std::function<void()> next)>;

    Fetch fetchCall() override;
    void fetched(const FanOutJob &job) override;
    void runSteps(QList<Step> steps);
    /// The steps of one change: the rights probe, the call (with or without rights), the pause.
    Step changeStep(const Extendry::PluginChange &change, std::shared_ptr<QVariant> data);
    /// `call` on `targets`; `done` with the job when it ends (not when the run was dropped).
    void call(const AgentCall &call, const QList<ClientRow> &targets, std::function<void(const FanOutJob &)> done);
    QList<ClientRow> targetsOf(const std::optional<QString> &hostname);

    Run *m_run = nullptr;   // the sync or change under way, if any (child)
    bool m_syncing = false;
};
