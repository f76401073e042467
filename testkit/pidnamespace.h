#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

#include <unistd.h>

/// A command line that runs a program in a process-id namespace of its own, with its own /proc:
/// the program sees and signals only the processes started inside, so a tool that finds
/// processes by name (psmisc's killall, the uninstaller, the stop tool) never reaches the
/// programs of another test running beside it. Root gets the namespace directly, anyone else
/// through a user namespace in which they are root.
namespace PidNamespace {

/// The launcher to put before the program ("unshare" and its options); nothing when this machine
/// allows neither way (the reason in `why`).
inline std::optional<QStringList> launcher(QString *why = nullptr)
{
    static const std::optional<QStringList> found = []() -> std::optional<QStringList> {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            return std::nullopt;
        QStringList command{unshare};
        if (::geteuid() != 0)
            command << QStringLiteral("--user") << QStringLiteral("--map-root-user");
        command << QStringLiteral("--pid") << QStringLiteral("--fork") << QStringLiteral("--mount-proc")
                << QStringLiteral("--kill-child");
        QProcess probe;
        probe.start(command.first(), command.mid(1) << QStringLiteral("true"));
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return std::nullopt;
        return command;
    }();
    if (!found && why)
        *why = QStringLiteral("this machine gives no process-id namespace (unshare --pid)");
    return found;
}

} // namespace PidNamespace
