#include "chorewheelpanel.h"

#include "admincore.h"
#include "alerts.h"
#include "chorewheelcontroller.h"
#include "darkcapsulebutton.h"
#include "newtasksheet.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "shotregistry.h"
#include "sortableheader.h"
#include "appcontroller.h"
#include "clientoutlinemodel.h"
#include "clientoutlineview.h"
#include "mainwindow.h"
#include "vsoutlineview.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListWidget>

#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QProgressBar>
#include <QVBoxLayout>

ChorewheelPanel::ChorewheelPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
    , m_services(context.core())
{
    setObjectName(QStringLiteral("viewChorewheel"));
    m_controller = new ChorewheelController(m_services, this);
    ChorewheelOutlineModel *model = m_controller->model();
    model->setImageLookup(&PanelWidgets::icon);

    m_outline = new VSOutlineView(this);
    m_outline->setObjectName(QStringLiteral("chorewheelOutlineView"));
    m_outline->setModel(model);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outline->setUniformRowHeights(true);
    m_outline->setAlternatingRowColors(true);
    m_outline->header()->setStretchLastSection(false);
    m_outline->header()->setSectionResizeMode(ChorewheelOutlineModel::DescriptionColumn, QHeaderView::Stretch);
    m_outline->header()->setSectionResizeMode(ChorewheelOutlineModel::ScheduleColumn, QHeaderView::Stretch);
    m_outline->header()->setSectionResizeMode(ChorewheelOutlineModel::EnabledColumn, QHeaderView::ResizeToContents);
    m_spinner = PanelWidgets::spinner(this, QStringLiteral("chorewheelSpinner"));

    // The remembered order: fresh rows are put in it, and a header click re-sorts what is shown.
    QStringList columns;
    for (int column = 0; column < ChorewheelOutlineModel::ColumnCount; ++column)
        columns << ChorewheelOutlineModel::columnKey(column);
    const auto sortRows = [](QList<VSScheduledTask> &rows, const SortOrder &order) {
        RowSorting::sort(rows, order, [](const VSScheduledTask &row, const QString &key) { return row.valueForKey(key); });
    };
    m_sorting = new SortableHeader(m_outline->header(), context.core().defaults(), SortableView::chorewheelOutline, columns,
                                   [model, sortRows](const SortOrder &order) {
                                       QList<VSScheduledTask> rows = model->rows();
                                       sortRows(rows, order);
                                       model->setRows(rows);
                                   });
    m_controller->setRowOrder([this, sortRows](QList<VSScheduledTask> &rows) { sortRows(rows, m_sorting->order()); });
    m_sorting->apply();

    auto *add = PanelWidgets::button(QStringLiteral("New Task..."), this, QStringLiteral("chorewheelAddTaskButton"));
    auto *remove = PanelWidgets::button(QStringLiteral("Remove"), this, QStringLiteral("chorewheelRemoveTaskButton"));
    auto *sync = PanelWidgets::button(QStringLiteral("Sync Tasks"), this, QStringLiteral("chorewheelSyncTasksButton"));
    auto *enableAll = PanelWidgets::button(QStringLiteral("Enable All"), this, QStringLiteral("chorewheelEnableAllButton"));
    auto *disableAll = PanelWidgets::button(QStringLiteral("Disable All"), this, QStringLiteral("chorewheelDisableAllButton"));
    add->setToolTip(QStringLiteral("Schedule a task on every selected computer"));
    sync->setToolTip(QStringLiteral("Give every selected computer the tasks most of them have"));

    auto *heading = new QHBoxLayout;
    heading->addWidget(PanelWidgets::title(QStringLiteral("Scheduled Tasks"), this));
    heading->addStretch();
    heading->addWidget(m_spinner);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(sync);
    buttons->addWidget(enableAll);
    buttons->addWidget(disableAll);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(PanelWidgets::explanation(
        QStringLiteral("The tasks that Chorewheel runs on the selected computers. A warning marks a task whose "
                       "schedule or state differs between computers; an error marks a task that some computers lack."),
        this));
    layout->addWidget(m_outline, 1);
    layout->addLayout(buttons);

    connect(m_controller, &ChorewheelController::spinnerChanged, m_spinner, &QWidget::setVisible);
    connect(m_controller, &ChorewheelController::refreshed, this, &ConsolePanel::refreshed);
    connect(model, &ChorewheelOutlineModel::enableRequested, this, [this](const Chorewheel::EnableRequest &request) {
        m_outline->collapseAll();
        m_controller->enableTask(request);
    });
    connect(add, &QPushButton::clicked, this, &ChorewheelPanel::openNewTaskSheet);
    connect(remove, &QPushButton::clicked, this, &ChorewheelPanel::removeSelected);
    connect(sync, &QPushButton::clicked, m_controller, &ChorewheelController::syncTasks);
    connect(enableAll, &QPushButton::clicked, this, [this] { m_controller->enableTask({std::monostate(), true}); });
    connect(disableAll, &QPushButton::clicked, this, [this] { m_controller->enableTask({std::monostate(), false}); });
}

