#pragma once

#include "credentialsprompt.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class ProgressSheet;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

/// The credentials sheet: an administrator's user name and password for one workstation, with
/// "use for every selected computer" and "remember in the keyring". Window-modal on the progress
/// sheet's window when one is up (which goes down meanwhile and comes back after OK), else on the
/// main window. Its buttons hand what was typed to the console's credentials (OK checks it with
/// the agent, off the main thread; Skip; Cancel) and never wait. The password field is emptied
/// whenever the sheet goes. Main thread.
class CredentialsSheet final : public QDialog, public CredentialsPrompt
{
    Q_OBJECT
public:
    CredentialsSheet(QWidget *mainWindow, ProgressSheet *progressSheet);
    ~CredentialsSheet() override;

    /// What the buttons answer (the console's credentials, through the core); not owned, it
    /// outlives the sheet. Null: the buttons only close the sheet.
    void setAnswers(CredentialsAnswers *answers);
    /// How the sheet asks before every stored password is removed; by default a blocking alert.
    void setConfirmation(std::function<bool(const QString &, const QString &, const QString &, const QString &)> confirm);

    // CredentialsPrompt
    void showCredentialsSheet(const Sheet &sheet) override;
    void closeCredentialsSheet(End end) override;
    void showInvalidCredentials(const QString &message, const QString &informativeText) override;
    bool confirmRemovePasswords(const QString &message, const QString &informativeText, const QString &defaultButton,
                                const QString &cancelButton) override;

    // The parts, for tests and pictures.
    QLineEdit *userNameField() const { return m_user; }
    QLineEdit *passwordField() const { return m_password; }
    QCheckBox *applyToAllBox() const { return m_applyToAll; }
    QCheckBox *keychainBox() const { return m_keychain; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QString hostLine() const;

private:
    void authorize();
    void reject() override;   // Escape and closing act as Cancel
    void changeEvent(QEvent *event) override;

    CredentialsAnswers *m_answers = nullptr;   // not owned
    QPointer<QWidget> m_mainWindow;
    QPointer<ProgressSheet> m_progressSheet;
    std::function<bool(const QString &, const QString &, const QString &, const QString &)> m_confirm;
    QLabel *m_icon = nullptr;           // owned by the dialog, as are the parts below
    QLabel *m_host = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_applyToAll = nullptr;
    QCheckBox *m_keychain = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_skip = nullptr;
    QPushButton *m_cancelButton = nullptr;
    bool m_focusPasswordOnActivation = false;   // the sheet was put up and is not active yet
};
