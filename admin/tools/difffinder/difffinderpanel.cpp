#include "difffinderpanel.h"

#include "admincore.h"
#include "alerts.h"
#include "appcontroller.h"
#include "darkcapsulebutton.h"
#include "difffindercontroller.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "shotregistry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

DiffFinderPanel::DiffFinderPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
    , m_services(context.core())
{
    setObjectName(QStringLiteral("viewDiffFinder"));
    m_controller = new DiffFinderController(m_services, this);

    m_categories = new QTreeView(this);
    m_categories->setObjectName(QStringLiteral("diffFinderOutlineView"));
    m_categories->setModel(m_controller->categories());
    m_categories->setHeaderHidden(true);
    m_categories->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_categories->setDragEnabled(true);
    m_categories->setAcceptDrops(true);
    m_categories->setDropIndicatorShown(true);
    m_categories->setDragDropMode(QAbstractItemView::DragDrop);
    m_categories->setDefaultDropAction(Qt::MoveAction);
    m_categories->setItemsExpandable(false);
    m_categories->setRootIsDecorated(false);
    m_categories->setIconSize(QSize(16, 16));

    m_results = new QTableView(this);
    m_results->setObjectName(QStringLiteral("diffFinderTableView"));
    m_results->setModel(m_controller->results());
    m_results->verticalHeader()->hide();
    m_results->setAlternatingRowColors(true);
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_results->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_results->horizontalHeader()->resizeSection(1, 130);
    m_results->horizontalHeader()->resizeSection(2, 150);
    auto *help = new QLabel(this);
    help->setObjectName(QStringLiteral("diffFinderHelpTextView"));
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    help->setMargin(10);
    help->setText(QStringLiteral(
        "<p><b>Find what sets failing computers apart</b></p>"
        "<p>Drag the computers that work well into <b>Working</b> and those with the problem into <b>Not Working</b>, "
        "then click <b>Calculate</b>.</p>"
        "<p>Each computer reports its system and application versions, plug-ins, frameworks and kernel extensions. "
        "The list shows every one in which all the failing computers differ from every working one.</p>"));
    m_resultsOrHelp = new QStackedWidget(this);
    m_resultsOrHelp->addWidget(help);
    m_resultsOrHelp->addWidget(m_results);
    m_spinner = PanelWidgets::spinner(this, QStringLiteral("diffFinderSpinner"));

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("diffFinderSplitView"));
    split->addWidget(m_categories);
    split->addWidget(m_resultsOrHelp);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    split->setSizes({300, 420});

    auto *calculate = PanelWidgets::button(QStringLiteral("Calculate"), this, QStringLiteral("diffFinderCalculateButton"));
    auto *heading = new QHBoxLayout;
    heading->addWidget(PanelWidgets::title(QStringLiteral("Difference Finder"), this));
    heading->addStretch();
    heading->addWidget(m_spinner);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(calculate);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    connect(m_controller->categories(), &QAbstractItemModel::modelReset, m_categories, &QTreeView::expandAll);
    connect(m_controller, &DiffFinderController::spinnerChanged, m_spinner, &QWidget::setVisible);
    connect(m_controller, &DiffFinderController::calculationStarted, this, [this] { m_resultsOrHelp->setCurrentWidget(m_results); });
    connect(m_controller, &DiffFinderController::calculationRefused, this, [this](const DiffFinder::Refusal &refusal) {
        Alerts::Alert alert;
        alert.message = refusal.message;
        alert.informativeText = refusal.informativeText;
        this->context().alerts().show(alert, this, [](int) {});
    });
    connect(calculate, &QPushButton::clicked, m_controller, &DiffFinderController::calculate);
}

DiffFinderPanel::~DiffFinderPanel() = default;

void DiffFinderPanel::refresh()
{
    m_controller->populate();
    Q_EMIT refreshed();
}

void DiffFinderPanel::clearData()
{
    m_controller->clear();
}

bool DiffFinderPanel::isBusy() const
{
    return m_controller->isCalculating();
}

MDWK_REGISTER_CONSOLE_PANEL("Difference Finder", DiffFinderPanel);

namespace {
// The first demo workstation marked not working, the others working, and the differences found.
const bool calculatedShot = ShotRegistry::add({
    QStringLiteral("difffinder-calculated"),
    [](AppController &controller) -> QList<QWidget *> {
        controller.selectTool(QStringLiteral("Difference Finder"));
        auto *panel = qobject_cast<DiffFinderPanel *>(controller.panel(QStringLiteral("Difference Finder")));
        if (!panel)
            return {controller.window()};
        panel->refresh();
        DiffFinderController &work = panel->controller();
        QStringList hosts;
        for (const DiffFinder::Computer &computer : work.categories()->categories().value(DiffFinder::Unassigned).children) {
            const auto row = controller.core().serviceWithHostName(computer.hostname);
            if (row && row->isConnected() && row->errorCode() == 0)
                hosts << computer.hostname;
        }
        if (hosts.size() >= 2) {
            auto categories = DiffFinder::moveComputers(work.categories()->categories(), hosts.mid(0, 1), DiffFinder::NotWorking);
            categories = DiffFinder::moveComputers(categories, hosts.mid(1), DiffFinder::Working);
            work.categories()->setCategories(categories);
            work.calculate();
            const QDeadlineTimer deadline(60000);
            while (work.isCalculating() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return {controller.window()};
    },
    [](AppController &) {},
});
} // namespace
