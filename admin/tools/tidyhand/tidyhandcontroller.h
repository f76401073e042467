#pragma once

#include <QObject>
#include <QPointer>

class FanOutJob;
class PanelServices;
class RowTableModel;

/// The Tidyhand panel's work without widgets: the housekeeping task list with its presets, and
/// the run that sends the ticked tasks' identifiers to every selected workstation, where the
/// agent hands them to the Tidyhand tool. The panel shows no results.
///
/// Main thread; nothing here waits for a workstation. `services` is not owned and outlives the
/// controller.
class TidyhandController final : public QObject
{
    Q_OBJECT
public:
    explicit TidyhandController(PanelServices &services, QObject *parent = nullptr);

    RowTableModel *model() const { return m_model; }

    /// The list anew, with the preset at `presetIndex` applied (ticks of before are dropped).
    void populate(int presetIndex);
    /// Ticks the preset's tasks and clears the others.
    void changePreset(int presetIndex);
    /// Sends the ticked tasks, as they are now, to every selected workstation; with none ticked
    /// nothing is sent or logged. A run under way does not hold back another.
    void run();
    bool isBusy() const { return m_running > 0; }

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    PanelServices &m_services;   // not owned
    RowTableModel *m_model;      // a child
    int m_running = 0;
};
