/*
 * Builds the cache table, the button and the spinner, and wires them and the window's progress
 * sheet to a controller that does the cleaning. A click goes through confirmAndClean() and its
 * alert to the controller's clean(); the controller's signals then drive the spinner, the button
 * and the sheet. Cancelling the sheet goes back to the controller, whose runEnded closes the sheet
 * as it does after a normal run.
 */
#include "rigwardenpanel.h"

#include "alerts.h"
#include "darkcapsulebutton.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "progresssheet.h"
#include "rigwardencontroller.h"
#include "vstableview.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

RigwardenPanel::RigwardenPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
{
    setObjectName(QStringLiteral("viewRigwarden"));
    // Made before the table, which shows the controller's own model. As a child of the panel it is
    // deleted with it.
    m_controller = new RigwardenController(context.services(), this);

    m_table = new VSTableView(this);
    m_table->setObjectName(QStringLiteral("rigwardenCacheTableView"));
    m_table->setModel(m_controller->model());
    // The ticks choose the caches, so selecting rows would have no meaning here.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    // Section 0 is the tick and section 1 the title, in the column order the controller gives its
    // model; the title takes the spare width.
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

    auto *clean = PanelWidgets::button(QStringLiteral("Clear Caches"), this, QStringLiteral("rigwardenTrashCachesButton"));
    clean->setToolTip(QStringLiteral("Clear the ticked caches on the selected computers"));

    QProgressBar *spinner = PanelWidgets::frame(
        this, QStringLiteral("Rigwarden"),
        QStringLiteral("Clears the ticked system caches on the selected computers, with administrator rights. "
                       "Close the applications on those computers first."),
        m_table, {}, {clean}, QStringLiteral("rigwardenSpinner"));
    connect(m_controller, &RigwardenController::busyChanged, spinner, &QWidget::setVisible);
    // The button is off while a run is going; a click that still got through would be turned away
    // by the busy checks in confirmAndClean() and clean().
    connect(m_controller, &RigwardenController::busyChanged, clean, [clean](bool busy) { clean->setEnabled(!busy); });

    ProgressSheet &progress = context.progressSheet();
    connect(clean, &QPushButton::clicked, this, &RigwardenPanel::confirmAndClean);
    connect(m_controller, &RigwardenController::runStarted, this, [&progress](int maximum) {
        progress.startProgress();
        progress.progressBarSetMaxValue(maximum);
        progress.updateProgressStatus(QStringLiteral("Rebuilding caches..."));
    });
    connect(m_controller, &RigwardenController::runEnded, &progress, &ProgressSheet::endProgress);
    // The controller's cancel() returns at once when no run is going, so a cancel outside a run
    // has no effect.
    connect(&progress, &ProgressSheet::cancelled, m_controller, &RigwardenController::cancel);
}

RigwardenPanel::~RigwardenPanel() = default;

void RigwardenPanel::populate()
{
    // The rows are built anew, so ticks the administrator took off earlier come back.
    m_controller->populate();
}

void RigwardenPanel::confirmAndClean()
{
    // Checked before the alert, so that nobody is asked to confirm a run that could not start.
    if (m_controller->cacheList().isEmpty() || m_controller->isBusy())
        return;
    Alerts::Alert alert;
    alert.message = QStringLiteral("Close all applications on the remote system before continuing");
    alert.informativeText = QStringLiteral("Please make sure all applications are closed on the remote system before trashing caches.");
    alert.defaultButton = QStringLiteral("Continue");
    alert.alternateButton = QStringLiteral("Cancel");
    // The answer comes in a callback, and clean() reads the ticks and the busy state again then.
    // What is sent is what is ticked at that moment.
    context().alerts().show(alert, this, [this](int answer) {
        if (answer == Alerts::DefaultButton)
            m_controller->clean();
    });
}

MDWK_REGISTER_CONSOLE_PANEL("Rigwarden", RigwardenPanel);
