/*
 * Shows a modal form for a name and password and hands what was typed back to the caller as
 * credentials. The constructor builds the form and ties its buttons to accept and reject; ask()
 * runs it and reads the fields only after acceptance. Nothing is checked here, so an empty name or
 * password is returned like any other.
 */
#include "adminpromptdialog.h"

#include "vslocalpaths.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AdminPromptDialog::AdminPromptDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Mendwick Network Client"));
    setModal(true);
    auto *message = new QLabel(tr("Mendwick Network Client wants to make changes. Type the name and password of an "
                                  "administrator to allow this."),
                               this);
    message->setWordWrap(true);
    m_name = new QLineEdit(VSLocalPaths::username(), this);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    auto *fields = new QFormLayout;
    fields->addRow(tr("Name:"), m_name);
    fields->addRow(tr("Password:"), m_password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    // The name is already filled in, so typing can start at the password.
    m_password->setFocus();
    setMinimumWidth(380);
}

std::optional<VSAuthorization::Credentials> AdminPromptDialog::ask(QWidget *parent)
{
    AdminPromptDialog dialog(parent);
    // Blocks in a nested event loop; Escape or closing the window counts as Cancel.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Only the name is trimmed: spaces may belong to a password.
    VSAuthorization::Credentials credentials{dialog.m_name->text().trimmed(), dialog.m_password->text()};
    dialog.m_password->clear();
    return credentials;
}
