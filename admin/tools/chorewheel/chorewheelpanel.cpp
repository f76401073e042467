/*
 * Builds the outline and its buttons around one controller and turns clicks into controller calls;
 * it keeps no task data of its own. The controller is made first, because the fetching, the view's
 * model and the remembered sort order all hang on it. Changes go out through the controller, and
 * their effect comes back as new rows in the model, which the view then shows. Removal passes
 * through a question first, and the New Task sheet is made once and reused.
 */
#include "chorewheelpanel.h"

#include "alerts.h"
#include "chorewheelcontroller.h"
#include "darkcapsulebutton.h"
#include "newtasksheet.h"
#include "panelcontext.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "panelsorting.h"
#include "vsoutlineview.h"


#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QProgressBar>
#include <QVBoxLayout>

ChorewheelPanel::ChorewheelPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
{
    setObjectName(QStringLiteral("viewChorewheel"));
    m_controller = new ChorewheelController(context.services(), this);
    setFetching(m_controller);
    ChorewheelOutlineModel *model = m_controller->model();
    model->setImageLookup(PanelWidgets::images(context.services()));

    m_outline = new VSOutlineView(this);
    m_outline->setObjectName(QStringLiteral("chorewheelOutlineView"));
    m_outline->setModel(model);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Lets the tree view take one row's height for all rows instead of measuring each, so cells
    // must not differ in height.
    m_outline->setUniformRowHeights(true);
    m_outline->setAlternatingRowColors(true);
    // A tree view's header stretches its last column by default, which would override the
    // fit-to-contents mode set for the check boxes below.
    m_outline->header()->setStretchLastSection(false);
    m_outline->header()->setSectionResizeMode(ChorewheelOutlineModel::DescriptionColumn, QHeaderView::Stretch);
    m_outline->header()->setSectionResizeMode(ChorewheelOutlineModel::ScheduleColumn, QHeaderView::Stretch);
    m_outline->header()->setSectionResizeMode(ChorewheelOutlineModel::EnabledColumn, QHeaderView::ResizeToContents);

    // The remembered order: fresh rows are put in it, and a header click re-sorts what is shown.
    QStringList columns;
    // Built in column order, so position n holds the key of column n: "taskDescription",
    // "frequencyDescription", "enabled". A column added to the enum without a case in columnKey()
    // would put an empty key here.
    for (int column = 0; column < ChorewheelOutlineModel::ColumnCount; ++column)
        columns << ChorewheelOutlineModel::columnKey(column);
    bindSortable<VSScheduledTask>(m_outline->header(), context.defaults(), SortableView::chorewheelOutline, columns, *m_controller,
                                  [](const VSScheduledTask &row, const QString &key) { return row.valueForKey(key); });

    auto *add = PanelWidgets::button(QStringLiteral("New Task..."), this, QStringLiteral("chorewheelAddTaskButton"));
    auto *remove = PanelWidgets::button(QStringLiteral("Remove"), this, QStringLiteral("chorewheelRemoveTaskButton"));
    auto *sync = PanelWidgets::button(QStringLiteral("Sync Tasks"), this, QStringLiteral("chorewheelSyncTasksButton"));
    auto *enableAll = PanelWidgets::button(QStringLiteral("Enable All"), this, QStringLiteral("chorewheelEnableAllButton"));
    auto *disableAll = PanelWidgets::button(QStringLiteral("Disable All"), this, QStringLiteral("chorewheelDisableAllButton"));
    add->setToolTip(QStringLiteral("Schedule a task on every selected computer"));
    sync->setToolTip(QStringLiteral("Give every selected computer the tasks most of them have"));

    PanelWidgets::frame(this, QStringLiteral("Scheduled Tasks"),
                        QStringLiteral("The tasks that Chorewheel runs on the selected computers. A warning marks a task whose "
                                       "schedule or state differs between computers; an error marks a task that some computers lack."),
                        m_outline, {add, remove}, {sync, enableAll, disableAll}, QStringLiteral("chorewheelSpinner"));

    // Model and panel share the main thread, so this runs inside the model's setData(), after the
    // row has been changed. setData() does not touch the row again after emitting, so replacing
    // the rows from here would not upset it.
    connect(model, &ChorewheelOutlineModel::enableRequested, this, [this](const Chorewheel::EnableRequest &request) {
        m_outline->collapseAll();
        m_controller->enableTask(request);
    });
    connect(add, &QPushButton::clicked, this, &ChorewheelPanel::openNewTaskSheet);
    connect(remove, &QPushButton::clicked, this, &ChorewheelPanel::removeSelected);
    connect(sync, &QPushButton::clicked, m_controller, &ChorewheelController::syncTasks);
    // The empty alternative of the variant means every task on every selected workstation,
    // whatever is selected in the outline.
    connect(enableAll, &QPushButton::clicked, this, [this] { m_controller->enableTask({std::monostate(), true}); });
    connect(disableAll, &QPushButton::clicked, this, [this] { m_controller->enableTask({std::monostate(), false}); });
}

ChorewheelPanel::~ChorewheelPanel() = default;

void ChorewheelPanel::removeSelected()
{
    // The selection lists cells rather than rows; tasksOf() reduces it to distinct tasks, so the
    // count in the question is one of tasks.
    const QList<VSScheduledTask> rows = m_controller->model()->tasksOf(m_outline->selectionModel()->selectedIndexes());
    if (rows.isEmpty())
        return;
    Alerts::Alert alert;
    alert.message = ChorewheelController::removalQuestion(int(rows.size()));
    alert.informativeText = QStringLiteral("This cannot be undone.");
    alert.defaultButton = QStringLiteral("Remove");
    alert.alternateButton = QStringLiteral("Cancel");
    // The rows are captured by value: the answer applies to the tasks the question counted, even
    // if a refresh or a new selection has changed the outline by then.
    context().alerts().show(alert, this, [this, rows](int answer) {
        if (answer == Alerts::DefaultButton)
            m_controller->removeTasks(rows);
    });
}

void ChorewheelPanel::openNewTaskSheet()
{
    // The connections are made only together with the sheet. Made at each opening they would pile
    // up, and the third opening would send an accepted task three times.
    if (!m_sheet) {
        m_sheet = new NewTaskSheet(context(), context().window());
        connect(m_controller, &ChorewheelController::applicationsFetched, m_sheet, &NewTaskSheet::setApplications);
        connect(m_sheet, &NewTaskSheet::taskAccepted, m_controller, &ChorewheelController::addTask);
        // The sheet is given the context's window, not the panel, so its end is tied to the
        // panel's here. deleteLater() leaves the deletion to the event loop.
        connect(this, &QObject::destroyed, m_sheet, &QObject::deleteLater);
    }
    // Called last, so that applicationsFetched() already has its receiver when the sheet gets the
    // controller.
    m_sheet->open(m_controller);
}

MDWK_REGISTER_CONSOLE_PANEL("Chorewheel", ChorewheelPanel);
