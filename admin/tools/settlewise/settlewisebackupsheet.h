#pragma once

#include <QDialog>

class Alerts;
class QComboBox;
class QLineEdit;
class QPushButton;

/// The backup sheet: a name and a kind of backup, for a backup of the checked groups or, in
/// quick mode, of everything. Backup closes the sheet, then hands both to `accept` (the panel's
/// controller), which answers a refusal's texts; a refused name is said in an alert over the
/// window below (the sheet stays closed; opened again, it shows what was typed). Main thread.
class SettlewiseBackupSheet final : public QDialog
{
    Q_OBJECT
public:
    using Accept = std::function<std::optional<std::pair<QString, QString>>(const QString &name, int type, bool quick)>;

    SettlewiseBackupSheet(Alerts &alerts, Accept accept, QWidget *parent);

    /// Opens the sheet window-modal for a backup of the checked groups or a quick one; the
    /// fields keep what was typed last.
    void open(bool quick);
    bool isQuick() const { return m_quick; }
    QLineEdit *nameField() const { return m_name; }
    QComboBox *typePopUp() const { return m_type; }
    QPushButton *backupButton() const { return m_backup; }

private:
    void backUp();

    Alerts &m_alerts;   // the window's; outlives the sheet
    Accept m_accept;
    QLineEdit *m_name = nullptr;
    QComboBox *m_type = nullptr;
    QPushButton *m_backup = nullptr;
    bool m_quick = false;
};
