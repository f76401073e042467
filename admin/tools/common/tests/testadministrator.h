#pragma once

#include "credentialsprovider.h"
#include "testusers.h"
#include "vsencryption.h"

/// The test administrator of scripts/services (TestUsers), given to every workstation that asks
/// for an administrator's credentials.
class TestAdministrator final : public CredentialsProvider
{
public:
    explicit TestAdministrator(TestUsers users) : m_users(std::move(users)) {}
    std::optional<AdminCredentials> credentialsForHost(const QString &, const std::function<bool()> &) override
    {
        return AdminCredentials{m_users.admin,
                                VSEncryption::AESEncryptData(m_users.adminPassword.toUtf8(), VSEncryption::transportPassphrase())};
    }
    void credentialsRefused(const QString &) override {}
    void removeStoredPasswordForHost(const QString &) override {}

private:
    const TestUsers m_users;
};
