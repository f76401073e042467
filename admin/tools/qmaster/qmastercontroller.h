#pragma once

#include "agentselector.h"
#include "qmasterjobmodel.h"
#include "panelcontroller.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

class FanOutJob;
class PanelServices;

/// The Qmaster panel's work without widgets: the job list of the selected workstations, the
/// job actions (pause, resume, terminate) sent to each job's own workstation, and the sharing
/// actions sent to every selected workstation. Every action refreshes the list a second after
/// its requests have gone out.
///
/// Main thread; nothing here waits for a workstation. `services` is not owned and outlives the
/// controller.
class QmasterController final : public RowsController<QVariantMap, QmasterJobModel>
{
    Q_OBJECT
public:
    explicit QmasterController(PanelServices &services, QObject *parent = nullptr);

    // refresh() asks every selected workstation for its job tree; the list is replaced when all
    // have ended, also after a console Cancel (the jobs gathered so far).

    /// "qmasterJobPause:", "qmasterJobResume:" or "qmasterJobTerminate:" with the selected rows,
    /// each workstation receiving its own rows only.
    void controlJobs(const AgentSelector::Values<1> &operation, const QList<QVariantMap> &selectedRows);
    /// "qmasterResetServices", "qmasterStopSharing" or "qmasterStartSharing" to every selected
    /// workstation.
    void changeSharing(const AgentSelector::Values<0> &operation);

private:
    Fetch fetchCall() override;
    void fetched(const FanOutJob &job) override;
    void refreshLater();

};
