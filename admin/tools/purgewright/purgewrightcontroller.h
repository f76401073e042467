#pragma once

#include "agentrunwatch.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>

class FanOutJob;
class PanelServices;
class RowTableModel;

/// The Purgewright panel's work without widgets: the components with their presets, and the
/// removal on the selected workstations. The removal goes to one workstation after the other,
/// a second apart, each asking for administrator rights; the run then waits until every agent
/// has reported that its removal is done, has failed, could not be reached, or the deadline or
/// the administrator's Cancel ends the wait.
///
/// Main thread; nothing here waits for a workstation. `services` is not owned and outlives the
/// controller.
class PurgewrightController final : public QObject
{
    Q_OBJECT
public:
    explicit PurgewrightController(PanelServices &services, QObject *parent = nullptr);

    RowTableModel *model() const { return m_model; }

    /// The eleven components anew, all ticked.
    void populate();
    void changePreset(int presetIndex);
    /// The number of the ticked components, as it stands now.
    qint64 tickedSum() const;

    /// Removes the components of `sum` (taken when the administrator confirmed) from the
    /// workstations selected now. False when a removal is under way already.
    bool remove(qint64 sum);
    bool isBusy() const { return m_watch != nullptr; }
    /// Ends the removal: no further workstation is asked, the wait ends.
    void cancel();
    /// How long a removal may take from its start, beyond the second between workstations.
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }

Q_SIGNALS:
    void busyChanged(bool busy);
    /// The progress sheet opens with this maximum and text.
    void progressStarted(int maximum, const QString &status);
    void progressStep();
    /// The removal ended; the sheet closes.
    void removalFinished(const AgentRunOutcome &outcome);

private:
    void next();

    PanelServices &m_services;   // not owned
    RowTableModel *m_model;      // a child
    std::chrono::milliseconds m_deadline;
    QList<ClientRow> m_pending;  // the workstations not asked yet
    qint64 m_sum = 0;
    int m_started = 0;           // workstations asked so far
    QPointer<FanOutJob> m_job;
    QPointer<AgentRunWatch> m_watch;
};
