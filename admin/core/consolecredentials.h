#pragma once

#include "credentialsprompt.h"
#include "credentialsprovider.h"
#include "remotecalls.h"
#include "result.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class MainThreadChannel;
class ConsoleDefaults;
class WorkerThreads;

/// Where the console's authorized calls get administrator credentials, host by host: a cache in
/// memory (dropped 1200 s after the sheet was last confirmed), the passwords stored in the
/// keychain (item "Mendwick Network Admin", kind "Host password", the user name the console
/// default "users" keeps for the host), and the credentials sheet, one at a time. Credentials
/// the agent refuses are forgotten (cache entry and stored password); an agent that does not
/// answer leaves them as they are.
///
/// The cache holds the password only encrypted under the transport passphrase; the clear text
/// exists only on its way from the sheet or the keychain. Neither is ever logged.
///
/// Threads: credentialsForHost() and the refusals run on worker threads and block while a sheet
/// is up; the sheet's operations run on the main thread. The cache is replaced whole under one
/// lock. Held by shared pointers (the remote-call layer's workers keep it); close() wakes every
/// waiting worker once the console goes.
class ConsoleCredentials final : public CredentialsProvider,
                                 public CredentialsAnswers,
                                 public std::enable_shared_from_this<ConsoleCredentials>
{
public:
    static inline const QString kItemName = QStringLiteral("Mendwick Network Admin");
    static inline const QString kItemKind = QStringLiteral("Host password");
    static constexpr std::chrono::milliseconds kCacheLifetime{std::chrono::seconds(1200)};

    struct Hooks
    {
        std::shared_ptr<MainThreadChannel> channel;     // to the main thread
        std::shared_ptr<WorkerThreads> workers;      // the sheet's check with the agent
        std::shared_ptr<ConsoleDefaults> defaults;   // "users"
        /// Main thread: the client of a host name (null for none).
        std::function<std::shared_ptr<VSService>(const QString &hostname)> serviceWithHostName;
        /// Main thread: the selected clients, for "apply to all".
        std::function<QList<std::shared_ptr<VSService>>()> selectedServices;
        /// Main thread: the sheet was cancelled; the run ends.
        std::function<void()> cancelAllProgress;
        /// Any thread, blocking: asks the client's agent about the credentials.
        std::function<RemoteCalls::Validation(const QString &user, const QByteArray &encryptedPassword,
                                              const std::shared_ptr<VSService> &service)>
            validate;
    };

    static std::shared_ptr<ConsoleCredentials> create(Hooks hooks,
                                                      std::chrono::milliseconds cacheLifetime = kCacheLifetime);
    ~ConsoleCredentials() override;
    ConsoleCredentials(const ConsoleCredentials &) = delete;
    ConsoleCredentials &operator=(const ConsoleCredentials &) = delete;

    // ---- the authorized calls' side (worker threads; block) -----------------------------------
    std::optional<AdminCredentials> credentialsForHost(const QString &hostname,
                                                       const std::function<bool()> &cancelled) override;
    void credentialsRefused(const QString &hostname) override;
    /// Forgets the host's cache entry and its stored password; its "users" entry stays. Any
    /// thread (blocks on the keychain).
    void removeStoredPasswordForHost(const QString &hostname) override;

    // ---- the sheet (main thread) ------------------------------------------------------------
    /// The window's sheet; not owned, null for none (requests are then skipped). Unset it before
    /// the window goes.
    void setPrompt(CredentialsPrompt *prompt);
    /// Puts the sheet up for `hostname` unless one is up already.
    void showAuthForHostname(const QString &hostname);
    bool isSheetShown() const;
    /// The OK button: checks the credentials with the agent on a worker thread (the sheet stays
    /// up meanwhile and a second press is ignored), then ends the sheet or shows "Invalid
    /// username or password". An empty password gives credentials without one.
    void authorize(const QString &userName, const QString &password, bool applyToAll, bool addToKeychain) override;
    /// The Skip button: the waiting call goes without credentials for this workstation only.
    void skipAuth() override;
    /// The Cancel button: the run is cancelled and the cache emptied.
    void cancelAuth() override;
    /// Ends any sheet as cancelled and empties the cache.
    void endAuth();
    /// The user's command: after the prompt's confirmation, every stored host password, the
    /// cache and the default "users" go. Blocks on the keychain. True when removed.
    bool securityRemovePasswords();
    /// The cache's time-out: empties it.
    void authTimeout();

    // ---- any thread -------------------------------------------------------------------------
    /// The cache as dictionaries: host -> {"authName", "authPass" (when there is a password)}.
    QVariantMap authorizationDict() const;
    /// Whether passwords can be stored; the failure says why not (no Secret Service). Asked
    /// once, on first need; blocks for that first question.
    Result<void> keychainAvailability();
    /// The console is going: waiting workers wake and get nothing, no sheet comes up again.
    void close();

private:
    struct Entry
    {
        QString user;
        QByteArray encryptedPassword;
    };
    using Cache = QHash<QString, Entry>;
    enum class Outcome { Pending, Authorized, Skipped, Cancelled };
    struct Request
    {
        QString hostname;
        Outcome outcome = Outcome::Pending;   // under m_mutex
    };

    ConsoleCredentials(Hooks hooks, std::chrono::milliseconds cacheLifetime);

    std::optional<Entry> cached(const QString &hostname) const;
    void replaceCache(const std::function<void(Cache &)> &change);
    bool takeFromKeychain(const QString &hostname);
    Outcome showAuthDialogAndLoop(const QString &hostname, const std::function<bool()> &cancelled);
    void finishRequest(Outcome outcome);
    void forget(const QString &hostname);
    bool keychainUsable();
    void validated(quint64 sheet, RemoteCalls::Validation validation, const QString &userName,
                   const QString &password, bool applyToAll, bool addToKeychain);
    void sheetAuthorized(const QString &userName, const QString &password, bool applyToAll, bool addToKeychain);
    void sheetCancelled();
    void closeSheet(CredentialsPrompt::End end);
    void storeInKeychain(const QString &userName, const QString &password, const QString &hostname);
    QString storedUser(const QString &hostname) const;

    const Hooks m_hooks;
    const std::chrono::milliseconds m_cacheLifetime;

    mutable std::mutex m_mutex;                   // guards the fields up to m_keychain
    std::condition_variable m_changed;            // a request ended, the sheet freed, closed
    std::shared_ptr<const Cache> m_cache = std::make_shared<const Cache>();
    bool m_suspended = false;                     // a sheet is claimed: requested or up
    std::shared_ptr<Request> m_request;           // the claimed sheet's request
    bool m_closed = false;
    std::optional<Result<void>> m_keychain;       // asked once

    // Main thread only.
    CredentialsPrompt *m_prompt = nullptr;        // not owned: the window's
    bool m_sheetShown = false;
    quint64 m_sheetGeneration = 0;                // bumped per sheet: late checks of an old one drop
    bool m_checking = false;                      // the OK press's check is under way
    QString m_sheetHost;
    std::shared_ptr<VSService> m_lastAuthService;
    quint64 m_timerGeneration = 0;                // bumped per restart: older time-outs drop
};
