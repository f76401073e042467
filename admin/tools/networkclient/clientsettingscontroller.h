#pragma once

#include "clientsettings.h"
#include "panelcontroller.h"

#include <QObject>
#include <QPointer>

class FanOutJob;
class PanelServices;

/// The Network Client panel's work without widgets: fetching the four settings from the
/// selected workstations and folding them into the boxes, and sending the boxes back.
///
/// Until the first answers arrive (and again after clear()) every box is mixed, so that a
/// click changes only the clicked setting on the workstations shown, never sends what another
/// selection had.
///
/// Main thread; nothing here waits for a workstation. `services` is not owned and outlives the
/// controller.
class ClientSettingsController final : public PanelController
{
    Q_OBJECT
public:
    explicit ClientSettingsController(PanelServices &services, QObject *parent = nullptr);

    // refresh() asks every selected workstation for its settings; boxesFolded() follows.
    /// Sends the boxes' states to every selected workstation (a mixed box leaves its setting
    /// unchanged) and returns at once.
    void send(const ClientSettings::States &states);

Q_SIGNALS:
    /// What the answers make of the boxes; emitted once per refresh, and with every box mixed
    /// when the data is dropped.
    void boxesFolded(const ClientSettings::Folded &folded);

private:
    Fetch fetchCall() override;
    void fetched(const FanOutJob &job) override;
    bool hasData() const override { return m_hasData; }
    void dropData() override;

    bool m_hasData = false;
};
