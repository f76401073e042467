#include "tidyhandpanel.h"

#include "darkcapsulebutton.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "ticklist.h"
#include "tidyhandcontroller.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

TidyhandPanel::TidyhandPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
    , m_services(context.core())
{
    setObjectName(QStringLiteral("viewTidyhand"));
    m_controller = new TidyhandController(m_services, this);
    QTableView *table = TickList::table(m_controller->model(), this, QStringLiteral("tidyhandTableView"));
    m_preset = new QComboBox(this);
    m_preset->setObjectName(QStringLiteral("tidyhandPresetPopUp"));
    // The item's index is the preset group it ticks.
    m_preset->addItems({QStringLiteral("Everyday Clean-Up"), QStringLiteral("Everything")});
    auto *run = PanelWidgets::button(QStringLiteral("Run Tidyhand"), this, QStringLiteral("tidyhandCleanButton"));

    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Preset:"), this));
    controls->addWidget(m_preset);
    controls->addStretch();
    controls->addWidget(run);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PanelWidgets::title(QStringLiteral("Tidyhand"), this));
    layout->addWidget(PanelWidgets::explanation(
        QStringLiteral("Clears caches, recent-item lists, logs and layouts of the editing applications on the "
                       "selected computers. Tick the tasks to run, or choose a preset."),
        this));
    layout->addWidget(table, 1);
    layout->addLayout(controls);

    connect(m_preset, &QComboBox::activated, m_controller, &TidyhandController::changePreset);
    connect(run, &QPushButton::clicked, m_controller, &TidyhandController::run);
}

TidyhandPanel::~TidyhandPanel() = default;

void TidyhandPanel::populate()
{
    m_controller->populate(m_preset->currentIndex());
}

MDWK_REGISTER_CONSOLE_PANEL("Tidyhand", TidyhandPanel);
