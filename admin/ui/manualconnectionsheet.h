#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

/// The sheet that adds a workstation by address: a display name, an address and the agent's port.
/// Connect is enabled only while the three fields pass the connection rules, checked on every
/// keystroke; the fields keep what is typed. Connect hands the fields to `submit`, which answers
/// whether the sheet may close (a second connection to the same address and port keeps it open
/// with an alert on it). Main thread.
class ManualConnectionSheet final : public QDialog
{
    Q_OBJECT
public:
    enum class Outcome { Added, Duplicate, Invalid };
    using Submit = std::function<Outcome(const QString &name, const QString &address, const QString &port)>;

    ManualConnectionSheet(Submit submit, QWidget *mainWindow);

    /// Opens the sheet on the main window with empty fields.
    void showManualConnectionDialog();
    void cancelManualConnection();

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *addressField() const { return m_address; }
    QLineEdit *portField() const { return m_port; }
    QPushButton *connectButton() const { return m_connect; }

private:
    void controlTextDidChange();
    void submitManualConnection();
    void reject() override;

    Submit m_submit;
    QLineEdit *m_name = nullptr;        // owned by the dialog, as are the parts below
    QLineEdit *m_address = nullptr;
    QLineEdit *m_port = nullptr;
    QPushButton *m_connect = nullptr;
};
