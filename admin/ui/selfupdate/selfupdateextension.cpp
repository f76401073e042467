// The console's update of itself in the window: the start-up check, Help > Check for Updates...,
// the alerts of a failed hand-over to the updater, and the quit once the updater runs.
#include "admincore.h"
#include "alerts.h"
#include "appcontroller.h"
#include "consoleextensions.h"

#include <QApplication>

namespace {

const QString kConsoleName = QStringLiteral("Mendwick Network Admin");

/// What the administrator hears after asking: the offer with Install, or that none was found.
void answerCheck(AppController &controller, const std::optional<QVariantMap> &record)
{
    if (!record) {
        controller.alerts().show({QStringLiteral("No newer version of %1 was found.").arg(kConsoleName), QString()},
                                 &controller, {});
        return;
    }
    const QString version = record->value(QStringLiteral("newVersionString")).toString();
    const QString url = record->value(QStringLiteral("url")).toString();
    Alerts::Alert offer;
    offer.message = QStringLiteral("A new version of %1 is available.").arg(kConsoleName);
    offer.informativeText = version.isEmpty()
                                ? QStringLiteral("Build %1 can be installed now.").arg(record->value(QStringLiteral("newVersion")).toLongLong())
                                : QStringLiteral("Version %1 can be installed now.").arg(version);
    offer.defaultButton = QStringLiteral("Install");
    offer.alternateButton = QStringLiteral("Later");
    controller.alerts().show(offer, &controller, [&controller, url](int answer) {
        if (answer == Alerts::DefaultButton)
            controller.core().installSelfUpdate(url);
    });
}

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
    QObject::connect(&controller, &AppController::checkForUpdatesRequested, &controller, [&controller] {
        // Nothing to check against is no answer that nothing newer exists.
        if (const QString reason = controller.core().selfUpdateUncheckedReason(); !reason.isEmpty()) {
            controller.alerts().show({QStringLiteral("%1 cannot look for updates.").arg(kConsoleName), reason}, &controller, {});
            return;
        }
        controller.core().checkForUpdatesToSelf(&controller, [&controller](const std::optional<QVariantMap> &record) {
            answerCheck(controller, record);
        });
    });
});
