/*
 * Runs an operation as root through the separately installed helper program. installedPath()
 * checks the helper's file first; send() then encodes the request, starts the helper with it and
 * reads one line of answer. Depending on `completion`, send() returns once the tool has started or
 * waits for its end. Copies of the password made here are wiped as soon as the next form exists.
 */
#include "roothelper.h"

#include "admincheck.h"
#include "childprocess.h"
#include "systemtools.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace RootHelper {

Result<QString> installedPath()
{
    auto refuse = [](const QString &reason, const QString &path) {
        return Failure{reason + QStringLiteral(": ") + path, EPERM};
    };
    const QString path = SystemTools::path(QString::fromLatin1(AuthHelperProtocol::kHelperName));
    if (path.isEmpty())
        return refuse(QStringLiteral("not installed"), QString::fromLatin1(AuthHelperProtocol::kHelperName));
    struct stat info{};
    // stat() follows links, so the checks apply to the file that would really run.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return refuse(QStringLiteral("not a file"), path);
    // Mode 04755 owned by root passes. 0755 fails because the helper would not run as root, and
    // 04775 because the group could replace its contents.
    if (info.st_uid != 0 || !(info.st_mode & S_ISUID) || (info.st_mode & (S_IWGRP | S_IWOTH)))
        return refuse(QStringLiteral("not installed set-user-id root"), path);
    return path;
}

// `heldUntilEnd` goes to detach() where the helper may outlive this call; otherwise it is released
// when send() returns. The caller's own `password` is not wiped here.
Result<AuthHelperProtocol::Reply> send(const QString &user, const QByteArray &password, const QString &operation,
                                       const QStringList &arguments, Completion completion,
                                       std::shared_ptr<void> heldUntilEnd)
{
    const Result<QString> installed = installedPath();
    if (!installed)
        return installed.failure();
    const QString helper = installed.value();

    AuthHelperProtocol::Request request;
    request.user = user.toStdString();
    request.password = password.toStdString();
    request.operation = operation.toStdString();
    for (const QString &argument : arguments)
        request.arguments.push_back(QFile::encodeName(argument).toStdString());
    std::optional<std::string> encoded = AuthHelperProtocol::encode(request);
    // Wiped before the result is checked, so the failure path leaves no copy either.
    AdminCheck::wipe(request.password);
    if (!encoded)
        return Failure{QStringLiteral("a value for the helper holds a NUL character"), EINVAL};
    // Makes its own copy of the bytes, so wiping `encoded` does not damage what is sent.
    QByteArray bytes(encoded->data(), qsizetype(encoded->size()));
    AdminCheck::wipe(*encoded);

    auto started = ChildProcess::start(helper, {}, ChildProcess::Output::Capture, bytes);
    AdminCheck::wipe(bytes);
    if (!started)
        return started.failure();
    std::unique_ptr<ChildProcess> child = std::move(started).value();

    // PAM's delay for a refused password is a few seconds; a helper silent for much longer is stuck.
    const std::optional<QByteArray> line = child->readLine(60s);
    if (!line) {
        // Ending and staying silent for 60 s both lead here; one more second is given to learn the
        // status.
        const ChildProcess::Outcome outcome = child->wait(1s);
        return Failure{QStringLiteral("the helper ended without an answer (status %1)").arg(outcome.status), EPROTO};
    }
    bool ok = false;
    // Only the first word counts, and it must be a number. An empty line fails the conversion and
    // is treated as not understood.
    const int code = line->split(' ').value(0).toInt(&ok);
    if (!ok || code < int(AuthHelperProtocol::Reply::Started) || code > int(AuthHelperProtocol::Reply::NotPrivileged)) {
        child->detach(std::move(heldUntilEnd));
        return Failure{QStringLiteral("the helper's answer is not understood"), EPROTO};
    }
    const auto reply = AuthHelperProtocol::Reply(code);
    // An answer other than Started is returned as a value, not as a Failure, so callers must look
    // at the reply even when the Result holds one.
    if (completion == Completion::Started || reply != AuthHelperProtocol::Reply::Started) {
        child->detach(std::move(heldUntilEnd));   // it runs on until its tool ends; the reaper collects it
        return reply;
    }
    // The helper's status is its tool's.
    const ChildProcess::Outcome outcome = child->wait();
    if (outcome.status != 0)
        return Failure{QStringLiteral("the tool failed (status %1)").arg(outcome.status), EIO};
    return reply;
}

} // namespace RootHelper
