#pragma once

#include "result.h"

#include <QByteArray>

#include <optional>
#include <sys/types.h>

/// A user account as a program that runs as root switches to it.
struct UserAccount
{
    uid_t uid = 0;
    gid_t gid = 0;
    QByteArray name;
    QByteArray home;

    static std::optional<UserAccount> withName(const QByteArray &name);
    static std::optional<UserAccount> withId(uid_t uid);

    /// Who holds the console: the user of the active session (SessionMonitor, logind); where
    /// logind does not answer or nobody holds the console, the user who ran this program with
    /// sudo (SUDO_UID). Nothing when neither says. Makes short blocking calls to logind.
    static std::optional<UserAccount> consoleUser();

    /// Becomes this user for good: supplementary groups, group and user ids, each change checked,
    /// and no id of root left to return to. A failure leaves the process as it can be (callers
    /// stop). Process-wide: only where no other thread runs as the old user.
    Result<void> becomeForGood() const;

    /// This user's environment, after becomeForGood(): HOME, USER and LOGNAME, and the runtime
    /// folder and session bus where that user has them (root's are not theirs). What the process
    /// writes to its user folders afterwards (its log among them) lands in this user's home.
    /// Process-wide, like becomeForGood().
    void adoptEnvironment() const;
};
