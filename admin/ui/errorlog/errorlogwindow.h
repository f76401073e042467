#pragma once

#include "errorlogupload.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class AdminCore;
class Alerts;
class ErrorQueueModel;
class ErrorTableProxy;
class QPushButton;
class SortableHeader;
class UploadSheet;
class VSTableView;
struct ConsoleNotification;

/// The error log window: one row per entry of the console's error queue (date, workstation,
/// description, and "Check for Updates" where an update cures the error), sorted as the
/// administrator last clicked its header, with Clear and the upload to the maker's server.
/// Follows the queue on "vsMDWKErrorLabelRefresh". Main thread; a child window of the main
/// window, gone before the core.
class ErrorLogWindow final : public QWidget
{
    Q_OBJECT
public:
    ErrorLogWindow(AdminCore &core, QWidget *parent);
    ~ErrorLogWindow() override;

    /// Brings the window to the front as the key window.
    void showErrorLog();
    /// Empties the log and has the error button follow.
    void clearErrorLog();
    /// Sends the whole log; nothing when it is empty. A sheet runs over this window meanwhile,
    /// and an alert tells the outcome.
    void uploadErrorLog();

    /// Replaces the alerts (tests); not owned, outlives this window.
    void setAlerts(Alerts *alerts);

    VSTableView *errorTableView() const { return m_table; }
    ErrorQueueModel *errorQueueModel() const { return m_model; }
    UploadSheet *uploadSheet() const { return m_sheet; }
    ErrorLogUpload &upload() { return m_upload; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *uploadButton() const { return m_send; }

Q_SIGNALS:
    /// A row's "Check for Updates" was clicked: the software update window should open.
    void softwareUpdateRequested();

private:
    void notificationPosted(const ConsoleNotification &notification);
    void refreshTable();
    void uploadEnded(ErrorLogUpload::Outcome outcome);
    Alerts &alerts();

    AdminCore &m_core;
    ErrorLogUpload m_upload;
    std::unique_ptr<Alerts> m_ownAlerts;
    Alerts *m_alerts = nullptr;                   // m_ownAlerts, or the tests' (not owned)
    ErrorQueueModel *m_model = nullptr;           // child
    ErrorTableProxy *m_proxy = nullptr;           // child
    VSTableView *m_table = nullptr;               // child
    SortableHeader *m_sorting = nullptr;          // child of the table's header
    UploadSheet *m_sheet = nullptr;               // child
    QPushButton *m_clear = nullptr;               // child
    QPushButton *m_send = nullptr;                // child
};
