// mdwk-authhelper: the root helper of the Mendwick programs. Installed set-user-id root, it lets
// a program that does not run as root do a fixed set of things as root for an administrator:
// it reads the administrator's user name and password and one operation from its standard input
// (never from arguments or the environment), checks the credentials with PAM and the admin group
// itself, and runs the operation's tool directly (no shell) with a clean environment. It answers
// one line on standard output once the tool has started (or was refused), then waits for the tool.
// See authhelperprotocol.h for the request, the operations and the reply.

#include "admincheck.h"
#include "authhelperprotocol.h"
#include "clientjobfile.h"
#include "folderconfinement.h"
#include "fullio.h"
#include "machinesettings.h"
#include "processstart.h"
#include "slotmove.h"
#include "systemtools.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The test build is sanitised. A set-user-id process cannot be traced, which the leak check needs.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}
#endif

namespace {

using AuthHelperProtocol::Reply;

int reply(Reply code, const std::string &text)
{
    const std::string line = std::to_string(int(code)) + ' ' + text + '\n';
    FullIo::writeFully(STDOUT_FILENO, line.data(), line.size());
    return int(code);
}

// Descriptors 0-2 exist (a caller may have closed them), nothing else is inherited.
void sanitiseDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1)
            ::open("/dev/null", O_RDWR);
    }
    ::close_range(3, ~0U, 0);
}

bool readRequest(std::string &bytes)
{
    return FullIo::readToEnd(STDIN_FILENO, bytes, AuthHelperProtocol::kMaxRequestBytes);
}

// The client's job, checked and written by the helper itself: what it checked is what it installs.
int installJob(const std::string &source, const std::string &destination)
{
    const QString installation = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const Result<QByteArray> bytes = ClientJobFile::readFrom(QFile::decodeName(source.c_str()), ::getuid());
    if (!bytes)
        return reply(Reply::BadRequest, bytes.errorText().toStdString());
    const QString target = QFile::decodeName(destination.c_str());
    const Result<void> checked = ClientJobFile::check(bytes.value(), target, QFileInfo(installation).path());
    if (!checked)
        return reply(Reply::BadRequest, checked.errorText().toStdString());
    const Result<void> installed = ClientJobFile::install(bytes.value(), target);
    if (!installed)
        return reply(Reply::LaunchFailed, installed.errorText().toStdString());
    return reply(Reply::Started, "installed");
}

// The item into its free name by the helper itself: no link followed, nothing replaced.
int moveIntoSlot(const std::string &item, const std::string &slot)
{
    const Result<void> moved = SlotMove::move(QFile::decodeName(item.c_str()), QFile::decodeName(slot.c_str()));
    if (!moved)
        return reply(Reply::LaunchFailed, moved.errorText().toStdString());
    return reply(Reply::Started, "moved");
}

bool isExecutableFile(const std::string &path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

int main()
{
    ::clearenv();
    ::umask(022);
    ::signal(SIGPIPE, SIG_IGN);
    sanitiseDescriptors();

    std::string bytes;
    const bool complete = readRequest(bytes);
    auto request = complete ? AuthHelperProtocol::decode(bytes) : std::nullopt;
    AdminCheck::wipe(bytes);
    if (!request)
        return reply(Reply::BadRequest, "malformed request");

    std::string why;
    const auto command = AuthHelperProtocol::commandFor(*request, &why);
    if (!command) {
        AdminCheck::wipe(request->password);
        return reply(Reply::BadRequest, why);
    }
    if (::geteuid() != 0) {
        AdminCheck::wipe(request->password);
        return reply(Reply::NotPrivileged, "the helper is not installed set-user-id root");
    }

    const QByteArray group = MachineSettings::value(QStringLiteral("AdminGroup"), nullptr, QStringLiteral("sudo")).toUtf8();
    const AdminCheck::Verdict verdict = AdminCheck::checkAdministrator(request->user.c_str(), request->password.c_str(),
                                                                       group.constData(), nullptr);
    AdminCheck::wipe(request->password);
    if (verdict != AdminCheck::Verdict::Accepted)
        return reply(Reply::Refused, "Invalid username or password");
    if (command->installsJob)
        return installJob(command->arguments.at(0), command->arguments.at(1));
    if (command->movesIntoSlot)
        return moveIntoSlot(command->arguments.at(0), command->arguments.at(1));
    if (!command->launches)
        return reply(Reply::Started, "accepted");

    // Root entirely, so that the tool does not run with a mix of the caller's and root's ids.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0)
        return reply(Reply::NotPrivileged, "cannot become root");
    if (::chdir("/") != 0)
        return reply(Reply::LaunchFailed, "cannot change to the root folder");

    const std::string tool = command->toolPath.empty()
        ? QFile::encodeName(SystemTools::path(QString::fromStdString(command->toolName))).toStdString()
        : command->toolPath;
    if (tool.empty() || !isExecutableFile(tool))
        return reply(Reply::NoTool, "no such tool");

    // Paths confined to folders, checked as root at the last moment before the tool starts: the
    // caller checked them before the credentials were, and a folder may have been swapped for a
    // link since.
    for (const AuthHelperProtocol::Command::Confined &confined : command->confined) {
        QStringList folders;
        for (const std::string &folder : confined.folders)
            folders << QFile::decodeName(folder.c_str());
        if (!FolderConfinement::isInside(QFile::decodeName(command->arguments.at(confined.index).c_str()), folders))
            return reply(Reply::BadRequest, "a path no longer lies inside its folders");
    }
    std::vector<QByteArray> arguments;
    for (const std::string &argument : command->arguments)
        arguments.emplace_back(argument.data(), qsizetype(argument.size()));
    ProcessStart::Options options;
    options.input = ProcessStart::Stream::null();
    options.output = ProcessStart::Stream::null();
    options.error = ProcessStart::Stream::null();
    options.environment = std::vector<QByteArray>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "USER=root",
                                                  "LOGNAME=root", "LANG=C.UTF-8"};
    const Result<pid_t> spawned = ProcessStart::spawn(QByteArray::fromStdString(tool), arguments, options);
    if (!spawned)
        return reply(Reply::LaunchFailed, spawned.errorText().toStdString());
    const pid_t pid = spawned.value();

    reply(Reply::Started, "started");
    ::close(STDOUT_FILENO);
    int status = 0;
    FullIo::retryInterrupted([&] { return ::waitpid(pid, &status, 0); });
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
