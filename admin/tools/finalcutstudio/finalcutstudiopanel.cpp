/*
 * Lists the studio applications by joining a shared controller and view under one panel frame. The
 * constructor gives the controller this panel's application entries, request selector and progress
 * texts, then builds the view on that controller. A later populate call goes straight to the
 * controller.
 */
#include "finalcutstudiopanel.h"

#include "agentselector.h"
#include "applicationlistcontroller.h"
#include "applicationlistview.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "studioapplications.h"

FinalCutStudioPanel::FinalCutStudioPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
{
    setObjectName(QStringLiteral("viewFinalCutStudio"));
    // The controller has to exist before the view, which takes it by reference; with the panel as
    // parent it is deleted along with it.
    m_controller = new ApplicationListController(
        context.services(), context.alerts(),
        {ApplicationList::Panel::Studio, StudioApplications::entries(), AgentSelector::finalCutStudioAppInfo,
         QStringLiteral("Populating Final Cut Studio app list..."),
         QStringLiteral("Populating Final Cut Studio app information...")},
        this);
    setFetching(m_controller);
    m_list = new ApplicationListView(*m_controller, QStringLiteral("finalCutStudio"), this);
    PanelWidgets::frame(this, QStringLiteral("Final Cut Studio Applications"),
                        QStringLiteral("The Final Cut Studio applications on the selected computers: installed, running and "
                                       "their versions. The buttons act on the selected applications on every selected computer."),
                        m_list, {}, m_list->buttons(), QStringLiteral("finalCutStudioSpinner"));
}

FinalCutStudioPanel::~FinalCutStudioPanel() = default;

void FinalCutStudioPanel::populate()
{
    m_controller->populate();
}

// The pictures program selects the panel by this exact string, so a change here must be made there
// too.
MDWK_REGISTER_CONSOLE_PANEL("Final Cut Studio", FinalCutStudioPanel);
