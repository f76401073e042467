#pragma once

#include "clientrow.h"

#include <QWidget>

#include <functional>

class AgentCalls;
class LogViewerController;
class QAbstractItemModel;
class QComboBox;
class QPlainTextEdit;
class QProgressBar;
class QTableView;

/// The window that shows one workstation's logs: a pop-up of the workstations, the list of the
/// chosen one's log files and crash reports, and the chosen file's text. Thin: the controller
/// fetches. It closes with Escape and the close shortcut; closing stops the fetches and empties
/// the list and the text. Main thread.
class LogViewerWindow final : public QWidget
{
    Q_OBJECT
public:
    using Clients = std::function<QList<ClientRow>()>;

    /// The pop-up offers the entries of the console's client menu (`clientMenu`, a
    /// ClientMenuModel, kept current by the window); `clients` gives the workstations by which
    /// an entry's id is found; `preferred` names the one to show first (the first selected), 0
    /// for none.
    LogViewerWindow(AgentCalls &calls, QAbstractItemModel *clientMenu, Clients clients, std::function<quint64()> preferred,
                    QWidget *parent);
    ~LogViewerWindow() override;

    /// Chooses the workstation in the pop-up (the one chosen before, else the first selected),
    /// brings the window to the front and fetches the chosen workstation's list.
    void showLogs();

    LogViewerController &controller() { return *m_controller; }
    QComboBox *sourcePopUp() const { return m_source; }
    QTableView *table() const { return m_table; }
    QPlainTextEdit *textView() const { return m_text; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void chooseSource();
    void sourceChosen();
    quint64 chosenId() const;

    Clients m_clients;
    std::function<quint64()> m_preferred;
    LogViewerController *m_controller = nullptr;   // child
    QComboBox *m_source = nullptr;
    QTableView *m_table = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QProgressBar *m_listSpinner = nullptr;
    QProgressBar *m_textSpinner = nullptr;
    bool m_selecting = false;   // the controller moves the selection: no new read
    quint64 m_shown = 0;        // the workstation whose list is shown (or asked for); 0 none
};
