/*
 * Gets administrator credentials for authorized calls by host name: from a cache in memory, then
 * from the keychain, and last from the user through a sheet. A worker that needs the sheet posts a
 * request to the main thread and blocks until the outcome is set; the credentials themselves come
 * back through the cache, which must therefore be filled before the request is finished. The mutex
 * guards the cache pointer, the kept keychain answer, the closed and suspended flags and the
 * current request. The sheet's own fields are used without it, in work that runs on the main
 * thread.
 */
#include "consolecredentials.h"

#include "consoledefaults.h"
#include "consolelog_p.h"
#include "keychainstore.h"
#include "mainthreadchannel.h"
#include "systemfacts.h"
#include "vsencryption.h"
#include "vskeychain.h"
#include "vslog.h"
#include "vsservice.h"
#include "workerthreads.h"

using namespace std::chrono_literals;

namespace {
// How often a waiting worker looks at its run's cancel flag.
constexpr auto kCancelPoll = 1s;

// Holds a map from host name to user name. The keychain is searched by user and host, so without
// an entry here a stored password is not found.
const QString kUsersKey = QStringLiteral("users");

// An empty result means there is no password to send: takeFromKeychain() then reports failure, and
// authorizationDict() leaves the password field out.
QByteArray encrypted(const QString &password)
{
    if (password.isEmpty())
        return {};
    const QString passphrase = VSEncryption::transportPassphrase();
    if (passphrase.isNull())
        return {};   // unreadable settings (logged): nothing leaves enciphered under a guess
    return VSEncryption::AESEncryptData(password.toUtf8(), passphrase);
}
} // namespace

// The object has to be held by a shared pointer, because weak_from_this() is what lets posted work
// and the cache timer find out that it has gone.
std::shared_ptr<ConsoleCredentials> ConsoleCredentials::create(Hooks hooks, std::chrono::milliseconds cacheLifetime)
{
    return std::shared_ptr<ConsoleCredentials>(new ConsoleCredentials(std::move(hooks), cacheLifetime));
}

ConsoleCredentials::ConsoleCredentials(Hooks hooks, std::chrono::milliseconds cacheLifetime)
    : m_hooks(std::move(hooks)), m_cacheLifetime(cacheLifetime)
{}

ConsoleCredentials::~ConsoleCredentials() = default;

// ---- the cache ---------------------------------------------------------------------------------

std::optional<ConsoleCredentials::Entry> ConsoleCredentials::cached(const QString &hostname) const
{
    // The lock covers just the copy of the pointer. A published map is not changed afterwards but
    // replaced whole, so the lookup can go on without the lock.
    std::shared_ptr<const Cache> cache;
    {
        std::scoped_lock lock(m_mutex);
        cache = m_cache;
    }
    const auto found = cache->constFind(hostname);
    if (found == cache->cend())
        return std::nullopt;
    return *found;
}

// Copies the map, changes the copy and publishes it under one lock, so that two changes at once
// cannot lose one another. Readers keep the map they already hold. `change` runs with m_mutex held
// and must not take it, so it may not call cached() or replaceCache().
void ConsoleCredentials::replaceCache(const std::function<void(Cache &)> &change)
{
    std::scoped_lock lock(m_mutex);
    Cache copy = *m_cache;
    change(copy);
    m_cache = std::make_shared<const Cache>(std::move(copy));
}

QVariantMap ConsoleCredentials::authorizationDict() const
{
    std::shared_ptr<const Cache> cache;
    {
        std::scoped_lock lock(m_mutex);
        cache = m_cache;
    }
    QVariantMap dictionary;
    for (auto it = cache->cbegin(); it != cache->cend(); ++it) {
        QVariantMap entry{{QStringLiteral("authName"), it->user}};
        if (!it->encryptedPassword.isEmpty())
            entry.insert(QStringLiteral("authPass"), it->encryptedPassword);
        dictionary.insert(it.key(), entry);
    }
    return dictionary;
}

QString ConsoleCredentials::storedUser(const QString &hostname) const
{
    if (!m_hooks.defaults)
        return {};
    return m_hooks.defaults->objectForKey(kUsersKey).toMap().value(hostname).toString();
}

// ---- the keychain ------------------------------------------------------------------------------

