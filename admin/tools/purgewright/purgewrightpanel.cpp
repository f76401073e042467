/*
 * Connects the component table, the preset pop-up and the Remove button to the controller, and the
 * controller's signals to the progress sheet and the alerts. A removal goes from the button
 * through confirmRemoval() to the controller, whose signals then open the sheet, advance it and
 * close it. The panel keeps no ticks or run state of its own.
 */
#include "purgewrightpanel.h"

#include "alerts.h"
#include "darkcapsulebutton.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "progresssheet.h"
#include "purgewrightcontroller.h"
#include "ticklist.h"

#include <QComboBox>
#include <QLabel>
#include <QTableView>

PurgewrightPanel::PurgewrightPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
{
    setObjectName(QStringLiteral("viewPurgewright"));
    m_controller = new PurgewrightController(context.services(), this);
    // The table shows the controller's own model, so a preset appears in it at once and ticks made
    // by hand are counted by tickedSum().
    QTableView *table = TickList::table(m_controller->model(), this, QStringLiteral("purgewrightTableView"));
    m_preset = new QComboBox(this);
    m_preset->setObjectName(QStringLiteral("purgewrightPresetPopUp"));
    // The item's index is the preset.
    m_preset->addItems({QStringLiteral("Everything"), QStringLiteral("Everything but Final Cut Server"),
                        QStringLiteral("Server and Cluster Components"), QStringLiteral("Compressor and Qmaster"),
                        QStringLiteral("Editing Applications"), QStringLiteral("Nothing")});
    auto *remove = PanelWidgets::button(QStringLiteral("Remove"), this, QStringLiteral("purgewrightRemoveButton"));

    PanelWidgets::frame(this, QStringLiteral("Purgewright"),
                        QStringLiteral("Removes the ticked applications and their components from the selected computers. "
                                       "Each computer asks for an administrator's name and password."),
                        table, {new QLabel(QStringLiteral("Preset:"), this), m_preset}, {remove},
                        QStringLiteral("purgewrightSpinner"));

    // activated() also fires when the user picks the current item again, so a preset can be
    // applied anew after single ticks were changed.
    connect(m_preset, &QComboBox::activated, m_controller, &PurgewrightController::changePreset);
    connect(remove, &QPushButton::clicked, this, &PurgewrightPanel::confirmRemoval);
    // The button is off for the length of a run and comes back when the controller reports that it
    // is no longer busy.
    connect(m_controller, &PurgewrightController::busyChanged, remove, [remove](bool busy) { remove->setEnabled(!busy); });
    connect(m_controller, &PurgewrightController::progressStarted, this, [this](int maximum, const QString &status) {
        // Inside the constructor the plain name means the parameter, hence this->context() for the
        // member function in these lambdas.
        ProgressSheet &sheet = this->context().progressSheet();
        sheet.startProgress();
        sheet.progressBarSetMaxValue(maximum);
        sheet.updateProgressStatus(status);
    });
    connect(m_controller, &PurgewrightController::progressStep, this,
            [this] { this->context().progressSheet().incrementProgress(); });
    connect(m_controller, &PurgewrightController::removalFinished, this, [this](const AgentRunOutcome &outcome) {
        // The sheet closes first, whatever the outcome, so it is gone before an alert is shown.
        this->context().progressSheet().endProgress();
        // A cancelled run gets no alert even if some workstations were not finished; the
        // administrator ended it knowingly.
        if (outcome.cancelled || outcome.succeeded())
            return;
        this->context().alerts().show(
            {QStringLiteral("The components were not removed from every computer."),
             outcome.describe([this](const QString &host) { return this->context().friendlyServiceName(host); }),
             {}, {}, {}},
            this, {});
    });
}

PurgewrightPanel::~PurgewrightPanel() = default;

void PurgewrightPanel::populate()
{
    m_controller->populate();
}

void PurgewrightPanel::confirmRemoval()
{
    Alerts::Alert confirm;
    confirm.message = QStringLiteral("Are you sure you wish to remove these components?");
    confirm.informativeText = QStringLiteral("Vellastone accepts no liability for any loss of data or physical damage "
                                             "that results from using this software.");
    confirm.defaultButton = QStringLiteral("Remove");
    confirm.alternateButton = QStringLiteral("Cancel");
    // The answer arrives in the callback, so nothing is removed by this function itself. Any
    // answer other than the default button leaves the workstations untouched.
    context().alerts().show(confirm, this, [this](int answer) {
        if (answer != Alerts::DefaultButton)
            return;
        // The components as ticked at the confirmation: later clicks change nothing of this run.
        m_controller->remove(m_controller->tickedSum());
    });
}

// Makes the panel known to the console under this name; nothing else here creates one.
MDWK_REGISTER_CONSOLE_PANEL("Purgewright", PurgewrightPanel);
