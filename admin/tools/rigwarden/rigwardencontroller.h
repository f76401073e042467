#pragma once

#include "rigwardencaches.h"
#include "rowtablemodel.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class FanOutJob;
class PanelServices;

/// The Rigwarden panel's work without widgets: the fourteen caches with their ticks, and the
/// cleaning run on the selected workstations. The run sends the ticked caches to every selected
/// workstation with administrator rights and waits for each agent's report that its tool has
/// finished. A workstation that gets no call (not connected, refused, credentials skipped or
/// refused) leaves the run at once with its reason in the error log; the run gives up on the
/// others when the agents' own completion time and a margin have passed since the last call
/// went out, and names them in the error log.
///
/// Main thread; nothing here waits for a workstation. `services` is not owned and outlives the
/// controller.
class RigwardenController final : public QObject
{
    Q_OBJECT
public:
    explicit RigwardenController(PanelServices &services, QObject *parent = nullptr);

    RowTableModel *model() { return &m_caches; }
    /// The panel was chosen: every cache ticked.
    void populate();
    /// The ticked caches' keys joined with "," (empty: nothing to do).
    QString cacheList() const;

    /// Starts the run with the ticked caches (the administrator has confirmed); nothing when none
    /// is ticked or a run is going.
    void clean();
    /// Whether a run is going.
    bool isBusy() const { return m_wait != nullptr; }
    /// The administrator cancelled: the run stops waiting.
    void cancel();
    /// How long after the last call the run waits at most (tests shorten it).
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline.setInterval(deadline); }

Q_SIGNALS:
    void busyChanged(bool busy);
    /// A run started: the progress counts one step per cache per workstation.
    void runStarted(int progressMaximum);
    /// The run is over; `unfinished` are the workstations that did not clear their caches as
    /// far as the console knows: those that got no call and those whose report never came.
    void runEnded(const QStringList &unfinished);

private:
    void partEnded(const CallOutcome &outcome);
    void reported(const QString &hostName);
    void endIfOver();
    void end();

    PanelServices &m_services;   // not owned
    RowTableModel m_caches;
    std::unique_ptr<Rigwarden::Wait> m_wait;
    QStringList m_unfinished;
    QPointer<FanOutJob> m_job;
    QTimer m_deadline;
};