Result<void> ConsoleCredentials::keychainAvailability()
{
    {
        std::scoped_lock lock(m_mutex);
        if (m_keychain)
            return *m_keychain;
    }
    Result<void> answer = KeychainStore::checkAvailable();   // blocks: outside the lock
    std::scoped_lock lock(m_mutex);
    // Two threads can both get past the first look and ask the keychain. The first answer to
    // arrive is kept, and logged if it is a failure; the later thread drops its own and returns
    // the kept one.
    if (!m_keychain) {
        m_keychain = answer;
        if (!answer.ok())
            VSLog::appendLog(QStringLiteral("Stored passwords are off: %@"), answer.failure().what);
    }
    return *m_keychain;
}

bool ConsoleCredentials::keychainUsable()
{
    return keychainAvailability().ok();
}

// True means the cache now holds an entry for the host. The user name is looked up first, so a
// host without one costs no keychain check.
bool ConsoleCredentials::takeFromKeychain(const QString &hostname)
{
    const QString user = storedUser(hostname);
    if (user.isEmpty() || !keychainUsable())
        return false;
    const std::optional<QString> password = VSKeychain::getPasswordFromKeychainItem(kItemName, kItemKind, user, hostname);
    if (!password)
        return false;
    VSLog::appendLog(QStringLiteral("Taking stored password from keychain."));
    const QByteArray data = encrypted(*password);
    if (data.isEmpty())
        return false;   // nothing to send: the sheet asks instead
    replaceCache([&](Cache &cache) { cache.insert(hostname, Entry{user, data}); });
    return true;
}

void ConsoleCredentials::storeInKeychain(const QString &userName, const QString &password, const QString &hostname)
{
    if (hostname.isEmpty() || !keychainUsable())
        return;
    // One item per user and host: an older password left beside the new one would be found
    // first and refused at the next use.
    VSKeychain::deleteAllKeychainItems(kItemName, kItemKind, userName, hostname);
    VSKeychain::addKeychainItem(kItemName, kItemKind, userName, password, hostname);
}

// Drops the password from both the cache and the keychain but leaves the user name in the
// defaults. The next call for this host then finds no keychain item and goes on to the sheet.
void ConsoleCredentials::forget(const QString &hostname)
{
    replaceCache([&](Cache &cache) { cache.remove(hostname); });
    const QString user = storedUser(hostname);
    if (!user.isEmpty() && keychainUsable())
        VSKeychain::deleteAllKeychainItems(kItemName, kItemKind, user, hostname);
}

// ---- the authorized calls' side ------------------------------------------------------------------

std::optional<AdminCredentials> ConsoleCredentials::credentialsForHost(const QString &hostname,
                                                                       const std::function<bool()> &cancelled)
{
    if (hostname.isEmpty()) {
        // Credentials are kept and stored by host name: a client without one gets none, rather
        // than another host's.
        qCWarning(lcConsole) << "no host name: authorized call skipped";
        return std::nullopt;
    }
    {
        std::scoped_lock lock(m_mutex);
        if (m_closed)
            return std::nullopt;
    }
    std::optional<Entry> entry = cached(hostname);
    if (!entry || entry->user.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Checking keychain..."));
        if (!takeFromKeychain(hostname)) {
            const Outcome outcome = showAuthDialogAndLoop(hostname, cancelled);
            if (outcome == Outcome::Skipped) {
                VSLog::appendLog(QStringLiteral("User skipped authorization dialog."));
                return std::nullopt;
            }
            if (outcome != Outcome::Authorized)
                return std::nullopt;
        }
    }
    // The sheet may have been up for a long time, so the run's cancel flag is looked at again
    // before anything is handed out.
    if (cancelled && cancelled())
        return std::nullopt;
    // Both the keychain and the sheet deliver through the cache, so the entry is read anew. It can
    // be missing even after success, when the cache was cleared in between; the call then gets no
    // credentials.
    entry = cached(hostname);
    if (!entry || entry->user.isEmpty())
        return std::nullopt;
    return AdminCredentials{entry->user, entry->encryptedPassword};
}

void ConsoleCredentials::credentialsRefused(const QString &hostname)
{
    forget(hostname);
}

