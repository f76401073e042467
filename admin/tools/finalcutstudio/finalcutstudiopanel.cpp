#include "finalcutstudiopanel.h"

#include "agentselector.h"
#include "appcontroller.h"
#include "applicationlistcontroller.h"
#include "applicationlistview.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "shotregistry.h"
#include "studioapplications.h"
#include "vsoutlineview.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

FinalCutStudioPanel::FinalCutStudioPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
    , m_services(context.core())
{
    setObjectName(QStringLiteral("viewFinalCutStudio"));
    m_controller = new ApplicationListController(
        m_services, context.alerts(),
        {ApplicationList::Panel::Studio, StudioApplications::entries(), AgentSelector::finalCutStudioAppInfo,
         QStringLiteral("Populating Final Cut Studio app list..."),
         QStringLiteral("Populating Final Cut Studio app information...")},
        this);
    m_list = new ApplicationListView(*m_controller, QStringLiteral("finalCutStudio"), this);
    m_spinner = PanelWidgets::spinner(this, QStringLiteral("finalCutStudioSpinner"));

    auto *heading = new QHBoxLayout;
    heading->addWidget(PanelWidgets::title(QStringLiteral("Final Cut Studio Applications"), this));
    heading->addStretch();
    heading->addWidget(m_spinner);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(PanelWidgets::explanation(
        QStringLiteral("The Final Cut Studio applications on the selected computers: installed, running and their "
                       "versions. The buttons act on the selected applications on every selected computer."),
        this));
    layout->addWidget(m_list, 1);

    connect(m_controller, &ApplicationListController::busyChanged, m_spinner, &QWidget::setVisible);
    connect(m_controller, &ApplicationListController::listFetched, this, &ConsolePanel::refreshed);
}

FinalCutStudioPanel::~FinalCutStudioPanel() = default;

void FinalCutStudioPanel::populate()
{
    m_controller->populate();
}

void FinalCutStudioPanel::refresh()
{
    m_controller->refresh();
}

void FinalCutStudioPanel::clearData()
{
    m_controller->clear();
}

bool FinalCutStudioPanel::isBusy() const
{
    return m_controller->isBusy();
}

MDWK_REGISTER_CONSOLE_PANEL("Final Cut Studio", FinalCutStudioPanel);

namespace {
// The applications unfolded: each workstation's own version and state below its application.
const bool unfoldedShot = ShotRegistry::add({
    QStringLiteral("final-cut-studio-unfolded"),
    [](AppController &controller) -> QList<QWidget *> {
        controller.selectTool(QStringLiteral("Final Cut Studio"));
        auto *panel = qobject_cast<FinalCutStudioPanel *>(controller.panel(QStringLiteral("Final Cut Studio")));
        if (!panel)
            return {controller.window()};
        panel->refresh();
        const QDeadlineTimer deadline(60000);
        while (panel->isBusy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        panel->list()->outline()->expandAll();
        return {controller.window()};
    },
    {},
});
} // namespace
