/*
 * Asks for an administrator's name and password and hands the entries to the object given to
 * setAnswers(). While one is set, the buttons only report to it and the sheet stays up until
 * closeCredentialsSheet(); showInvalidCredentials() readies it for another try. The progress sheet
 * gives way meanwhile: showCredentialsSheet() hides it, and it comes back only when the sheet
 * closes as authorised.
 */
#include "credentialssheet.h"

#include "progresssheet.h"
#include "vsalert.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CredentialsSheet::CredentialsSheet(QWidget *mainWindow, ProgressSheet *progressSheet)
    : QDialog(mainWindow, Qt::Sheet), m_mainWindow(mainWindow), m_progressSheet(progressSheet)
{
    setObjectName(QStringLiteral("windowAuth"));
    setWindowTitle(QStringLiteral("Administrator Password"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(440);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("authHostIconView"));
    m_icon->setFixedSize(48, 48);
    m_icon->setAlignment(Qt::AlignCenter);
    m_host = new QLabel(this);
    m_host->setObjectName(QStringLiteral("authHostNameText"));
    // The line is filled from a request's message; as plain text, characters that look like markup
    // are shown as they are.
    m_host->setTextFormat(Qt::PlainText);
    m_host->setWordWrap(true);
    auto *intro = new QLabel(QStringLiteral("Enter the name and password of an administrator of this computer."), this);
    intro->setWordWrap(true);
    auto *heading = new QVBoxLayout;
    QFont bold = m_host->font();
    bold.setBold(true);
    m_host->setFont(bold);
    heading->addWidget(m_host);
    heading->addWidget(intro);
    auto *top = new QHBoxLayout;
    top->addWidget(m_icon, 0, Qt::AlignTop);
    top->addLayout(heading, 1);

    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("authUserNameText"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("authPasswordText"));
    m_password->setEchoMode(QLineEdit::Password);
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Name:"), m_user);
    fields->addRow(QStringLiteral("Password:"), m_password);

    m_applyToAll = new QCheckBox(QStringLiteral("Use for all selected computers"), this);
    m_applyToAll->setObjectName(QStringLiteral("authApplyToAllCheck"));
    m_keychain = new QCheckBox(QStringLiteral("Remember this password in my keyring"), this);
    m_keychain->setObjectName(QStringLiteral("authKeychainCheck"));

    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_skip = new QPushButton(QStringLiteral("Skip"), this);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    // Return always means OK: Cancel and Skip never take the default when they had the focus
    // (Space still presses a focused one).
    m_cancelButton->setAutoDefault(false);
    m_skip->setAutoDefault(false);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &CredentialsSheet::authorize);
    // The answers object is looked up when the button is pressed, so it may be set or replaced
    // after construction.
    connect(m_skip, &QPushButton::clicked, this, [this] {
        if (m_answers)
            m_answers->skipAuth();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &CredentialsSheet::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_skip);
    buttons->addWidget(m_ok);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(fields);
    layout->addWidget(m_applyToAll);
    layout->addWidget(m_keychain);
    layout->addLayout(buttons);
}

CredentialsSheet::~CredentialsSheet() = default;

void CredentialsSheet::setAnswers(CredentialsAnswers *answers)
{
    m_answers = answers;
}

void CredentialsSheet::setConfirmation(
    std::function<bool(const QString &, const QString &, const QString &, const QString &)> confirm)
{
    m_confirm = std::move(confirm);
}

void CredentialsSheet::showCredentialsSheet(const Sheet &sheet)
{
    QWidget *parent = m_mainWindow;
    // The hidden state counts too: when the previous request did not end as authorised, the
    // progress sheet is still hidden, and this sheet must take its place over the same window.
    if (m_progressSheet && (m_progressSheet->isShown() || m_progressSheet->isHiddenForCredentials())) {
        parent = m_progressSheet->progressParentWindow() ? m_progressSheet->progressParentWindow() : parent;
        m_progressSheet->hideForCredentials();
    }
    // The flags are passed along because setParent() without them would turn the dialog into a
    // plain child widget. Changing the parent also hides the dialog, so this comes before show().
    if (parent && parentWidget() != parent)
        setParent(parent, windowFlags());
    m_user->setText(sheet.userName);
    m_password->clear();
    m_host->setText(sheet.message);
    const QImage icon = QImage::fromData(sheet.icon);
    // Data that is no picture clears the label, so the icon of the previous computer does not stay
    // beside a new name.
    m_icon->setPixmap(icon.isNull() ? QPixmap() : QPixmap::fromImage(icon.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // authorize() left the button disabled after the last request.
    m_ok->setEnabled(true);
    m_ok->setDefault(true);
    // The button pressed last time keeps the window's focus while it is hidden, and the window
    // hands it back when it is activated: the password field takes it then.
    m_password->setFocus();
    m_focusPasswordOnActivation = true;
    show();
    raise();
    activateWindow();
    m_password->setFocus();
}

void CredentialsSheet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_focusPasswordOnActivation) {
        // The flag works once per showing: when the user later switches away and back, the focus
        // stays where it was.
        m_focusPasswordOnActivation = false;
        m_password->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void CredentialsSheet::closeCredentialsSheet(End end)
{
    // Dropped here in case the window was not activated while it was shown.
    m_focusPasswordOnActivation = false;
    m_password->clear();
    hide();
    if (m_progressSheet) {
        // After any other end the progress sheet stays hidden, and bringing it back is left to the
        // caller.
        if (end == End::Authorized)
            m_progressSheet->showAgainAfterCredentials();
    }
}

void CredentialsSheet::showInvalidCredentials(const QString &message, const QString &informativeText)
{
    m_ok->setEnabled(true);
    // The rejected password stays selected, so typing replaces it.
    m_password->selectAll();
    VSAlert::alertSheetWithMessageText(message, QStringLiteral("OK"), QString(), QString(), informativeText, this,
                                       nullptr, nullptr, false, nullptr);
}

bool CredentialsSheet::confirmRemovePasswords(const QString &message, const QString &informativeText,
                                              const QString &defaultButton, const QString &cancelButton)
{
    // A function given to setConfirmation() answers in place of the alert. Otherwise the alert
    // hangs on the main window and not on this sheet, and a result other than 1 counts as a
    // refusal.
    if (m_confirm)
        return m_confirm(message, informativeText, defaultButton, cancelButton);
    return VSAlert::alertSheetWithMessageText(message, defaultButton, cancelButton, QString(), informativeText,
                                              m_mainWindow, true)
           == 1;
}

QString CredentialsSheet::hostLine() const
{
    return m_host->text();
}

void CredentialsSheet::authorize()
{
    // Returns before the button is disabled, since without an answers object nothing would enable
    // it again.
    if (!m_answers)
        return;
    // The check with the agent runs off the main thread; a second press meanwhile is ignored.
    m_ok->setEnabled(false);
    // The call comes after the disabling, so that an answer given within it can enable the button
    // through showInvalidCredentials() and have that last.
    m_answers->authorize(m_user->text(), m_password->text(), m_applyToAll->isChecked(), m_keychain->isChecked());
}

// Reached from the Cancel button and, through QDialog, from the Escape key. QDialog's own version
// is not called, so with an answers object set the sheet stays open here and no rejected signal is
// sent.
void CredentialsSheet::reject()
{
    if (m_answers)
        m_answers->cancelAuth();
    else
        hide();
}
