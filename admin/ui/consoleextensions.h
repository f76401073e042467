#pragma once

#include <QString>

#include <functional>

class AppController;

/// What later parts of the console add to the window without changes in admin/ui: windows and
/// their menu entries (the error log, the troubleshooter, the software update window), signal
/// handlers, and the start-up's update check. Each registers itself at program start with
/// MDWK_REGISTER_CONSOLE_EXTENSION in a library the program links whole (like the tool panels).
///
/// Registration during static initialisation; the calls on the main thread.
namespace ConsoleExtensions {

using Install = std::function<void(AppController &controller)>;

/// Registers an extension: `install` runs once the window and its sheets exist, before the
/// window is shown (add menu entries and toolbar items, connect to the controller's signals).
/// Extensions install in the order of their names. False for a name taken already.
bool add(const QString &name, Install install);
/// Registers the start-up's check for a newer console (runs after the window is shown, unless
/// the settings say not to check). One at most; false when one is registered already.
bool setUpdateCheck(Install check);

void installAll(AppController &controller);
void startUpdateCheck(AppController &controller);
/// The names of the registered extensions, in install order.
QStringList names();

} // namespace ConsoleExtensions

/// In an extension's .cpp file: MDWK_REGISTER_CONSOLE_EXTENSION(errorLog, [](AppController &c) { ... });
#define MDWK_REGISTER_CONSOLE_EXTENSION(name, install)                                                         \
    namespace {                                                                                              \
    const bool registeredExtension##name = ConsoleExtensions::add(QStringLiteral(#name), install);          \
    }                                                                                                        \
    static_assert(true)
