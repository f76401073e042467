/*
 * Looks up accounts in the system's user database and turns a root process into one of them. A
 * caller picks an account, calls becomeForGood(), stops if that fails, and then calls
 * adoptEnvironment(). Both change the whole process.
 */
#include "useraccount.h"

#include "sessionmonitor.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<UserAccount> accountOf(const passwd *entry)
{
    if (!entry)
        return std::nullopt;
    // Copies the strings, because getpwnam() and getpwuid() may reuse their storage at the next
    // lookup.
    return UserAccount{entry->pw_uid, entry->pw_gid, QByteArray(entry->pw_name), QByteArray(entry->pw_dir)};
}

} // namespace

std::optional<UserAccount> UserAccount::withName(const QByteArray &name)
{
    return name.isEmpty() ? std::nullopt : accountOf(::getpwnam(name.constData()));
}

std::optional<UserAccount> UserAccount::withId(uid_t uid)
{
    return accountOf(::getpwuid(uid));
}

std::optional<UserAccount> UserAccount::consoleUser()
{
    SessionMonitor monitor;
    // The result of start() must be checked first: without logind the monitor names the user
    // running this program, which here may be root. A name without an account falls through to
    // SUDO_UID.
    if (monitor.start() && !monitor.consoleUser().isEmpty()) {
        if (auto account = withName(monitor.consoleUser().toLocal8Bit()))
            return account;
    }
    bool numeric = false;
    // An unset or non-numeric value leaves `numeric` false.
    const uint sudoUid = qEnvironmentVariable("SUDO_UID").toUInt(&numeric);
    return numeric ? withId(uid_t(sudoUid)) : std::nullopt;
}

Result<void> UserAccount::becomeForGood() const
{
    // The user id goes last, since changing groups needs the root rights it gives up. The first
    // failure skips the remaining calls.
    if (::initgroups(name.constData(), gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        return Failure{QStringLiteral("Unable to switch to the user %1: %2")
                           .arg(QString::fromLocal8Bit(name), QString::fromLocal8Bit(std::strerror(errno))),
                       errno};
    // For any user but root, regaining id 0 must fail.
    if (::getuid() != uid || ::geteuid() != uid || ::getgid() != gid || ::getegid() != gid
        || (uid != 0 && ::setuid(0) == 0))
        return Failure{QStringLiteral("The switch to the user %1 did not take.").arg(QString::fromLocal8Bit(name)), EPERM};
    return {};
}

void UserAccount::adoptEnvironment() const
{
    qputenv("HOME", home);
    qputenv("USER", name);
    qputenv("LOGNAME", name);
    const QString runtime = QStringLiteral("/run/user/%1").arg(uid);
    struct stat info{};
    // For user id 1000 this is /run/user/1000, accepted only as a folder which that user owns.
    if (::stat(QFile::encodeName(runtime).constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QString bus = runtime + QStringLiteral("/bus");
        if (QFileInfo::exists(bus))
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(bus));
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}
