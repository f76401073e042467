#pragma once

#include "clientsettings.h"
#include "consolepanel.h"

#include <QCheckBox>

#include <array>

class ClientSettingsController;

/// A check box that shows the mixed state of a folded setting; a click on a mixed box turns it
/// on, any other click toggles it (never into the mixed state).
class MixedCheckBox final : public QCheckBox
{
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
    /// 1 on, 0 off, -1 mixed.
    void setSettingState(int state);
    int settingState() const;

protected:
    void nextCheckState() override;
};

/// The Network Client panel: four check boxes for the agents' own settings on the selected
/// workstations, folded over them; each click sends all four (a mixed one leaves its setting
/// unchanged on each workstation). Thin: ClientSettings decides. Main thread.
class NetworkClientPanel final : public ConsolePanel
{
    Q_OBJECT
public:
    NetworkClientPanel(PanelContext &context, QWidget *parent);
    ~NetworkClientPanel() override;

    MixedCheckBox *box(ClientSettings::Setting setting) const { return m_boxes[size_t(setting)]; }

private:
    void showFolded(const ClientSettings::Folded &folded);
    void boxClicked();

    ClientSettingsController *m_controller = nullptr;   // child
    std::array<MixedCheckBox *, ClientSettings::SettingCount> m_boxes{};
};
