#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

/// An administrator's user name and password for one workstation, the password already
/// encrypted under the transport passphrase (empty when the user gave none). Never logged.
struct AdminCredentials
{
    QString user;
    QByteArray encryptedPassword;
};

/// Where the authorized remote calls get administrator credentials: the console's cache, the
/// keychain or the credentials sheet. Called on worker threads; implementations hand their
/// interface work to the main thread and must be thread-safe.
class CredentialsProvider
{
public:
    virtual ~CredentialsProvider() = default;
    /// The credentials to try for `hostname`; nullopt when the user skipped this workstation or
    /// the run was cancelled (`cancelled` tells, and may be polled while waiting for the user).
    virtual std::optional<AdminCredentials> credentialsForHost(const QString &hostname,
                                                               const std::function<bool()> &cancelled) = 0;
    /// The agent refused them: forget them (the cache entry and the stored password), so the
    /// next credentialsForHost() asks again.
    virtual void credentialsRefused(const QString &hostname) = 0;
    /// An agent reported a wrong password later (error 1006): forget the host's password.
    virtual void removeStoredPasswordForHost(const QString &hostname) = 0;
};
