#pragma once

#include "consolepanel.h"

class SettlewiseBackupSheet;
class SettlewiseController;
class VSOutlineView;
class VSTableView;

/// The Settlewise panel: the preference tree with Lock, Unlock, Trash and Backup for the checked
/// groups, the quick actions, and the backups of the selected workstations with Restore.
/// Thin: the controller does the work. Main thread.
class SettlewisePanel final : public ConsolePanel
{
    Q_OBJECT
public:
    SettlewisePanel(PanelContext &context, QWidget *parent);
    ~SettlewisePanel() override;

    void populate() override;

    SettlewiseController &controller() { return *m_controller; }
    VSOutlineView *tree() const { return m_tree; }
    VSTableView *backups() const { return m_backups; }
    /// Opens the backup sheet (`quick`: of everything); a normal backup with nothing checked is
    /// refused with an alert instead.
    void openBackupSheet(bool quick);
    SettlewiseBackupSheet *backupSheet() const { return m_sheet; }

private:
    void restoreSelected();

    SettlewiseController *m_controller = nullptr;   // child
    VSOutlineView *m_tree = nullptr;
    VSTableView *m_backups = nullptr;
    SettlewiseBackupSheet *m_sheet = nullptr;   // child of the window, made on first use
};
