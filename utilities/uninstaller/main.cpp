// Mendwick Network Edition Uninstaller: asks once, then stops the console and the agents and
// moves every installed item to the Trash; says which items it could not move.
//   --yes   uninstalls without asking and without alerts (for scripts): the items it could not
//           move are printed on standard error, one a line, and the exit status is then 1. No
//           administrator is asked for: items only root may move stay, unless it runs as root.
#include "adminrightsprompt.h"
#include "buildversion.h"
#include "uninstaller.h"
#include "vsalert.h"
#include "vsauthorization.h"
#include "vslog.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(BuildVersion::bundleVersion));
    if (QApplication::arguments().contains(QLatin1String("--yes"))) {
        VSAuthorization::sharedController(false);   // nobody to ask
        const QStringList failed = Uninstaller().run();
        for (const QString &path : failed)
            std::fprintf(stderr, "Could not be moved to the Trash: %s\n", path.toLocal8Bit().constData());
        VSLog::finishWriting();
        return failed.isEmpty() ? 0 : 1;
    }
    const int answer = VSAlert::alertSheetWithMessageText(
        QStringLiteral("Are you sure you wish to uninstall Mendwick Network Admin?"), QStringLiteral("Cancel"),
        QStringLiteral("Uninstall"), QString(), QString(), nullptr, true);
    if (answer != 0)
        return 0;

    VSAuthorization::sharedController(true).setCredentialPrompt(adminRightsPrompt(
        nullptr, QStringLiteral("Some items can only be moved to the Trash by an administrator. "
                                "Type an administrator's name and password to remove them.")));
    const QStringList failed = Uninstaller().run();
    if (failed.isEmpty()) {
        VSAlert::alertSheetWithMessageText(QStringLiteral("Uninstall complete"),
                                           QStringLiteral("Items have been placed in your Trash."), nullptr);
    } else {
        VSAlert::alertSheetWithMessageText(
            QStringLiteral("Uninstall incomplete"),
            QStringLiteral("These items could not be moved to the Trash:\n") + failed.join(u'\n'), nullptr);
    }
    VSLog::finishWriting();
    return 0;
}
