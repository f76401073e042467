/*
 * Builds the job list and its six buttons, and ties them to the controller. Rows travel from the
 * controller's model into the outline view. The job buttons send the selected rows back through
 * controlSelected(), whereas the sharing buttons go straight to changeSharing(), which works on
 * the selected computers and ignores the selection in the list. The panel keeps no job data of its
 * own.
 */
#include "qmasterpanel.h"

#include "agentselector.h"
#include "darkcapsulebutton.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "qmastercontroller.h"
#include "panelsorting.h"
#include "vsoutlineview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QProgressBar>
#include <QVBoxLayout>

QmasterPanel::QmasterPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
{
    setObjectName(QStringLiteral("viewQmaster"));
    // The controller comes first, because the model, the sorting and the buttons below all depend
    // on it.
    m_controller = new QmasterController(context.services(), this);
    setFetching(m_controller);
    QmasterJobModel *model = m_controller->model();
    // The model itself knows pictures only by name; this lookup turns a name into what the view
    // draws.
    model->setImageLookup(PanelWidgets::images(context.services()));

    m_outline = new VSOutlineView(this);
    m_outline->setObjectName(QStringLiteral("qmasterOutlineView"));
    m_outline->setModel(model);
    // The list is flat, so there is nothing to expand and no room is needed for the arrows.
    m_outline->setRootIsDecorated(false);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outline->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Lets the view measure one row instead of all, which holds only as long as every row has the
    // same height.
    m_outline->setUniformRowHeights(true);
    m_outline->setAlternatingRowColors(true);
    // The job name takes the spare width and the other columns fit their contents. A tree view's
    // header stretches its last section by default, so that is switched off below; otherwise the
    // cluster column would widen as well.
    m_outline->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < model->columnCount(); ++column)
        m_outline->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_outline->header()->setStretchLastSection(false);

    // The remembered order: fresh rows are put in it, and a header click re-sorts what is shown.
    QStringList columns;
    // Keys are collected in column order, so position n in this list is the key of header section
    // n.
    for (int column = 0; column < model->columnCount(); ++column)
        columns << QmasterJobModel::columnKey(column);
    // A row without the key, such as a job of an unnamed batch under "batchname", yields an
    // invalid value for the comparison.
    bindSortable<QVariantMap>(m_outline->header(), context.defaults(), SortableView::qmasterOutline, columns, *m_controller,
                              [](const QVariantMap &row, const QString &key) { return row.value(key); });

    auto *pause = PanelWidgets::button(QStringLiteral("Pause"), this, QStringLiteral("qmasterPauseButton"));
    auto *resume = PanelWidgets::button(QStringLiteral("Resume"), this, QStringLiteral("qmasterResumeButton"));
    auto *terminate = PanelWidgets::button(QStringLiteral("Terminate"), this, QStringLiteral("qmasterTerminateButton"));
    auto *reset = PanelWidgets::button(QStringLiteral("Reset Services"), this, QStringLiteral("qmasterResetServicesButton"));
    auto *stop = PanelWidgets::button(QStringLiteral("Stop Sharing"), this, QStringLiteral("qmasterStopSharingButton"));
    auto *start = PanelWidgets::button(QStringLiteral("Start Sharing"), this, QStringLiteral("qmasterStartSharingButton"));
    reset->setToolTip(QStringLiteral("Reset Qmaster on the selected computers, cancelling their jobs"));

    PanelWidgets::frame(this, QStringLiteral("Qmaster Jobs"),
                        QStringLiteral("The render jobs of the Qmaster clusters that the selected computers see, once for each "
                                       "computer. The job buttons act on the selected jobs; the sharing buttons on the selected computers."),
                        m_outline, {pause, resume, terminate}, {reset, stop, start}, QStringLiteral("qmasterSpinner"));

    connect(pause, &QPushButton::clicked, this, [this] { controlSelected(AgentSelector::qmasterJobPause); });
    connect(resume, &QPushButton::clicked, this, [this] { controlSelected(AgentSelector::qmasterJobResume); });
    connect(terminate, &QPushButton::clicked, this, [this] { controlSelected(AgentSelector::qmasterJobTerminate); });
    connect(reset, &QPushButton::clicked, this, [this] { m_controller->changeSharing(AgentSelector::qmasterResetServices); });
    connect(stop, &QPushButton::clicked, this, [this] { m_controller->changeSharing(AgentSelector::qmasterStopSharing); });
    connect(start, &QPushButton::clicked, this, [this] { m_controller->changeSharing(AgentSelector::qmasterStartSharing); });
}

QmasterPanel::~QmasterPanel() = default;

void QmasterPanel::controlSelected(const AgentSelector::Values<1> &operation)
{
    // The selection holds one index per cell, so a selected job appears once for each column;
    // rowsOf() reduces them to one entry per row. If no job can be sent, controlJobs() still
    // refreshes the list.
    m_controller->controlJobs(operation, m_controller->model()->rowsOf(m_outline->selectionModel()->selectedIndexes()));
}

MDWK_REGISTER_CONSOLE_PANEL("Qmaster", QmasterPanel);
