/*
 * Collects a name, an address and a port and passes them to the `submit` callback. Every edit runs
 * controlTextDidChange(), which checks the three texts together and sets the Connect button; the
 * button's enabled state is then the gate submitManualConnection() relies on. The sheet is hidden,
 * not destroyed, when it ends, so showManualConnectionDialog() has to reset it each time.
 */
#include "manualconnectionsheet.h"

#include "admincore.h"
#include "manualconnection.h"
#include "vsalert.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// `submit` must hold a function: calling an empty std::function throws. The main window is the
// parent and owns the sheet.
ManualConnectionSheet::ManualConnectionSheet(Submit submit, QWidget *mainWindow)
    : QDialog(mainWindow, Qt::Sheet), m_submit(std::move(submit))
{
    setObjectName(QStringLiteral("windowConnection"));
    setWindowTitle(QStringLiteral("Connect to Computer"));
    // Blocks the main window while show() still returns at once, so the outcome arrives through
    // `submit` and not as a return value.
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(400);

    auto *intro = new QLabel(QStringLiteral("Add a computer that is not found on the network by its address and the "
                                            "port its Mendwick Network Client listens on."),
                             this);
    intro->setWordWrap(true);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("connectionNameText"));
    m_name->setPlaceholderText(QStringLiteral("Edit Suite 2"));
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("connectionIPAddressText"));
    m_address->setPlaceholderText(QStringLiteral("192.168.1.20"));
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("connectionPortText"));
    // A placeholder is a hint and not a value: text() stays empty until a port is typed.
    m_port->setPlaceholderText(QStringLiteral("35011"));
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Name:"), m_name);
    fields->addRow(QStringLiteral("Address:"), m_address);
    fields->addRow(QStringLiteral("Port:"), m_port);
    for (QLineEdit *field : {m_name, m_address, m_port})
        connect(field, &QLineEdit::textChanged, this, &ManualConnectionSheet::controlTextDidChange);

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_connect = new QPushButton(QStringLiteral("Connect"), this);
    m_connect->setObjectName(QStringLiteral("connectionBtn"));
    m_connect->setDefault(true);
    m_connect->setEnabled(false);
    connect(cancel, &QPushButton::clicked, this, &ManualConnectionSheet::cancelManualConnection);
    connect(m_connect, &QPushButton::clicked, this, &ManualConnectionSheet::submitManualConnection);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_connect);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(fields);
    layout->addLayout(buttons);
}

void ManualConnectionSheet::showManualConnectionDialog()
{
    for (QLineEdit *field : {m_name, m_address, m_port})
        field->clear();
    // Clearing a field that is empty already emits no textChanged, so the button is switched off
    // explicitly, and after the clearing so that this has the last word.
    m_connect->setEnabled(false);
    show();
    raise();
    activateWindow();
    m_name->setFocus();
}

void ManualConnectionSheet::cancelManualConnection()
{
    hide();
}

void ManualConnectionSheet::controlTextDidChange()
{
    const bool valid = ManualConnection::validateManualConnectionSettings(m_name->text(), m_address->text(), m_port->text());
    if (m_connect->isEnabled() != valid)
        m_connect->setEnabled(valid);
}

void ManualConnectionSheet::submitManualConnection()
{
    // Lets through nothing but fields that passed the check at their last edit.
    if (!m_connect->isEnabled())
        return;
    switch (m_submit(m_name->text(), m_address->text(), m_port->text())) {
    case Outcome::Added:
        cancelManualConnection();
        break;
    case Outcome::Duplicate:
        // The sheet keeps its texts and Connect stays enabled, so the port, say, can be changed
        // and sent again.
        VSAlert::alertSheetWithMessageText(AdminCore::kDuplicateConnectionMessage, QStringLiteral("OK"), QString(),
                                           QString(), AdminCore::kDuplicateConnectionInformation, this, nullptr, nullptr,
                                           false, nullptr);
        break;
    case Outcome::Invalid:
        // Connect stays off until the next edit runs the check again.
        m_connect->setEnabled(false);
        break;
    }
}

// QDialog calls this for Escape and for closing the window. The base method is not called, so
// rejected() and finished() are not emitted.
void ManualConnectionSheet::reject()
{
    cancelManualConnection();
}
