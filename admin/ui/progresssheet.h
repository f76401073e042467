#pragma once

#include "statusline.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

/// The modal progress sheet of runs the administrator waits for (restores, removals, cache
/// cleaning, update installation, log gathering): a status text, a bar and Cancel, window-modal
/// on the window it is opened for. Cancel never closes it; it ends the run, and the run's owner
/// closes the sheet when its wait returns. The credentials sheet takes it down while it is up
/// and puts it back afterwards. Main thread.
class ProgressSheet final : public QDialog
{
    Q_OBJECT
public:
    /// `cancelRun` ends the run in progress (its cancel flag, then its end).
    explicit ProgressSheet(std::function<void()> cancelRun, QWidget *mainWindow);

    /// Opens the sheet on `window` (the main window when null) with "Initializing...", a
    /// spinning bar and Cancel enabled; an open sheet only gets its texts and bar reset.
    void startProgressForWindow(QWidget *window);
    void startProgress() { startProgressForWindow(nullptr); }
    /// Shows the text and logs "Progress: <text>".
    void updateProgressStatus(const QString &text);
    void progressBarSetMaxValue(double maximum);
    void progressBarSetIndeterminate();
    /// One step (an agent's progress report, or the run's own).
    void incrementProgress();
    /// Closes the sheet; harmless when it is not shown.
    void endProgress();
    /// The Cancel button: "Canceling...", the button disabled, the run ended.
    void cancelProgress();

    /// The credentials sheet needs the window: the sheet goes down and remembers to come back.
    void hideForCredentials();
    /// The credentials were given: the sheet comes back on the window it was shown on.
    void showAgainAfterCredentials();
    bool isHiddenForCredentials() const { return m_hidden; }
    /// Whether the sheet is up (shown, not hidden for the credentials sheet).
    bool isShown() const { return isVisible(); }
    /// The window the sheet is on while it is up or hidden; null otherwise.
    QWidget *progressParentWindow() const { return m_parentWindow; }

    QString statusText() const;
    const ProgressBarState &barState() const { return m_bar; }
    bool isCancelEnabled() const;

Q_SIGNALS:
    /// The administrator pressed Cancel (or closed the sheet): the run's owner stops waiting.
    void cancelled();

private:
    void showBar();
    void reject() override;   // Escape and closing act as Cancel

    std::function<void()> m_cancelRun;
    QPointer<QWidget> m_mainWindow;
    QPointer<QWidget> m_parentWindow;
    ProgressBarState m_bar;
    bool m_hidden = false;
    QLabel *m_status = nullptr;          // owned by the dialog
    QProgressBar *m_progress = nullptr;  // owned by the dialog
    QPushButton *m_cancel = nullptr;     // owned by the dialog
};