void ConsoleCredentials::removeStoredPasswordForHost(const QString &hostname)
{
    if (hostname.isEmpty())
        return;
    forget(hostname);
}

// Blocks the calling worker, first until no other sheet is pending and then until its own request
// has an outcome. It must not run on the main thread, which has to be free to show the sheet.
ConsoleCredentials::Outcome ConsoleCredentials::showAuthDialogAndLoop(const QString &hostname,
                                                                      const std::function<bool()> &cancelled)
{
    const auto isCancelled = [&] { return cancelled && cancelled(); };
    // Shared with m_request, so that this worker can still read the outcome after finishRequest()
    // has let go of the request.
    auto request = std::make_shared<Request>();
    request->hostname = hostname;
    {
        std::unique_lock lock(m_mutex);
        // One sheet at a time: claimed in one step, so two workers never both get it.
        while (m_suspended && !m_closed) {
            // Looked at on each wake-up, at the latest about one second after the last. The
            // callback runs with m_mutex held, so it must not call back into a method that takes
            // it.
            if (isCancelled())
                return Outcome::Cancelled;
            m_changed.wait_for(lock, kCancelPoll);
        }
        if (m_closed)
            return Outcome::Cancelled;
        m_suspended = true;
        m_request = request;
    }
    VSLog::appendLog(QStringLiteral("Preparing to show authorization dialog..."));
    const std::weak_ptr<ConsoleCredentials> weak = weak_from_this();
    const bool posted = m_hooks.channel && m_hooks.channel->post([weak, hostname] {
        if (const auto self = weak.lock())
            self->showAuthForHostname(hostname);
    });
    std::unique_lock lock(m_mutex);
    if (!posted) {
        // The lock was released while posting, so the slot is given back only if it still belongs
        // to this request and not to a later one.
        if (m_request == request) {
            m_request.reset();
            m_suspended = false;
            m_changed.notify_all();
        }
        return Outcome::Cancelled;
    }
    // Leaving here on a cancel keeps m_suspended set, because the sheet is still up. Other workers
    // go on waiting for their turn until finishRequest() clears it.
    while (request->outcome == Outcome::Pending && !m_closed) {
        // A cancelled run stops waiting; the sheet stays up until the user ends it.
        if (isCancelled())
            return Outcome::Cancelled;
        m_changed.wait_for(lock, kCancelPoll);
    }
    return request->outcome == Outcome::Pending ? Outcome::Cancelled : request->outcome;
}

// The outcome is written before the request is released, and all waiters are woken, since both the
// worker waiting for this outcome and those waiting for a free sheet sleep on the same condition.
// Without a current request it just frees the slot.
void ConsoleCredentials::finishRequest(Outcome outcome)
{
    std::scoped_lock lock(m_mutex);
    if (m_request)
        m_request->outcome = outcome;
    m_request.reset();
    m_suspended = false;
    m_changed.notify_all();
}

