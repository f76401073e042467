/*
 * Builds the Tidyhand view and wires it to its controller. The table is made on the controller's
 * own model, so the ticks shown are those a run reads, and the pop-up's index goes to the
 * controller as the preset number. Populating rebuilds the list but leaves the chosen preset as it
 * is.
 */
#include "tidyhandpanel.h"

#include "darkcapsulebutton.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "ticklist.h"
#include "tidyhandcontroller.h"

#include <QComboBox>
#include <QLabel>
#include <QTableView>

TidyhandPanel::TidyhandPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
{
    setObjectName(QStringLiteral("viewTidyhand"));
    // Made before the table, which needs its model.
    m_controller = new TidyhandController(context.services(), this);
    QTableView *table = TickList::table(m_controller->model(), this, QStringLiteral("tidyhandTableView"));
    m_preset = new QComboBox(this);
    m_preset->setObjectName(QStringLiteral("tidyhandPresetPopUp"));
    // The item's index is the preset group it ticks.
    m_preset->addItems({QStringLiteral("Everyday Clean-Up"), QStringLiteral("Everything")});
    auto *run = PanelWidgets::button(QStringLiteral("Run Tidyhand"), this, QStringLiteral("tidyhandCleanButton"));

    PanelWidgets::frame(this, QStringLiteral("Tidyhand"),
                        QStringLiteral("Clears caches, recent-item lists, logs and layouts of the editing applications on "
                                       "the selected computers. Tick the tasks to run, or choose a preset."),
                        table, {new QLabel(QStringLiteral("Preset:"), this), m_preset}, {run},
                        QStringLiteral("tidyhandSpinner"));

    // activated is sent when the user picks an item, even the current one again, which puts the
    // preset's ticks back after changes by hand.
    connect(m_preset, &QComboBox::activated, m_controller, &TidyhandController::changePreset);
    connect(run, &QPushButton::clicked, m_controller, &TidyhandController::run);
}

TidyhandPanel::~TidyhandPanel() = default;

void TidyhandPanel::populate()
{
    // Adding items to an empty combo box makes the first one current, so the first list comes with
    // preset 0.
    m_controller->populate(m_preset->currentIndex());
}

MDWK_REGISTER_CONSOLE_PANEL("Tidyhand", TidyhandPanel);
