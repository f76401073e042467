// The error log window and the connection troubleshooter in the console's window: their menu
// entries, the hooks that open them, and their pictures.
#include "admincore.h"
#include "appcontroller.h"
#include "clientrow.h"
#include "consoleextensions.h"
#include "errorlogwindow.h"
#include "mainwindow.h"
#include "shotregistry.h"
#include "troubleshooterwindow.h"
#include "uploadsheet.h"
#include "vserrorcallback.h"
#include "vsservice.h"

#include <QAction>
#include <QMenu>

namespace {

// Finds the window by the object name its constructor sets, so the two strings must stay equal.
// The result is null until installErrorLog() has run, and the pictures below use it without a
// test.
ErrorLogWindow *errorLogWindow(AppController &controller)
{
    return controller.mainWindow()->findChild<ErrorLogWindow *>(QStringLiteral("windowErrorLog"));
}

TroubleshooterWindow *troubleshooterWindow(AppController &controller)
{
    return controller.mainWindow()->findChild<TroubleshooterWindow *>(QStringLiteral("windowTroubleshooter"));
}

// The window is made once, as a child of the main window, and stays hidden until asked for. The
// main window owns it and deletes it with its other children.
void installErrorLog(AppController &controller)
{
    MainWindow *main = controller.mainWindow();
    auto *window = new ErrorLogWindow(controller.core(), main);
    // The controller's signal and the menu entry end in the same slot, so both ways bring up this
    // one window rather than a new one.
    QObject::connect(&controller, &AppController::errorLogRequested, window, &ErrorLogWindow::showErrorLog);

    QAction *show = main->windowMenu()->addAction(QStringLiteral("Error Log"));
    show->setObjectName(QStringLiteral("showErrorLog"));
    QObject::connect(show, &QAction::triggered, window, &ErrorLogWindow::showErrorLog);

    // Passes the signal straight on: a click on a row's update button reaches the controller this
    // way, and the window needs to know nothing about how updates are done.
    QObject::connect(window, &ErrorLogWindow::softwareUpdateRequested, &controller,
                     &AppController::softwareUpdateRequested);
}

void installTroubleshooter(AppController &controller)
{
    MainWindow *main = controller.mainWindow();
    AdminCore &core = controller.core();
    // The window gets a function instead of a list, so each call reads the services as they are at
    // that moment. The lambda refers to the AdminCore itself and not to the local name, so it
    // stays valid after this function returns, for as long as the core lives.
    auto *window = new TroubleshooterWindow(
        [&core] {
            QList<TroubleshooterRow> rows;
            for (const ServicePtr &service : core.allServices())
                rows << TroubleshooterRow::of(service->row());
            return rows;
        },
        main);

    QAction *show = main->windowMenu()->addAction(QStringLiteral("Connection Troubleshooter"));
    show->setObjectName(QStringLiteral("showConnectionTroubleshooter"));
    QObject::connect(show, &QAction::triggered, window, &TroubleshooterWindow::showConnectionTroubleshooter);

    // A status mark or the context menu: the client of the outline's first selected row; a
    // group there leaves the first row of the list selected.
    QObject::connect(&controller, &AppController::troubleshootConnection, window, [&controller, window] {
        const std::optional<ClientRow> first = controller.firstSelectedClient();
        // An id of 0 is passed when no client is selected, which is how the window is told that
        // there is none to look for.
        window->troubleshootConnection(first ? first->id : 0);
    });
    // The first failed connection of a run: the first client in trouble. Every later failure
    // and every client that goes renew the list while the window is open.
    QObject::connect(&core, &AdminCore::connectionTroubleshooterRequested, window,
                     &TroubleshooterWindow::showConnectionTroubleshooter);
    // The window is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards. The signal carries other notifications as well, hence the test of the
    // name.
    QObject::connect(&core, &AdminCore::notificationPosted, window, [window](const ConsoleNotification &notification) {
        if (notification.name == ConsoleNotificationName::serviceConnectFailed
            || notification.name == ConsoleNotificationName::serviceInvalidated)
            window->refreshIfShown();
    });
}

} // namespace

// Nothing here calls the install functions directly; they are handed over by name, and each
// receives the controller when it is run.
MDWK_REGISTER_CONSOLE_EXTENSION(errorLog, installErrorLog);
MDWK_REGISTER_CONSOLE_EXTENSION(troubleshooter, installTroubleshooter);

namespace {
// The constant exists for its initialiser, which registers the picture during static
// initialisation. No window exists then, so the lambdas look it up only when they are called. The
// first shows the window and returns what to picture, the second puts it away.
const bool errorLogShot = ShotRegistry::add({QStringLiteral("error-log"),
                                             [](AppController &controller) -> QList<QWidget *> {
                                                 ErrorLogWindow *window = errorLogWindow(controller);
                                                 window->showErrorLog();
                                                 return {window};
                                             },
                                             [](AppController &controller) { errorLogWindow(controller)->hide(); }});
// The sheet as it stands over the window while the log is being sent.
const bool uploadShot = ShotRegistry::add({QStringLiteral("error-log-upload-sheet"),
                                           [](AppController &controller) -> QList<QWidget *> {
                                               ErrorLogWindow *window = errorLogWindow(controller);
                                               window->showErrorLog();
                                               // Starts the sheet directly and not through
                                               // uploadErrorLog(), which would turn away an empty
                                               // log; the window's own upload is not started for
                                               // the picture.
                                               window->uploadSheet()->start();
                                               return {window};
                                           },
                                           [](AppController &controller) {
                                               ErrorLogWindow *window = errorLogWindow(controller);
                                               // No upload is running that could finish and so call
                                               // uploadEnded(), so the sheet has to be ended here,
                                               // before its window is hidden.
                                               window->uploadSheet()->end();
                                               window->hide();
                                           }});
const bool troubleshooterShot = ShotRegistry::add(
    {QStringLiteral("connection-troubleshooter"),
     [](AppController &controller) -> QList<QWidget *> {
         TroubleshooterWindow *window = troubleshooterWindow(controller);
         window->showConnectionTroubleshooter();
         return {window};
     },
     [](AppController &controller) { troubleshooterWindow(controller)->hide(); }});
} // namespace
