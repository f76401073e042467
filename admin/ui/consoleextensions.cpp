/*
 * Holds the functions that extensions register by name, and one update check, until installAll()
 * and startUpdateCheck() run them with the controller.
 */
#include "consoleextensions.h"

#include "systemconsole.h"

#include <QMap>
#include <QStringList>

namespace ConsoleExtensions {
namespace {
struct Registry
{
    QMap<QString, Install> extensions;   // ordered by name
    Install updateCheck;
};

Registry &registry()
{
    // Built on the first call, so add() finds a finished registry even when it runs during static
    // initialisation of another source file, whose order is not fixed.
    static Registry all;
    return all;
}
} // namespace

bool add(const QString &name, Install install)
{
    // An empty function is refused too, since calling one would throw in installAll().
    if (registry().extensions.contains(name) || !install) {
        writeToSystemConsole(QStringLiteral("Console extension \"%1\" is registered already").arg(name));
        return false;
    }
    registry().extensions.insert(name, std::move(install));
    return true;
}

bool setUpdateCheck(Install check)
{
    if (registry().updateCheck || !check)
        return false;
    registry().updateCheck = std::move(check);
    return true;
}

void installAll(AppController &controller)
{
    for (const Install &install : std::as_const(registry().extensions))
        install(controller);
}

void startUpdateCheck(AppController &controller)
{
    if (registry().updateCheck)
        registry().updateCheck(controller);
}

QStringList names()
{
    return registry().extensions.keys();
}

} // namespace ConsoleExtensions
