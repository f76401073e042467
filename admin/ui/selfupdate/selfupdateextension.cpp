// The console's update of itself in the window: the start-up check, the alerts of a failed
// hand-over to the updater, and the quit once the updater runs. Help > Check for Updates...
// opens the software update window, which lists the console's own update first.
#include "admincore.h"
#include "alerts.h"
#include "appcontroller.h"
#include "consoleextensions.h"

#include <QApplication>

namespace {

[[maybe_unused]] const bool registeredCheck = ConsoleExtensions::setUpdateCheck([](AppController &controller) {
    controller.core().checkForUpdatesToSelfOnThread();
});

} // namespace

MDWK_REGISTER_CONSOLE_EXTENSION(selfUpdate, [](AppController &controller) {
    AdminCore &core = controller.core();
    QObject::connect(&core, &AdminCore::selfUpdateAlert, &controller,
                     [&controller](const QString &message, const QString &informative) {
                         controller.alerts().show({message, informative}, &controller, {});
                     });
    // The updater replaces this program: the console ends the way its Quit command does.
    QObject::connect(&core, &AdminCore::quitRequested, &controller, [] { QApplication::closeAllWindows(); });
});
