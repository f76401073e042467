#pragma once

#include <QByteArray>
#include <QString>

/// The credentials sheet as the console's core sees it; the main window implements it. Every
/// operation is called on the main thread and must return without waiting for the user, except
/// confirmRemovePasswords(). The sheet's buttons answer through CredentialsAnswers (main
/// thread), once the user has pressed them.
class CredentialsPrompt
{
public:
    /// What the sheet shows for one request.
    struct Sheet
    {
        QString hostname;    // the workstation asked for; the request's context
        QString userName;    // prefilled: the cached user for the host, else the console user's
        QString clientName;  // the client's name; empty when no client has that host name
        QByteArray icon;     // the client's icon, empty for none
        QString message;     // the host line: the client's name, or the generic request
    };

    /// How the sheet ended.
    enum class End { Cancelled = 0, Authorized = 1, Skipped = 2 };

    virtual ~CredentialsPrompt() = default;

    /// Puts the sheet up (on the progress sheet's window when one is shown, taking the progress
    /// sheet down meanwhile), with the password field focused.
    virtual void showCredentialsSheet(const Sheet &sheet) = 0;
    /// Takes the sheet down and empties its password field. After End::Authorized a progress
    /// sheet taken down for it comes back.
    virtual void closeCredentialsSheet(End end) = 0;
    /// The agent refused what was typed: an alert on the sheet, which stays up.
    virtual void showInvalidCredentials(const QString &message, const QString &informativeText) = 0;
    /// Asks before every stored password is removed: true for `defaultButton`. May block in a
    /// modal loop.
    virtual bool confirmRemovePasswords(const QString &message, const QString &informativeText,
                                        const QString &defaultButton, const QString &cancelButton) = 0;
};

/// The credentials sheet's buttons, as the console's credentials take them: what the sheet is
/// given instead of the credentials themselves. Main thread.
class CredentialsAnswers
{
public:
    virtual ~CredentialsAnswers() = default;

    /// The OK button: the credentials are checked with the agent (the sheet stays up meanwhile),
    /// then the sheet ends or says that they are invalid.
    virtual void authorize(const QString &userName, const QString &password, bool applyToAll, bool addToKeychain) = 0;
    /// The Skip button: the waiting call goes without credentials for this workstation only.
    virtual void skipAuth() = 0;
    /// The Cancel button: the run is cancelled.
    virtual void cancelAuth() = 0;
};
