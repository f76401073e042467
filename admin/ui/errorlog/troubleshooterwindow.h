#pragma once

#include "connectiontroubleshooter.h"

#include <QWidget>

#include <functional>
#include <optional>

class QIdentityProxyModel;
class QTableView;
class QTextBrowser;

/// The connection troubleshooter: every client the console knows, with its connection state,
/// and for the selected one the diagnosis and what to try. The clients are a snapshot taken
/// each time the window is filled; the text follows the table's selection. Main thread.
class TroubleshooterWindow final : public QWidget
{
    Q_OBJECT
public:
    /// The clients in the console's order (every client of the outline, group members too).
    using Clients = std::function<QList<TroubleshooterRow>()>;

    TroubleshooterWindow(Clients clients, QWidget *parent);

    /// Fills the window and selects the first client that is not connected or has an error,
    /// else the first; then brings it to the front.
    void showConnectionTroubleshooter();
    /// Fills the window, brings it to the front and selects the client with this id (the
    /// outline's selected client; 0 when a group or nothing is selected).
    void troubleshootConnection(quint64 clientId);
    /// Takes a new snapshot; selects row 0, or shows the advice for no clients at all.
    void populate();
    /// While the window is shown: a new snapshot (a connection failed, a client went), the
    /// client that was selected staying selected while it is listed.
    void refreshIfShown();

    QTableView *troubleshooterTableView() const { return m_table; }
    QTextBrowser *troubleshooterTextView() const { return m_text; }
    TroubleshooterModel *model() const { return m_model; }

private:
    void bringToFront();
    void selectRow(int row);
    void selectionChanged();
    void showText(const QString &text);

    const Clients m_clients;
    TroubleshooterModel *m_model = nullptr;     // child
    QIdentityProxyModel *m_proxy = nullptr;     // child
    QTableView *m_table = nullptr;              // child
    QTextBrowser *m_text = nullptr;             // child
};
