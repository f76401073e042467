/*
 * Decides whether a name and password belong to an administrator: PAM judges the credentials, then
 * the group database is asked about the account PAM settled on. A Conversation travels through PAM
 * as its opaque data pointer, carrying the credentials to the prompt callback and bringing the
 * requested failure delay back. The PAM exchange and the group lookup run under one process-wide
 * mutex; the delay is waited out after it is released. The QString entry point wraps the
 * plain-bytes one and turns its verdict into a Result.
 */
#include "admincheck.h"

#include "machinesettings.h"

#include <QByteArray>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

namespace AdminCheck {
namespace {

struct Conversation
{
    const char *user;
    const char *password;
    unsigned delayMicroseconds = 0;   // the delay PAM asks for after a failure
};

// PAM calls this instead of sleeping itself after a failure: the sleep then happens outside the
// lock below, so one caller's failed checks never hold another's behind them.
void recordDelay(int status, unsigned microseconds, void *data)
{
    // Success carries no penalty, so a delay reported with PAM_SUCCESS is dropped and the field
    // keeps its zero.
    if (status != PAM_SUCCESS && data)
        static_cast<Conversation *>(data)->delayMicroseconds = microseconds;
}

// Answers PAM's prompts: the password for a hidden prompt, the user name for a visible one.
// Replies are malloc'ed: PAM frees them.
int converse(int count, const pam_message **messages, pam_response **responses, void *data)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    const auto *conversation = static_cast<const Conversation *>(data);
    // Zeroed memory matters twice: messages that need no answer keep a null reply, and the cleanup
    // below can tell filled replies from empty ones.
    auto *replies = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const char *answer = nullptr;
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            answer = conversation->password;
            break;
        case PAM_PROMPT_ECHO_ON:
            answer = conversation->user;
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            // This continues the for loop, not the switch: informational text gets no reply and
            // must not reach the null-answer check, which would fail the whole conversation.
            continue;
        default:
            answer = nullptr;
        }
        // A prompt style not handled above fails the conversation. Earlier replies may already
        // hold the password, so they are overwritten before being freed; PAM receives no array to
        // release in this case.
        if (!answer) {
            for (int j = 0; j < i; ++j) {
                if (replies[j].resp) {
                    explicit_bzero(replies[j].resp, std::strlen(replies[j].resp));
                    std::free(replies[j].resp);
                }
            }
            std::free(replies);
            return PAM_CONV_ERR;
        }
        replies[i].resp = ::strdup(answer);
        if (!replies[i].resp) {
            for (int j = 0; j < i; ++j)
                std::free(replies[j].resp);
            std::free(replies);
            return PAM_BUF_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

std::mutex g_pamMutex;   // pam_unix and the passwd lookups are not made for concurrent use

void sleepFor(std::chrono::microseconds delay)
{
    std::this_thread::sleep_for(delay);
}

// Atomic because it may be exchanged while other threads are finishing refused checks. It never
// holds null, so it is called without a test.
std::atomic<DelayWaiter> g_delayWaiter{&sleepFor};

} // namespace

QString adminGroup()
{
    return MachineSettings::value(QStringLiteral("AdminGroup"), "MDWK_ADMIN_GROUP", QStringLiteral("sudo"));
}

// Resolves both names to ids and compares group ids, first the primary group and then the list
// from getgrouplist. An unknown user, an unknown group or a failed lookup counts as not being a
// member.
bool isMemberOfGroup(const char *user, const char *group)
{
    if (!user || !group || !*user || !*group)
        return false;
    std::vector<char> buffer(16384);
    passwd account{};
    passwd *found = nullptr;
    // A name that does not exist is reported as return value 0 with a null result pointer, so both
    // have to be tested.
    if (::getpwnam_r(user, &account, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    std::vector<char> groupBuffer(65536);
    ::group entry{};
    ::group *groupFound = nullptr;
    if (::getgrnam_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &groupFound) != 0 || !groupFound)
        return false;
    const gid_t wanted = entry.gr_gid;
    if (account.pw_gid == wanted)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // When the array is too small, getgrouplist returns -1 and puts the needed size in count. With
    // 100 groups the first call fails with count 100, the array grows from 64 to 100 and the
    // second call succeeds. A count that did not grow would repeat forever, so it ends the search,
    // as does one above 65536.
    while (::getgrouplist(user, account.pw_gid, groups.data(), &count) < 0) {
        if (count <= int(groups.size()) || count > 65536)
            return false;
        groups.resize(size_t(count));
    }
    // After success count is the number of ids stored, which may be less than the size of the
    // vector.
    for (int i = 0; i < count; ++i) {
        if (groups[size_t(i)] == wanted)
            return true;
    }
    return false;
}

// With g_pamMutex held.
template <typename Say>
Verdict checkLocked(Conversation *conversation, const char *group, const Say &say)
{
    const char *user = conversation->user;
    const pam_conv pamConversation{converse, conversation};
    pam_handle_t *handle = nullptr;
    int status = ::pam_start(kPamService, user, &pamConversation, &handle);
    if (status != PAM_SUCCESS) {
        say("PAM could not start");
        return Verdict::Unavailable;
    }
    ::pam_set_item(handle, PAM_FAIL_DELAY, reinterpret_cast<const void *>(&recordDelay));
    status = ::pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    // A right password is not enough: account management can still turn the login down, for
    // example for an expired account, and that ends as Refused.
    if (status == PAM_SUCCESS)
        status = ::pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    Verdict verdict = Verdict::Refused;
    if (status == PAM_SUCCESS) {
        // PAM may map the name (case, aliases); group membership is that of the account it checked.
        const void *checked = nullptr;
        // The name from PAM_USER belongs to the handle, so it has to be used before pam_end.
        const char *account = user;
        if (::pam_get_item(handle, PAM_USER, &checked) == PAM_SUCCESS && checked)
            account = static_cast<const char *>(checked);
        if (isMemberOfGroup(account, group)) {
            verdict = Verdict::Accepted;
            say("accepted");
        } else {
            verdict = Verdict::NotAdministrator;
            say("not a member of the admin group");
        }
    } else {
        say(::pam_strerror(handle, status));
    }
    ::pam_end(handle, status);
    return verdict;
}

Verdict checkAdministrator(const char *user, const char *password, const char *group, std::string *detail)
{
    auto say = [detail](const char *text) {
        if (detail)
            *detail = text;
    };
    if (!user || !password || !*user || !*password) {
        say("missing user name or password");
        return Verdict::Refused;
    }
    Conversation conversation{user, password};
    Verdict verdict = Verdict::Refused;
    {
        // The inner scope ends the lock before the wait below; widening it would make other
        // callers queue behind this refusal.
        std::scoped_lock lock(g_pamMutex);
        verdict = checkLocked(&conversation, group, say);
    }
    if (verdict != Verdict::Accepted && conversation.delayMicroseconds > 0)
        g_delayWaiter.load()(std::chrono::microseconds(conversation.delayMicroseconds));
    return verdict;
}

DelayWaiter setDelayWaiter(DelayWaiter waiter)
{
    // Null selects the real sleep. The exchange returns the previous waiter, so a caller can put
    // it back later.
    return g_delayWaiter.exchange(waiter ? waiter : &sleepFor);
}

Result<void> check(const QString &user, const QString &password)
{
    QByteArray name = user.toUtf8();
    QByteArray secret = password.toUtf8();
    const QByteArray group = adminGroup().toUtf8();
    std::string detail;
    const Verdict verdict = checkAdministrator(name.constData(), secret.constData(), group.constData(), &detail);
    // Overwrites the UTF-8 copy made above as soon as the verdict is known; the caller's QString
    // is left as it is.
    wipe(secret);
    if (verdict == Verdict::Accepted)
        return {};
    // The verdict becomes the failure code: NotAdministrator, for instance, arrives as 2.
    return Failure{QString::fromStdString(detail), int(verdict)};
}

void wipe(std::string &secret)
{
    // The overwrite must come before clear(), which sets the size to zero. explicit_bzero is used
    // because a plain memset of memory that is not read again may be optimised away.
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

void wipe(QByteArray &secret)
{
    if (!secret.isEmpty())
        explicit_bzero(secret.data(), size_t(secret.size()));
    secret.clear();
}

} // namespace AdminCheck
