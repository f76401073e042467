// The console's logs in its window: gathering (File menu), the log viewer (Window menu) and the
// console's own log files (Help menu), with their pictures.
#include "admincore.h"
#include "appcontroller.h"
#include "consoleextensions.h"
#include "loggatheringcontroller.h"
#include "logviewercontroller.h"
#include "logviewerwindow.h"
#include "mainwindow.h"
#include "panelservices.h"
#include "progresssheet.h"
#include "shotregistry.h"
#include "vsservice.h"
#include "workspace.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>

namespace {

// Looks the viewer up by class and object name below the main window, so no pointer has to be kept
// between installLogs() and the pictures. findChild() gives null when no such child carries the
// name.
LogViewerWindow *logWindow(AppController &controller)
{
    return controller.mainWindow()->findChild<LogViewerWindow *>(QStringLiteral("windowLog"));
}

void installLogs(AppController &controller)
{
    MainWindow *main = controller.mainWindow();
    AdminCore &core = controller.core();

    ProgressSheet *sheet = &controller.progressSheet();
    // The gatherer gets three callbacks in place of the sheet: show a status, end, and ask whether
    // the run was cancelled. The sheet's pointer is captured by value because the local variable
    // is gone by the time they run; `core` refers to the controller's own object, which must
    // outlive them.
    LogGatheringController::Progress progress{
        [sheet](const QString &status) {
            sheet->startProgress();
            sheet->progressBarSetIndeterminate();
            sheet->updateProgressStatus(status);
        },
        [sheet] { sheet->endProgress(); },
        [&core] { return core.processingCancelled(); }};
    auto *gatherer = new LogGatheringController(controller.services(), controller.alerts(), progress,
                                                LogGatheringController::consolePlaces(), main);
    gatherer->setObjectName(QStringLiteral("logGathering"));

    QAction *local = main->fileMenu()->addAction(QStringLiteral("Gather Logs"));
    local->setObjectName(QStringLiteral("gatherLogs"));
    QObject::connect(local, &QAction::triggered, gatherer, &LogGatheringController::gatherLogs);
    QAction *network = main->fileMenu()->addAction(QStringLiteral("Gather Network Logs"));
    network->setObjectName(QStringLiteral("gatherNetworkLogs"));
    QObject::connect(network, &QAction::triggered, gatherer, &LogGatheringController::gatherNetworkLogs);

    // Captures nothing and is copied into both menu handlers, so it may go out of scope here. The
    // handlers differ just in the flag they pass to viewLog(): false for the log, true for the
    // task log.
    const auto open = [](const QString &path) { return Workspace::openFile(path); };
    QAction *view = main->helpMenu()->addAction(QStringLiteral("View Log"));
    view->setObjectName(QStringLiteral("viewLog"));
    // The gatherer is also the context object of the connection: when it is destroyed the
    // connection goes too, so the captured pointer is not used afterwards.
    QObject::connect(view, &QAction::triggered, gatherer, [gatherer, open] { gatherer->viewLog(false, open); });
    QAction *task = main->helpMenu()->addAction(QStringLiteral("View Task Log"));
    task->setObjectName(QStringLiteral("viewTaskLog"));
    QObject::connect(task, &QAction::triggered, gatherer, [gatherer, open] { gatherer->viewLog(true, open); });

    // The viewer gets functions, not lists, for the workstations and the selection. Their answers
    // are built at the time of the call and so reflect workstations that came or went since the
    // menus were set up.
    auto *window = new LogViewerWindow(
        core.agentCalls(), controller.serviceMenuModel(),
        [&core] {
            QList<ClientRow> rows;
            for (const ServicePtr &service : core.allServices())
                rows << service->row();
            return rows;
        },
        [&controller] {
            // With several workstations selected the first row counts: ids 7, 4 and 9 in that
            // order give 7. With none selected the answer is 0, so 0 has to stay unused as a
            // workstation's id.
            const QList<ClientRow> selected = controller.selectedClientRows();
            return selected.isEmpty() ? quint64(0) : selected.first().id;
        },
        main);
    QAction *show = main->windowMenu()->addAction(QStringLiteral("Logs"));
    show->setObjectName(QStringLiteral("showLogs"));
    QObject::connect(show, &QAction::triggered, window, &LogViewerWindow::showLogs);
}

} // namespace

MDWK_REGISTER_CONSOLE_EXTENSION(logs, installLogs);

namespace {

// Keeps the event loop running while it waits, so work that finishes through events on this thread
// can complete. The condition is tested first: if it holds already, no event is processed. After
// 60 seconds it returns without telling the caller, who goes on with whatever is there.
void waitUntil(const std::function<bool()> &condition)
{
    const QDeadlineTimer deadline(60000);
    // The 50 milliseconds limit one round of events, so the condition and the deadline are looked
    // at again soon even when events keep coming.
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The viewer with the first workstation's list and its crash report open.
const bool viewerShot = ShotRegistry::add({QStringLiteral("log-viewer"),
                                           [](AppController &controller) -> QList<QWidget *> {
                                               LogViewerWindow *window = logWindow(controller);
                                               window->showLogs();
                                               LogViewerController &viewer = window->controller();
                                               // The rows are searched below, so the list has to be
                                               // loaded first.
                                               waitUntil([&viewer] { return !viewer.isBusy(); });
                                               const auto &rows = viewer.model()->rows();
                                               for (int row = 0; row < rows.size(); ++row) {
                                                   // Takes the first row whose "crashReport" is 1; a
                                                   // row without that key reads as 0 and is passed
                                                   // over. If no row matches, nothing is selected here
                                                   // and the picture shows the list as it is.
                                                   if (rows.at(row).value(QStringLiteral("crashReport")).toInt() == 1) {
                                                       window->table()->selectRow(row);
                                                       break;
                                                   }
                                               }
                                               // Selecting a row can make the viewer busy again;
                                               // this second wait lets the report arrive before the
                                               // window is handed over.
                                               waitUntil([&viewer] { return !viewer.isBusy(); });
                                               return {window};
                                           },
                                           [](AppController &controller) { logWindow(controller)->hide(); }});

// The progress sheet while the workstations' logs are being gathered.
const bool gatheringShot = ShotRegistry::add({QStringLiteral("log-gathering-progress"),
                                              [](AppController &controller) -> QList<QWidget *> {
                                                  ProgressSheet &sheet = controller.progressSheet();
                                                  // No gathering runs for this picture: the sheet is
                                                  // set by the same three calls as in the gatherer's
                                                  // status callback, and the clean-up function below
                                                  // ends it again.
                                                  sheet.startProgress();
                                                  sheet.progressBarSetIndeterminate();
                                                  sheet.updateProgressStatus(QStringLiteral("Gathering logs..."));
                                                  // Lets the pending show and paint events through, so
                                                  // the sheet is drawn before the widgets are
                                                  // returned.
                                                  QCoreApplication::processEvents();
                                                  return {controller.window(), &sheet};
                                              },
                                              [](AppController &controller) { controller.progressSheet().endProgress(); }});

} // namespace
