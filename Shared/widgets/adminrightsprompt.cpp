/*
 * Makes the callback that asks for an administrator's name and password in a modal dialog. The
 * callback hands the dialog to the main thread, waits for it to close, and returns what was typed,
 * or no value when it was cancelled.
 */
#include "adminrightsprompt.h"

#include "mainthreadchannel.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

VSAuthorization::CredentialPrompt adminRightsPrompt(QPointer<QWidget> parent, const QString &reason)
{
    // Captured by value, because the callback outlives this call.
    return [parent, reason]() -> std::optional<VSAuthorization::Credentials> {
        std::optional<VSAuthorization::Credentials> answer;
        const std::shared_ptr<MainThreadChannel> mainThread = MainThreadChannel::forApplication();
        // Without a channel no dialog can be shown, and the result is the same as a cancel.
        if (!mainThread)
            return answer;
        mainThread->postAndWait([&] {
            // A parent destroyed in the meantime reads as null here, and the dialog opens without
            // one.
            QDialog dialog(parent.data());
            dialog.setWindowTitle(QStringLiteral("Administrator Rights"));
            auto *text = new QLabel(reason, &dialog);
            text->setWordWrap(true);
            // Keeps markup in `reason` from being rendered.
            text->setTextFormat(Qt::PlainText);
            auto *user = new QLineEdit(&dialog);
            auto *password = new QLineEdit(&dialog);
            password->setEchoMode(QLineEdit::Password);
            auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
            QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
            QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
            auto *form = new QFormLayout(&dialog);
            form->addRow(text);
            form->addRow(QStringLiteral("Name:"), user);
            form->addRow(QStringLiteral("Password:"), password);
            form->addRow(buttons);
            if (dialog.exec() == QDialog::Accepted)
                answer = VSAuthorization::Credentials{user->text(), password->text()};
            password->clear();
        });
        return answer;
    };
}
