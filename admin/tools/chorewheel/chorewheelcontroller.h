#pragma once

#include "panelcontroller.h"
#include "chorewheeloutlinemodel.h"
#include "chorewheelrows.h"
#include "settingscall.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class FanOutJob;
class PanelServices;

/// The scheduled-task panel's work without widgets: fetching the selected workstations' task
/// lists into the outline, synchronising, removing, enabling and disabling tasks, and the New
/// Task sheet's application list and its sending. Every change is followed by a refresh, so
/// the outline shows what the workstations report.
///
/// Main thread; nothing here waits for a workstation: calls run as jobs whose ends arrive on
/// the main thread. `services` is not owned and outlives the controller.
class ChorewheelController final : public RowsController<VSScheduledTask, ChorewheelOutlineModel>
{
    Q_OBJECT
public:
    explicit ChorewheelController(PanelServices &services, QObject *parent = nullptr);

    // refresh() asks every selected workstation known by its host name for its tasks; the
    // outline is replaced when all have answered (or failed). A console Cancel shows the rows
    // gathered so far, without the marks of missing tasks.

    /// Brings every row in disagreement in line with its majority, then refreshes.
    void syncTasks();
    /// Removes the tasks of the rows from every workstation that has them, then refreshes.
    void removeTasks(const QList<VSScheduledTask> &rows);
    /// Enables or disables a task entry, a row, or (no task) every task of every selected
    /// workstation; refreshes a second later.
    void enableTask(const Chorewheel::EnableRequest &request);

    /// The New Task sheet's applications: asks the first selected workstation; the answer comes
    /// with applicationsFetched().
    void fetchApplications();
    /// Sends the task settings of the New Task sheet to every selected workstation (with
    /// credentials when "root" is 1), then refreshes.
    void addTask(const QVariantMap &settings);

    /// The question before removing `count` rows: "Are you sure you wish to delete this task?"
    /// or "... these tasks?".
    static QString removalQuestion(int count);

Q_SIGNALS:
    /// The application records with declared tasks of the first selected workstation (empty
    /// when it gave none or none is selected).
    void applicationsFetched(const QList<QVariantMap> &applications);

private:
    Fetch fetchCall() override;
    void fetched(const FanOutJob &job) override;
    /// Runs a plan one call after another, then `done`.
    void run(const QList<SettingsCall> &plan, std::function<void()> done);
    /// The workstations a planned call goes to: its host's, or every selected one.
    QList<ClientRow> targetsOf(const SettingsCall &call);
    void refreshLater(int milliseconds);

    QPointer<FanOutJob> m_applications;  // the New Task sheet's fetch under way, if any
};
