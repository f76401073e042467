#pragma once

#include "applicationlistcontroller.h"
#include "mendwicktools.h"

#include <QObject>
#include <QPointer>

class Alerts;
class FanOutJob;
class PanelServices;

/// The maker's tools panel without widgets: the tools' list (installed, running, versions) of
/// the selected workstations, their launch and quit, and the three settings the tools share.
/// A refresh fetches the list, then the settings.
///
/// Main thread; nothing here waits for a workstation. `services` and `alerts` are not owned and
/// outlive the controller.
class MendwickController final : public QObject
{
    Q_OBJECT
public:
    enum class Setting { PasswordProtect, AutoUpdateCheck, BetaUpdateCheck };

    MendwickController(PanelServices &services, Alerts &alerts, QObject *parent = nullptr);

    ApplicationListController *applications() { return &m_applications; }
    ApplicationListModel *model() { return m_applications.model(); }
    const MendwickTools::Boxes &boxes() const { return m_boxes; }

    void populate() { m_applications.populate(); }
    void refresh() { m_applications.refresh(); }
    void clear();
    bool isBusy() const { return m_applications.isBusy() || !m_settings.isNull(); }

    /// A click on a setting's box: the box's new state goes to every selected workstation (the
    /// password setting with administrator rights); the settings are read back afterwards.
    void changeSetting(Setting setting);

Q_SIGNALS:
    /// The boxes changed (fetched, or clicked).
    void boxesChanged(const MendwickTools::Boxes &boxes);
    /// A refresh ended (list and settings).
    void refreshed();
    void busyChanged(bool busy);

private:
    void fetchSettings();

    PanelServices &m_services;   // not owned
    ApplicationListController m_applications;
    MendwickTools::Boxes m_boxes;
    QPointer<FanOutJob> m_settings;
};
