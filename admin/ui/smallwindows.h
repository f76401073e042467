#pragma once

#include "vsauthorization.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

/// The About window: the console's icon, name, version, a few lines about it and the console's
/// public key, ready to be copied into a workstation's setting "AuthorizedConsoles". Main
/// thread.
class AboutWindow final : public QDialog
{
    Q_OBJECT
public:
    AboutWindow(const QString &shortVersion, const QString &buildVersion, QWidget *mainWindow);
    /// Shows `keyText` (one line, "ed25519 <key> user@host") in a read-only field; an empty
    /// text says that the console has no key (the log says why).
    void setConsoleKey(const QString &keyText);
    QString consoleKeyText() const;
    QLabel *consoleKeyLabel() const;

private:
    QLabel *m_key = nullptr;   // owned by the window
    QString m_keyText;
};

/// The sheet shown on the first start: what the window shows and how to begin. Main thread.
class FirstRunSheet final : public QDialog
{
    Q_OBJECT
public:
    explicit FirstRunSheet(QWidget *mainWindow);
};

/// The console's preferences: the machine-wide administrator password at launch. Shows and reports the boxes; the controller decides.
/// Main thread.
class PreferencesWindow final : public QDialog
{
    Q_OBJECT
public:
    explicit PreferencesWindow(QWidget *mainWindow);

    QCheckBox *adminPasswordBox() const { return m_adminPass; }

Q_SIGNALS:
    /// The administrator toggled a box (not emitted for changes made by the program).
    void adminPasswordToggled(bool on);

private:
    QCheckBox *m_adminPass = nullptr;     // owned by the window
};

/// Asks for an administrator's name and password for this computer (the console's own rights:
/// the launch gate and its preference). Modal; nothing when cancelled. Main thread.
std::optional<VSAuthorization::Credentials> askForAdministrator(QWidget *parent);
