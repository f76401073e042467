#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

/// The sheet over the error log window while the log is being sent: a text, a spinning bar and
/// Cancel. Cancel asks the upload to stop (cancelRequested); the upload's end closes the sheet.
/// Window-modal on its parent. Main thread.
class UploadSheet final : public QDialog
{
    Q_OBJECT
public:
    explicit UploadSheet(QWidget *parent);

    /// Shows the sheet on its window with the bar running.
    void start();
    /// Stops the bar and takes the sheet down; harmless when it is not up.
    void end();

    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void cancelRequested();

private:
    void reject() override;   // Escape and closing act as Cancel

    QLabel *m_label = nullptr;          // owned by the dialog
    QProgressBar *m_progress = nullptr; // owned by the dialog
    QPushButton *m_cancel = nullptr;    // owned by the dialog
};
