#pragma once

#include "applicationlistcontroller.h"
#include "consolepanel.h"
#include "mendwicktools.h"

#include <QPointer>

class Alerts;
class FanOutJob;
class PanelServices;

/// The maker's tools panel without widgets: the tools' list (installed, running, versions) of
/// the selected workstations, their launch and quit, and the three settings the tools share.
/// A refresh fetches the list, then the settings; refreshed() follows the settings.
///
/// Main thread; nothing here waits for a workstation. `services` and `alerts` are not owned and
/// outlive the controller.
class MendwickController final : public PanelFetching
{
    Q_OBJECT
public:
    enum class Setting { PasswordProtect, AutoUpdateCheck, BetaUpdateCheck };

    MendwickController(PanelServices &services, Alerts &alerts, QObject *parent = nullptr);

    ApplicationListController *applications() { return &m_applications; }
    ApplicationListModel *model() { return m_applications.model(); }
    const MendwickTools::Boxes &boxes() const { return m_boxes; }

    void populate() { m_applications.populate(); }
    void refresh() override { m_applications.refresh(); }
    void clear() override;
    bool isBusy() const override { return m_applications.isBusy() || !m_settings.isNull(); }
    void stopSpinner() override { m_applications.stopSpinner(); }

    /// A click on a setting's box: the box's new state goes to every selected workstation (the
    /// password setting with administrator rights); the settings are read back afterwards.
    void changeSetting(Setting setting);

Q_SIGNALS:
    /// The boxes changed (fetched, or clicked).
    void boxesChanged(const MendwickTools::Boxes &boxes);

private:
    void fetchSettings();
    void settingsEnded();

    PanelServices &m_services;   // not owned
    ApplicationListController m_applications;
    MendwickTools::Boxes m_boxes;
    QPointer<FanOutJob> m_settings;
};
