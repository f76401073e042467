#pragma once

#include "authhelperprotocol.h"
#include "result.h"

#include <QString>
#include <QStringList>

#include <memory>

/// The side of a program that does not run as root: finds the installed root helper
/// (mdwk-authhelper) and hands it credentials and one operation (see AuthHelperProtocol).
/// Credentials go only to a helper that root owns and marks set-user-id, so that a planted
/// program never sees a password. Thread-safe.
namespace RootHelper {

/// The helper found with SystemTools::path, when it is a regular file owned by root, set-user-id
/// and writable by root only; else a failure (code EPERM) that says why not.
Result<QString> installedPath();

/// How long send() waits: for the helper's answer only (the tool runs on by itself), or until
/// the tool has ended too.
enum class Completion { Started, WaitForTool };

/// Runs the helper with the request and waits for its answer: the code of its reply. The helper
/// answers once the tool has been started (or refused); with Completion::Started it then runs on
/// by itself until the tool ends, with WaitForTool this waits for that end as well and a tool that
/// failed is a Failure (code EIO). Blocks the calling thread: a refused password costs about two
/// seconds (PAM's delay). A failure also means no answer: no usable helper (code ENOENT or
/// EPERM), or one that ended without answering. `heldUntilEnd` is let go once the helper has
/// ended (with Completion::Started: when the reaper collects it).
Result<AuthHelperProtocol::Reply> send(const QString &user, const QByteArray &password, const QString &operation,
                                       const QStringList &arguments, Completion completion = Completion::Started,
                                       std::shared_ptr<void> heldUntilEnd = {});

} // namespace RootHelper
