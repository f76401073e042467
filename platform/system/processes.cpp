#include "processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace Processes {
namespace {

QByteArray readProcFile(int pid, const char *entry)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

// Field 22 of /proc/<pid>/stat; the command name (field 2) may hold spaces and parentheses, so
// the fields are counted from the last ")".
quint64 startTimeOf(int pid)
{
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // After ")": state is field 3, so field 22 is at index 19.
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

QString canonicalOrClean(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

bool realUidOf(int pid, uint *uid)
{
    const QByteArray status = readProcFile(pid, "status");
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool ok = false;
        *uid = fields.value(0).toUInt(&ok);
        return ok;
    }
    return false;
}

// A process that made itself not dumpable (the agent, which holds passwords) hides its
// /proc/<pid>/exe from everyone but root. Its command line stays readable: the first argument
// counts when it is an absolute path whose file name begins the kernel's command name, which the
// kernel set from the executed file's name at its start.
QString executableFromCommandLine(int pid)
{
    const QByteArray commandLine = readProcFile(pid, "cmdline");
    const QString first = QFile::decodeName(commandLine.left(commandLine.indexOf('\0')));
    if (!first.startsWith(u'/'))
        return {};
    const QByteArray command = readProcFile(pid, "comm").trimmed();
    if (command.isEmpty() || first.section(u'/', -1).left(15) != QFile::decodeName(command))
        return {};
    return canonicalOrClean(first);
}

QString executableOf(int pid)
{
    char buffer[4096];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t size = ::readlink(link.constData(), buffer, sizeof buffer);
    if (size <= 0 || size == ssize_t(sizeof buffer))
        return size < 0 && errno == EACCES ? executableFromCommandLine(pid) : QString();
    const QString target = QFile::decodeName(QByteArray(buffer, size));
    static const QString deleted = QStringLiteral(" (deleted)");
    return target.endsWith(deleted) ? target.chopped(deleted.size()) : target;
}

int openPidfd(int pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

bool signalIfSame(const RunningProcess &process, int signal)
{
    if (process.pid <= 0)
        return false;
    const int pidfd = openPidfd(process.pid);
    if (pidfd < 0)
        return false;
    // The pidfd now holds whichever process has this id; it is ours only if it still is the
    // one listed. A process that ends after this check makes the signal fail, never stray.
    const RunningProcess now = processWithId(process.pid);
    bool sent = false;
    if (now.pid == process.pid && now.startTime == process.startTime && now.executablePath == process.executablePath)
        sent = ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
    ::close(pidfd);
    return sent;
}

} // namespace

RunningProcess processWithId(int pid)
{
    RunningProcess process;
    uint uid = 0;
    const QString executable = executableOf(pid);
    if (executable.isEmpty() || !realUidOf(pid, &uid))
        return {};
    process.startTime = startTimeOf(pid);
    if (process.startTime == 0)
        return {};
    process.pid = pid;
    process.uid = uid;
    process.executablePath = executable;
    process.name = executable.section(u'/', -1);
    return process;
}

QList<RunningProcess> list(uint uid)
{
    QList<RunningProcess> processes;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric || pid <= 0)
            continue;
        const RunningProcess process = processWithId(pid);
        if (process.pid != 0 && process.uid == uid)
            processes << process;
    }
    return processes;
}

QList<RunningProcess> findByPath(const QString &executablePath, uint uid)
{
    QList<RunningProcess> found;
    if (executablePath.isEmpty())
        return found;
    const QString wanted = canonicalOrClean(executablePath);
    for (const RunningProcess &process : list(uid)) {
        if (process.executablePath == wanted)
            found << process;
    }
    return found;
}

QList<RunningProcess> findByName(const QString &name, uint uid)
{
    QList<RunningProcess> found;
    if (name.isEmpty())
        return found;
    for (const RunningProcess &process : list(uid)) {
        if (process.name == name)
            found << process;
    }
    return found;
}

int sendSignal(const QList<RunningProcess> &processes, int signal)
{
    int sent = 0;
    for (const RunningProcess &process : processes) {
        if (signalIfSame(process, signal))
            ++sent;
    }
    return sent;
}

int quit(const QList<RunningProcess> &processes)
{
    return sendSignal(processes, SIGTERM);
}

int forceQuit(const QList<RunningProcess> &processes)
{
    return sendSignal(processes, SIGKILL);
}

} // namespace Processes
