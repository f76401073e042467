#pragma once

#include "consolecredentials.h"
#include "credentialsprompt.h"

#include <QHash>
#include <QTimer>

#include <memory>

/// The credentials sheet in the real-agent tests, answered per workstation as its user would:
/// the password given for the sheet's host name (a wrong one is refused by the agent and the
/// sheet comes back with the refusal, which is then skipped); no password given: skipped.
class HostPrompt final : public CredentialsPrompt
{
public:
    HostPrompt(const std::shared_ptr<ConsoleCredentials> &credentials, QString user)
        : m_credentials(credentials)
        , m_user(std::move(user))
    {
        credentials->setPrompt(this);
    }
    ~HostPrompt() override { m_credentials->setPrompt(nullptr); }

    void showCredentialsSheet(const Sheet &sheet) override
    {
        m_host = sheet.hostname;
        sheets.append(sheet.hostname);
        const auto password = passwords.constFind(sheet.hostname);
        if (password == passwords.cend()) {
            later([this] { m_credentials->skipAuth(); });
            return;
        }
        later([this, given = *password] { m_credentials->authorize(m_user, given, false, false); });
    }
    void closeCredentialsSheet(End) override {}
    void showInvalidCredentials(const QString &, const QString &) override
    {
        refused.append(m_host);
        later([this] { m_credentials->skipAuth(); });
    }
    bool confirmRemovePasswords(const QString &, const QString &, const QString &, const QString &) override
    {
        return false;
    }

    QHash<QString, QString> passwords;   // host name -> the password typed for it
    QStringList sheets;                  // the host names the sheet was shown for
    QStringList refused;                 // the host names whose password the agent refused

private:
    /// The user answers once the sheet is up.
    template <typename F>
    void later(F answer)
    {
        QTimer::singleShot(0, [answer] { answer(); });
    }

    std::shared_ptr<ConsoleCredentials> m_credentials;
    QString m_user;
    QString m_host;
};