ChorewheelPanel::~ChorewheelPanel() = default;

void ChorewheelPanel::refresh()
{
    m_controller->refresh();
}

void ChorewheelPanel::clearData()
{
    m_controller->clear();
}

bool ChorewheelPanel::isBusy() const
{
    return m_controller->isRefreshing();
}

void ChorewheelPanel::removeSelected()
{
    const QList<VSScheduledTask> rows = m_controller->model()->tasksOf(m_outline->selectionModel()->selectedIndexes());
    if (rows.isEmpty())
        return;
    Alerts::Alert alert;
    alert.message = ChorewheelController::removalQuestion(int(rows.size()));
    alert.informativeText = QStringLiteral("This cannot be undone.");
    alert.defaultButton = QStringLiteral("Remove");
    alert.alternateButton = QStringLiteral("Cancel");
    context().alerts().show(alert, this, [this, rows](int answer) {
        if (answer == Alerts::DefaultButton)
            m_controller->removeTasks(rows);
    });
}

void ChorewheelPanel::openNewTaskSheet()
{
    if (!m_sheet) {
        m_sheet = new NewTaskSheet(context(), context().window());
        connect(m_controller, &ChorewheelController::applicationsFetched, m_sheet, &NewTaskSheet::setApplications);
        connect(m_sheet, &NewTaskSheet::taskAccepted, m_controller, &ChorewheelController::addTask);
        connect(this, &QObject::destroyed, m_sheet, &QObject::deleteLater);
    }
    m_sheet->open(m_controller);
}

MDWK_REGISTER_CONSOLE_PANEL("Chorewheel", ChorewheelPanel);

namespace {
void waitUntil(const std::function<bool()> &condition)
{
    const QDeadlineTimer deadline(60000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The workstations that answer (connected, no error) selected in the client outline, and the
// outline unfolded where they disagree.
const bool foldedShot = ShotRegistry::add({
    QStringLiteral("chorewheel-answering-workstations"),
    [](AppController &controller) -> QList<QWidget *> {
        QTreeView *clients = controller.mainWindow()->serviceOutlineView();
        QItemSelection chosen;
        const std::function<void(const QModelIndex &)> search = [&](const QModelIndex &parent) {
            for (int row = 0; row < clients->model()->rowCount(parent); ++row) {
                const QModelIndex index = clients->model()->index(row, 0, parent);
                const ServicePtr client = controller.core().serviceWithId(index.data(ClientOutlineModel::ClientIdRole).toULongLong());
                if (client && client->isConnected() && client->errorCode() == 0)
                    chosen.select(index, index);
                search(index);
            }
        };
        search({});
        clients->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        controller.selectTool(QStringLiteral("Chorewheel"));
        auto *panel = qobject_cast<ChorewheelPanel *>(controller.panel(QStringLiteral("Chorewheel")));
        if (!panel)
            return {controller.window()};
        panel->refresh();
        waitUntil([panel] { return !panel->isBusy(); });
        panel->outline()->expandAll();
        return {controller.window()};
    },
    [](AppController &controller) { controller.mainWindow()->serviceOutlineView()->selectionModel()->clearSelection(); },
});

// The New Task sheet over the panel, with the first workstation's applications and a calendar
// schedule typed in.
const bool newTaskShot = ShotRegistry::add({
    QStringLiteral("chorewheel-new-task-sheet"),
    [](AppController &controller) -> QList<QWidget *> {
        controller.selectTool(QStringLiteral("Chorewheel"));
        auto *panel = qobject_cast<ChorewheelPanel *>(controller.panel(QStringLiteral("Chorewheel")));
        if (!panel)
            return {controller.window()};
        panel->openNewTaskSheet();
        NewTaskSheet *sheet = panel->newTaskSheet();
        waitUntil([sheet] { return sheet->applications()->count() > 0; });
        sheet->kinds()->setCurrentIndex(7);
        sheet->calendarField(CalendarFields::Hour)->setText(QStringLiteral("2"));
        Q_EMIT sheet->calendarField(CalendarFields::Hour)->textEdited(QStringLiteral("2"));
        QCoreApplication::processEvents();
        return {controller.window(), sheet};
    },
    [](AppController &controller) {
        if (auto *panel = qobject_cast<ChorewheelPanel *>(controller.panel(QStringLiteral("Chorewheel"))))
            panel->newTaskSheet()->reject();
    },
});
} // namespace
