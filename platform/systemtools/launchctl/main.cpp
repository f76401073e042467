// launchctl: loads and unloads the user's launch jobs from their property lists.
//   launchctl load [-w] [-F] <job file or folder>...
//   launchctl unload [-w] <job file or folder>...
//   launchctl remove <label>
//   launchctl start <label>
//   launchctl list [<label>]
// Jobs run as systemd user services where `systemctl --user` answers, otherwise under a
// supervisor process of ours (MDWK_LAUNCH_BACKEND=direct or systemd chooses). Errors go to
// standard error and give exit status 1; a usage error gives 64.
#include "launchcontrol.h"
#include "propertylist.h"
#include "systemtools.h"
#include "vslocalpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows symbolic links, so a link is judged by the folder it leads to. The mask 077 covers the
// group and other bits: mode 0700 passes, while 0750 leaves 050 and fails. An empty path or a
// failed stat() counts as not private.
bool isPrivateFolder(const QString &path)
{
    struct stat info{};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The session's own folder is preferred, then the usual per-user one (/run/user/1000 for user id
// 1000). The temporary folder is the fallback when neither passes isPrivateFolder().
QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return runtime;
    const QString perUser = QStringLiteral("/run/user/%1").arg(::geteuid());
    if (isPrivateFolder(perUser))
        return perUser;
    return VSLocalPaths::tempDirectory();
}

int usage()
{
    std::fputs("usage: launchctl load [-w] [-F] <paths...> | unload [-w] <paths...> | remove <label> | "
               "start <label> | list [<label>]\n", stderr);
    return 64;
}

// Turns a result into an exit status, 0 or 1, and prints the error text on the way, so main() can
// return it directly or combine several.
int report(const Result<void> &result)
{
    if (result.ok())
        return 0;
    std::fprintf(stderr, "%s\n", qPrintable(result.errorText()));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // takeFirst() below needs a list that is not empty.
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.takeFirst();

    LaunchControl::Options options;
    const QString runtime = runtimeFolder();
    options.stateFolder = runtime + QStringLiteral("/mdwk-launch");
    options.supervisorPath = SystemTools::path(QStringLiteral("mdwk-launch-supervisor"));
    // Only the environment's own folder counts here: when runtimeFolder() fell back to another
    // one, the unit folder keeps its default from Options.
    if (isPrivateFolder(qEnvironmentVariable("XDG_RUNTIME_DIR")))
        options.systemdUnitFolder = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/systemd/user");
    // Any other value, or none, leaves the default backend of Options in place.
    const QString backend = qEnvironmentVariable("MDWK_LAUNCH_BACKEND");
    if (backend == QLatin1String("direct"))
        options.backend = LaunchControl::Backend::Direct;
    else if (backend == QLatin1String("systemd"))
        options.backend = LaunchControl::Backend::Systemd;
    // mkpath() creates missing parents and accepts a folder that exists. The chmod() comes after
    // it because the umask decides the mode of a new folder; it also resets a folder kept from an
    // earlier run.
    QDir().mkpath(options.stateFolder);
    ::chmod(QFile::encodeName(options.stateFolder).constData(), 0700);
    LaunchControl control(options);

    if (command == QLatin1String("load") || command == QLatin1String("unload")) {
        // The whole command line is read before any job is touched, so a bad option after a good
        // path gives 64 with nothing loaded or unloaded.
        QStringList paths;
        for (const QString &argument : arguments) {
            if (argument == QLatin1String("-w") || argument == QLatin1String("-F"))
                continue;   // no job is ever disabled here, so there is nothing to override
            if (argument.startsWith(u'-'))
                return usage();
            paths << argument;
        }
        if (paths.isEmpty())
            return usage();
        // A failing path does not stop the ones after it. The highest status wins, so results of
        // 0, 1 and 0 end as 1.
        int status = 0;
        for (const QString &path : paths) {
            const Result<void> done = command == QLatin1String("load") ? control.load(path) : control.unload(path);
            status = std::max(status, report(done));
        }
        return status;
    }
    if ((command == QLatin1String("remove") || command == QLatin1String("start")) && arguments.size() == 1)
        return report(command == QLatin1String("remove") ? control.remove(arguments.first()) : control.start(arguments.first()));
    if (command == QLatin1String("list") && arguments.size() <= 1) {
        if (arguments.size() == 1) {
            const auto job = control.status(arguments.first());
            if (!job) {
                std::fprintf(stderr, "Could not find service \"%s\"\n", qPrintable(arguments.first()));
                return 1;
            }
            // Absent facts are left out of the record. The exit status is tested for presence, not
            // value, so a status of 0 is still printed.
            QVariantMap record{{QStringLiteral("Label"), job->label}};
            if (job->pid > 0)
                record.insert(QStringLiteral("PID"), qint64(job->pid));
            if (job->lastExitStatus)
                record.insert(QStringLiteral("LastExitStatus"), qint64(*job->lastExitStatus));
            std::printf("%s\n", qPrintable(PropertyList::toOldStyleText(record)));
            return 0;
        }
        // A job without a process that last ended with 0 gives "-", "0" and its label, separated
        // by tabs.
        std::printf("PID\tStatus\tLabel\n");
        for (const LaunchControl::JobStatus &job : control.list()) {
            std::printf("%s\t%s\t%s\n", job.pid > 0 ? qPrintable(QString::number(job.pid)) : "-",
                        job.lastExitStatus ? qPrintable(QString::number(*job.lastExitStatus)) : "-",
                        qPrintable(job.label));
        }
        return 0;
    }
    // Unknown commands end here, and so do known ones with the wrong number of arguments.
    return usage();
}
