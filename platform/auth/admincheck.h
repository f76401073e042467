#pragma once

#include "result.h"

#include <QString>

#include <chrono>
#include <string>

/// Is this an administrator? The user name and password are checked with PAM (service
/// "mendwick", /etc/pam.d/mendwick, else the system's "other" service), and the user must belong
/// to the admin group (setting "AdminGroup" / MDWK_ADMIN_GROUP, default "sudo").
///
/// Blocks the calling thread: PAM delays a refused password by about two seconds. Checking any
/// user but the caller needs root (the root helper checks for everyone else). PAM itself runs
/// serialised process-wide, but a refusal's delay is slept after that lock is let go, so one
/// caller's refusals never hold another's check; any thread may call. Passwords are never logged;
/// the copies made here are wiped after use.
namespace AdminCheck {

enum class Verdict {
    Accepted,          // right password, member of the admin group
    Refused,           // wrong password, unknown, locked or expired account, empty fields
    NotAdministrator,  // right password, but not in the admin group
    Unavailable,       // PAM could not run
};

/// The PAM service name.
inline constexpr char kPamService[] = "mendwick";

/// The admin group in effect (see MachineSettings).
QString adminGroup();

/// The whole check with the admin group in effect. The failure's code is the Verdict.
Result<void> check(const QString &user, const QString &password);

/// The same on plain bytes with a given group, for the root helper. `detail` (may be null) gets a
/// short reason without the password.
Verdict checkAdministrator(const char *user, const char *password, const char *group, std::string *detail);

/// How a refused check waits out the delay PAM asks for: sleeping, unless a test holds refusals in
/// their delay to see what goes on meanwhile. Returns the waiter it replaces.
using DelayWaiter = void (*)(std::chrono::microseconds delay);
DelayWaiter setDelayWaiter(DelayWaiter waiter);

/// Whether `user` belongs to `group`, as primary or supplementary group.
bool isMemberOfGroup(const char *user, const char *group);

/// Overwrites the bytes so that a password does not linger in freed memory.
void wipe(std::string &secret);
void wipe(QByteArray &secret);

} // namespace AdminCheck
