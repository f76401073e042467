#pragma once

#include "vsauthorization.h"

#include <QDialog>

#include <optional>

class QLineEdit;

/// Asks for an administrator's name and password before the pane changes the system (the launch
/// job). The password is never kept: it goes to VSAuthorization, which checks it.
class AdminPromptDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit AdminPromptDialog(QWidget *parent = nullptr);

    /// Shows the dialog modally; the credentials, or nothing when cancelled. Main thread.
    static std::optional<VSAuthorization::Credentials> ask(QWidget *parent);

private:
    QLineEdit *m_name = nullptr;       // owned by the dialog
    QLineEdit *m_password = nullptr;   // owned by the dialog
};
