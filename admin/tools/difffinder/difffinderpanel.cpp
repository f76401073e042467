/*
 * Builds the panel's two sides over models taken from the controller: an outline of categories on
 * the left, and on the right a stack holding a help text and the results table. Sorting happens by
 * drag and drop between the outline and its model, without passing through the panel. The button
 * calls the controller's calculate directly, and the controller's signals come back to turn the
 * stack or open an alert. The controller has to be made first, since both views are given its
 * models as they are set up.
 */
#include "difffinderpanel.h"

#include "alerts.h"
#include "darkcapsulebutton.h"
#include "difffindercontroller.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"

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
{
    setObjectName(QStringLiteral("viewDiffFinder"));
    m_controller = new DiffFinderController(context.services(), this);
    setFetching(m_controller);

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
    // The user cannot fold or unfold a category and no branch arrows are drawn, so the children
    // are visible only because expandAll runs on each model reset below.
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
    m_results->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_results->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_results->setWordWrap(false);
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
    // The first widget added to the stack is its current one, so the help text shows until a
    // calculation starts.
    m_resultsOrHelp->addWidget(help);
    m_resultsOrHelp->addWidget(m_results);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("diffFinderSplitView"));
    split->addWidget(m_categories);
    split->addWidget(m_resultsOrHelp);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    split->setSizes({220, 540});

    auto *calculate = PanelWidgets::button(QStringLiteral("Calculate"), this, QStringLiteral("diffFinderCalculateButton"));
    PanelWidgets::frame(this, QStringLiteral("Difference Finder"),
                        QStringLiteral("Compares the computers that work with those that fail, and lists what sets the failing "
                                       "ones apart."),
                        split, {}, {calculate}, QStringLiteral("diffFinderSpinner"));

    // A tree view forgets its open branches when its model resets. The view connected its own
    // reset handling in setModel, before this connection, so expandAll runs after the branches are
    // forgotten.
    connect(m_controller->categories(), &QAbstractItemModel::modelReset, m_categories, &QTreeView::expandAll);
    // Nothing here turns the stack back, so once a calculation has started the help text does not
    // return.
    connect(m_controller, &DiffFinderController::calculationStarted, this, [this] { m_resultsOrHelp->setCurrentWidget(m_results); });
    connect(m_controller, &DiffFinderController::calculationRefused, this, [this](const DiffFinder::Refusal &refusal) {
        Alerts::Alert alert;
        alert.message = refusal.message;
        alert.informativeText = refusal.informativeText;
        // The explicit this is needed: the constructor's parameter hides the inherited context(),
        // and the lambda does not capture that parameter.
        this->context().alerts().show(alert, this, [](int) {});
    });
    connect(calculate, &QPushButton::clicked, m_controller, &DiffFinderController::calculate);
}

DiffFinderPanel::~DiffFinderPanel() = default;

// The pictures code selects and fetches the panel by this same string, so the two must change
// together.
MDWK_REGISTER_CONSOLE_PANEL("Difference Finder", DiffFinderPanel);
