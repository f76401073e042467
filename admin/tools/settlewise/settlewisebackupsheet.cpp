/*
 * Asks for a backup's name and kind and passes them with the quick flag to the callback given at
 * construction. open() sets the flag and the title, and backUp() reads the fields when the button
 * is clicked. The sheet does not judge the name itself: the callback answers with the texts of a
 * refusal, which are then shown as an alert.
 */
#include "settlewisebackupsheet.h"

#include "alerts.h"
#include "settlewisebackups.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SettlewiseBackupSheet::SettlewiseBackupSheet(Alerts &alerts, Accept accept, QWidget *parent)
    : QDialog(parent)
    , m_alerts(alerts)
    , m_accept(std::move(accept))
{
    setObjectName(QStringLiteral("windowSettlewiseBackup"));
    setWindowTitle(QStringLiteral("Back Up Preferences"));
    setWindowModality(Qt::WindowModal);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("settlewiseBackupNameText"));
    m_name->setPlaceholderText(QStringLiteral("Name of the backup"));
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("settlewiseBackupTypePopUp"));
    // The index chosen here is handed on as the backup's type number, so the items have to stay in
    // the order of typeNames().
    m_type->addItems(SettlewiseBackups::typeNames());
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_backup = new QPushButton(QStringLiteral("Backup"), this);
    m_backup->setObjectName(QStringLiteral("settlewiseBackupDialogBackupBtn"));
    m_backup->setDefault(true);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), m_name);
    form->addRow(QStringLiteral("Type:"), m_type);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_backup);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_backup, &QPushButton::clicked, this, &SettlewiseBackupSheet::backUp);
}

void SettlewiseBackupSheet::open(bool quick)
{
    // Kept until Backup is clicked, when backUp() passes it on.
    m_quick = quick;
    setWindowTitle(quick ? QStringLiteral("Quick Backup") : QStringLiteral("Back Up Selected Preferences"));
    m_name->setFocus();
    // This shows the sheet and returns at once, so the outcome comes through backUp(). The class
    // name is needed because open(bool) hides the base method.
    QDialog::open();
}

void SettlewiseBackupSheet::backUp()
{
    // The sheet goes first; a refused name is then said over the window below it.
    accept();
    // accept() has only hidden the dialog, so the fields can still be read.
    const auto refusal = m_accept(m_name->text(), m_type->currentIndex(), m_quick);
    if (!refusal)
        return;
    Alerts::Alert alert;
    alert.message = refusal->first;
    alert.informativeText = refusal->second;
    // Shown over the parent, since the sheet itself is already closed. There is nothing to do with
    // the answer.
    m_alerts.show(alert, parentWidget(), [](int) {});
}