// Wakes the workers in both waits of showAuthDialogAndLoop(), which then return Cancelled;
// credentialsForHost() gives out nothing from here on, not even cached entries.
void ConsoleCredentials::close()
{
    std::scoped_lock lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

// ---- the sheet ---------------------------------------------------------------------------------

void ConsoleCredentials::setPrompt(CredentialsPrompt *prompt)
{
    m_prompt = prompt;
}

bool ConsoleCredentials::isSheetShown() const
{
    return m_sheetShown;
}

void ConsoleCredentials::showAuthForHostname(const QString &hostname)
{
    m_lastAuthService = hostname.isEmpty() || !m_hooks.serviceWithHostName ? nullptr : m_hooks.serviceWithHostName(hostname);
    if (m_sheetShown)
        return;
    {
        std::scoped_lock lock(m_mutex);
        if (m_closed)
            return;
        // Already set when a worker asked for the sheet. Set here as well so that a sheet opened
        // by a direct call also makes workers wait.
        m_suspended = true;
    }
    if (!m_prompt) {
        qCWarning(lcConsole) << "no credentials sheet: the request is skipped";
        finishRequest(Outcome::Skipped);
        return;
    }
    VSLog::appendLog(QStringLiteral("Showing authorization dialog..."));
    CredentialsPrompt::Sheet sheet;
    sheet.hostname = hostname;
    const std::optional<Entry> entry = cached(hostname);
    sheet.userName = entry && !entry->user.isEmpty() ? entry->user : SystemFacts::userName();
    if (hostname.isEmpty()) {
        sheet.message = QStringLiteral("Please enter an administrator username and password:");
    } else if (m_lastAuthService) {
        const VSService::State client = m_lastAuthService->state();
        sheet.clientName = client.name;
        sheet.icon = client.icon;
        sheet.message = sheet.clientName;
    }
    m_sheetShown = true;
    m_checking = false;
    // Gives each sheet its own number, by which validated() recognizes the answer to a check begun
    // under an earlier sheet.
    ++m_sheetGeneration;
    m_sheetHost = hostname;
    m_prompt->showCredentialsSheet(sheet);
}

void ConsoleCredentials::authorize(const QString &userName, const QString &password, bool applyToAll,
                                   bool addToKeychain)
{
    // While a check is running, further presses are ignored, so one sheet has one check at a time.
    if (!m_sheetShown || m_checking)
        return;
    const ServicePtr service = m_lastAuthService;
    const quint64 sheet = m_sheetGeneration;
    if (!service || !m_hooks.validate) {
        // No client to ask: the authorized call checks them with its agent before use.
        validated(sheet, RemoteCalls::Validation::Accepted, userName, password, applyToAll, addToKeychain);
        return;
    }
    m_checking = true;
    const QByteArray data = encrypted(password);
    const std::weak_ptr<ConsoleCredentials> weak = weak_from_this();
    // The check asks the client's agent and may take long, so it runs on a worker. The hooks are
    // captured by copy, which lets it finish even if this object has gone; the answer is then
    // dropped on the main thread.
    const bool started = m_hooks.workers && m_hooks.workers->start(QStringLiteral("vs-auth-check"), [=, hooks = m_hooks] {
        const RemoteCalls::Validation validation = hooks.validate(userName, data, service);
        hooks.channel->post([=] {
            if (const auto self = weak.lock())
                self->validated(sheet, validation, userName, password, applyToAll, addToKeychain);
        });
    });
    // No answer will come, so the flag is cleared and the user can try again on the same sheet.
    if (!started)
        m_checking = false;
}

void ConsoleCredentials::validated(quint64 sheet, RemoteCalls::Validation validation, const QString &userName,
                                   const QString &password, bool applyToAll, bool addToKeychain)
{
    // For example, a check begun under sheet 3 that answers when sheet 4 is up finds 3 against 4
    // and is dropped, so it cannot authorize or refuse the wrong host.
    if (!m_sheetShown || sheet != m_sheetGeneration)
        return;   // the sheet this check was for has ended
    m_checking = false;
    // The sheet stays up and the request stays pending, so the worker goes on waiting while the
    // user corrects the entry.
    if (validation == RemoteCalls::Validation::Refused) {
        if (m_prompt)
            m_prompt->showInvalidCredentials(
                QStringLiteral("Invalid username or password"),
                formatTextOf(QStringLiteral("Please enter a valid admin username and password for %@."),
                             m_lastAuthService ? m_lastAuthService->state().name : QString()));
        return;
    }
    // An agent that did not answer refused nothing: the call checks them again before use.
    sheetAuthorized(userName, password, applyToAll, addToKeychain);
}

void ConsoleCredentials::sheetAuthorized(const QString &userName, const QString &password, bool applyToAll,
                                         bool addToKeychain)
{
    VSLog::appendLog(QStringLiteral("Authorizing..."));
    const QString host = m_sheetHost;
    const Entry entry{userName, encrypted(password)};
    // Starts from the stored map, because setObject() below replaces the whole value and would
    // otherwise lose the users of other hosts.
    QVariantMap users = m_hooks.defaults ? m_hooks.defaults->objectForKey(kUsersKey).toMap() : QVariantMap();
    QStringList fillHosts;
    if (applyToAll) {
        const QList<ServicePtr> selected = m_hooks.selectedServices ? m_hooks.selectedServices() : QList<ServicePtr>();
        for (const ServicePtr &service : selected) {
            const QString other = service ? service->state().hostName : QString();
            if (other.isEmpty())
                continue;
            if (addToKeychain)
                storeInKeychain(userName, password, other);
            fillHosts.append(other);
            users.insert(other, userName);
        }
    } else if (!host.isEmpty()) {
        users.insert(host, userName);
        if (addToKeychain)
            storeInKeychain(userName, password, host);
    }
    if (m_hooks.defaults) {
        m_hooks.defaults->setObject(users, kUsersKey);
        m_hooks.defaults->synchronize();
    }

    // The cache lives m_cacheLifetime from now; an earlier time-out no longer counts.
    const quint64 timer = ++m_timerGeneration;
    // If this is time-out 4 and another sheet is authorized before it fires, the counter stands at
    // 5 and time-out 4 does nothing; time-out 5 clears the cache.
    const std::weak_ptr<ConsoleCredentials> weak = weak_from_this();
    if (m_hooks.channel)
        m_hooks.channel->schedule(m_cacheLifetime, [weak, timer] {
            if (const auto self = weak.lock(); self && self->m_timerGeneration == timer)
                self->authTimeout();
        });

    replaceCache([&](Cache &cache) {
        if (!host.isEmpty())
            cache.insert(host, entry);
        // The sheet's host takes the new entry in any case, the other selected hosts only where
        // they have none. With a sheet for A, and B and C selected while B is cached, A and C get
        // the new entry and B keeps its own.
        for (const QString &other : std::as_const(fillHosts)) {
            if (!cache.contains(other))
                cache.insert(other, entry);
        }
    });
    closeSheet(CredentialsPrompt::End::Authorized);
    // Must come after the cache is filled: the woken worker reads its credentials from there at
    // once.
    finishRequest(Outcome::Authorized);
}

// Ends just this request: its call goes without credentials, while the cache and the other
// progress stay as they are.
void ConsoleCredentials::skipAuth()
{
    closeSheet(CredentialsPrompt::End::Skipped);
    finishRequest(Outcome::Skipped);
}

void ConsoleCredentials::cancelAuth()
{
    endAuth();
}

void ConsoleCredentials::endAuth()
{
    VSLog::appendLog(QStringLiteral("Ending authorization..."));
    // Without a sheet there may still be a worker waiting for one, so the request is finished here
    // too.
    if (m_sheetShown)
        sheetCancelled();
    else
        finishRequest(Outcome::Cancelled);
    replaceCache([](Cache &cache) { cache.clear(); });
}

void ConsoleCredentials::sheetCancelled()
{
    VSLog::appendLog(QStringLiteral("Authorization canceled."));
    closeSheet(CredentialsPrompt::End::Cancelled);
    finishRequest(Outcome::Cancelled);
    if (m_hooks.cancelAllProgress)
        m_hooks.cancelAllProgress();
}

void ConsoleCredentials::closeSheet(CredentialsPrompt::End end)
{
    if (!m_sheetShown)
        return;
    // The state is reset before the prompt is told, so a call back into this method from the
    // prompt returns at once and the sheet is closed once.
    m_sheetShown = false;
    m_checking = false;
    m_sheetHost.clear();
    if (m_prompt)
        m_prompt->closeCredentialsSheet(end);
}

// Returns false, with nothing removed, when there is no prompt to confirm with or the user
// declines. Otherwise it empties the keychain items, the cache and the stored user names.
bool ConsoleCredentials::securityRemovePasswords()
{
    if (!m_prompt
        || !m_prompt->confirmRemovePasswords(
            QStringLiteral("Are you sure you wish to remove all stored passwords?"),
            QStringLiteral("You will be required to re-enter them next time you perform an authorized action."),
            QStringLiteral("Remove"), QStringLiteral("Cancel")))
        return false;
    if (keychainUsable())
        VSKeychain::deleteAllKeychainItems(kItemName, kItemKind);
    replaceCache([](Cache &cache) { cache.clear(); });
    if (m_hooks.defaults) {
        m_hooks.defaults->removeObjectForKey(kUsersKey);
        m_hooks.defaults->synchronize();
    }
    return true;
}

// Clears the memory copy only. The next authorized call for a host takes a stored password from
// the keychain again, or asks the user.
void ConsoleCredentials::authTimeout()
{
    replaceCache([](Cache &cache) { cache.clear(); });
}
