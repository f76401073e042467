#pragma once

#include "clientsettings.h"

#include <QObject>
#include <QPointer>

class FanOutJob;
class PanelServices;

/// The Network Client panel's work without widgets: fetching the four settings from the
/// selected workstations and folding them into the boxes, and sending the boxes back.
///
/// Main thread; nothing here waits for a workstation. `services` is not owned and outlives the
/// controller.
class ClientSettingsController final : public QObject
{
    Q_OBJECT
public:
    explicit ClientSettingsController(PanelServices &services, QObject *parent = nullptr);

    /// Asks every selected workstation for its settings; boxesFolded() follows.
    void refresh();
    bool isRefreshing() const { return !m_refresh.isNull(); }
    /// Sends the boxes' states to every selected workstation (a mixed box leaves its setting
    /// unchanged) and returns at once.
    void send(const ClientSettings::States &states);

Q_SIGNALS:
    /// What the answers make of the boxes; emitted once per refresh.
    void boxesFolded(const ClientSettings::Folded &folded);

private:
    PanelServices &m_services;   // not owned
    QPointer<FanOutJob> m_refresh;
};
