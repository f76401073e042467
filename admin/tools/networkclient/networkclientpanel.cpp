/*
 * Shows four folded settings as check boxes and turns each click into a send of all four. Folded
 * states come in through showFolded(); a click passes through nextCheckState() first and then
 * reaches boxClicked(), which reads the boxes back as 1, 0 or -1. The boxes themselves are the
 * only store of the current states.
 */
#include "networkclientpanel.h"

#include "clientsettingscontroller.h"
#include "clientsettingtitles.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"

#include <QLabel>
#include <QVBoxLayout>

void MixedCheckBox::setSettingState(int state)
{
    // The third state is allowed only while the box is mixed. Any value other than -1 and 0 shows
    // as checked.
    setTristate(state == -1);
    setCheckState(state == -1 ? Qt::PartiallyChecked : state != 0 ? Qt::Checked : Qt::Unchecked);
}

int MixedCheckBox::settingState() const
{
    switch (checkState()) {
    case Qt::PartiallyChecked:
        return -1;
    case Qt::Checked:
        return 1;
    default:
        return 0;
    }
}

void MixedCheckBox::nextCheckState()
{
    // The second argument is the toggled value: 1 gives 0, while 0 and -1 both give 1.
    const int next = ClientSettings::stateAfterClick(settingState(), settingState() == 1 ? 0 : 1);
    setSettingState(next);
}

NetworkClientPanel::NetworkClientPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
{
    setObjectName(QStringLiteral("viewNetworkClient"));
    m_controller = new ClientSettingsController(context.services(), this);
    setFetching(m_controller);
    // The workstation's control pane shows the same settings under the same titles.
    const struct
    {
        ClientSettings::Setting setting;
        const char *name;
        QString title;
    } boxes[] = {
        {ClientSettings::AutoUpdateCheck, "clientAutoCheck", ClientSettingTitles::autoUpdateCheck()},
        {ClientSettings::ShowMenuBarIcon, "clientShowMenuBarIcon", ClientSettingTitles::showMenuBarIcon()},
        {ClientSettings::EnableMaintenanceRequests, "clientAllowMaintenance", ClientSettingTitles::enableMaintenanceRequests()},
        {ClientSettings::GlobalUpdateCheck, "clientPreventUpdateMessages", ClientSettingTitles::globalUpdateCheck()},
    };
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const auto &box : boxes) {
        auto *check = new MixedCheckBox(box.title, body);
        check->setObjectName(QString::fromLatin1(box.name));
        // The slot is the setting's own value, not its place in the display. The loops below
        // dereference every slot, so a setting without an entry in the table above would leave a
        // null pointer there.
        m_boxes[size_t(box.setting)] = check;
        layout->addWidget(check);
        // clicked() comes from a click and not from setCheckState(), so showing fetched states
        // does not send them back to the workstations.
        connect(check, &QCheckBox::clicked, this, &NetworkClientPanel::boxClicked);
    }
    layout->addStretch();
    PanelWidgets::frame(this, QStringLiteral("Network Client"),
                        QStringLiteral("Settings of the network client on the selected computers. A box that shows a mix differs "
                                       "between them; it is left as it is on each computer until you click it."),
                        body, {}, {}, QStringLiteral("networkClientSpinner"));
    connect(m_controller, &ClientSettingsController::boxesFolded, this, &NetworkClientPanel::showFolded);
}

NetworkClientPanel::~NetworkClientPanel() = default;

void NetworkClientPanel::showFolded(const ClientSettings::Folded &folded)
{
    for (size_t setting = 0; setting < m_boxes.size(); ++setting) {
        // An empty state leaves the box as it stands, which is different from -1, which makes it
        // mixed.
        if (folded.states[setting])
            m_boxes[setting]->setSettingState(*folded.states[setting]);
    }
    if (folded.maintenanceEnabled)
        box(ClientSettings::EnableMaintenanceRequests)->setEnabled(*folded.maintenanceEnabled);
}

void NetworkClientPanel::boxClicked()
{
    // Qt emits clicked() after nextCheckState(), so the clicked box already has its new state
    // here, and boxes still mixed contribute -1.
    ClientSettings::States states{};
    for (size_t setting = 0; setting < m_boxes.size(); ++setting)
        states[setting] = m_boxes[setting]->settingState();
    m_controller->send(states);
    // The maintenance box follows the menu-bar box at once, without waiting for another fetch.
    box(ClientSettings::EnableMaintenanceRequests)
        ->setEnabled(ClientSettings::maintenanceEnabledFor(states[ClientSettings::ShowMenuBarIcon]));
}

MDWK_REGISTER_CONSOLE_PANEL("Network Client", NetworkClientPanel);
