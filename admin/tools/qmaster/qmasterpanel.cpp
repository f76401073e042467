#include "qmasterpanel.h"

#include "admincore.h"
#include "agentselector.h"
#include "darkcapsulebutton.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "qmastercontroller.h"
#include "sortableheader.h"
#include "vsoutlineview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QProgressBar>
#include <QVBoxLayout>

QmasterPanel::QmasterPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
    , m_services(context.core())
{
    setObjectName(QStringLiteral("viewQmaster"));
    m_controller = new QmasterController(m_services, this);
    QmasterJobModel *model = m_controller->model();
    model->setImageLookup(&PanelWidgets::icon);

    m_outline = new VSOutlineView(this);
    m_outline->setObjectName(QStringLiteral("qmasterOutlineView"));
    m_outline->setModel(model);
    m_outline->setRootIsDecorated(false);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outline->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_outline->setUniformRowHeights(true);
    m_outline->setAlternatingRowColors(true);
    m_outline->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < model->columnCount(); ++column)
        m_outline->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_outline->header()->setStretchLastSection(false);
    m_spinner = PanelWidgets::spinner(this, QStringLiteral("qmasterSpinner"));

    // The remembered order: fresh rows are put in it, and a header click re-sorts what is shown.
    QStringList columns;
    for (int column = 0; column < model->columnCount(); ++column)
        columns << QmasterJobModel::columnKey(column);
    m_sorting = new SortableHeader(m_outline->header(), context.core().defaults(), SortableView::qmasterOutline, columns,
                                   [model](const SortOrder &order) {
                                       QList<QVariantMap> rows = model->rows();
                                       RowSorting::sort(rows, order, [](const QVariantMap &row, const QString &key) { return row.value(key); });
                                       model->setRows(rows);
                                   });
    m_controller->setRowOrder([this](QList<QVariantMap> &rows) {
        RowSorting::sort(rows, m_sorting->order(), [](const QVariantMap &row, const QString &key) { return row.value(key); });
    });
    m_sorting->apply();

    auto *pause = PanelWidgets::button(QStringLiteral("Pause"), this, QStringLiteral("qmasterPauseButton"));
    auto *resume = PanelWidgets::button(QStringLiteral("Resume"), this, QStringLiteral("qmasterResumeButton"));
    auto *terminate = PanelWidgets::button(QStringLiteral("Terminate"), this, QStringLiteral("qmasterTerminateButton"));
    auto *reset = PanelWidgets::button(QStringLiteral("Reset Services"), this, QStringLiteral("qmasterResetServicesButton"));
    auto *stop = PanelWidgets::button(QStringLiteral("Stop Sharing"), this, QStringLiteral("qmasterStopSharingButton"));
    auto *start = PanelWidgets::button(QStringLiteral("Start Sharing"), this, QStringLiteral("qmasterStartSharingButton"));
    reset->setToolTip(QStringLiteral("Reset Qmaster on the selected computers, cancelling their jobs"));

    auto *heading = new QHBoxLayout;
    heading->addWidget(PanelWidgets::title(QStringLiteral("Qmaster Jobs"), this));
    heading->addStretch();
    heading->addWidget(m_spinner);
    auto *jobs = new QHBoxLayout;
    jobs->addWidget(pause);
    jobs->addWidget(resume);
    jobs->addWidget(terminate);
    jobs->addStretch();
    jobs->addWidget(reset);
    jobs->addWidget(stop);
    jobs->addWidget(start);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(PanelWidgets::explanation(
        QStringLiteral("The render jobs of the Qmaster clusters that the selected computers see, once for each "
                       "computer. The job buttons act on the selected jobs; the sharing buttons on the selected computers."),
        this));
    layout->addWidget(m_outline, 1);
    layout->addLayout(jobs);

    connect(m_controller, &QmasterController::spinnerChanged, m_spinner, &QWidget::setVisible);
    connect(m_controller, &QmasterController::refreshed, this, &ConsolePanel::refreshed);
    connect(pause, &QPushButton::clicked, this, [this] { controlSelected(AgentSelector::qmasterJobPause); });
    connect(resume, &QPushButton::clicked, this, [this] { controlSelected(AgentSelector::qmasterJobResume); });
    connect(terminate, &QPushButton::clicked, this, [this] { controlSelected(AgentSelector::qmasterJobTerminate); });
    connect(reset, &QPushButton::clicked, this, [this] { m_controller->changeSharing(AgentSelector::qmasterResetServices); });
    connect(stop, &QPushButton::clicked, this, [this] { m_controller->changeSharing(AgentSelector::qmasterStopSharing); });
    connect(start, &QPushButton::clicked, this, [this] { m_controller->changeSharing(AgentSelector::qmasterStartSharing); });
}

QmasterPanel::~QmasterPanel() = default;

void QmasterPanel::refresh()
{
    m_controller->refresh();
}

void QmasterPanel::clearData()
{
    m_controller->clear();
}

bool QmasterPanel::isBusy() const
{
    return m_controller->isRefreshing();
}

void QmasterPanel::controlSelected(const QByteArray &selector)
{
    m_controller->controlJobs(selector, m_controller->model()->rowsOf(m_outline->selectionModel()->selectedIndexes()));
}

MDWK_REGISTER_CONSOLE_PANEL("Qmaster", QmasterPanel);
