#pragma once

#include "clientrow.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct ClientRow;

/// One client as the connection troubleshooter saw it when its window was filled.
struct TroubleshooterRow
{
    QString name;
    QString hostName;
    QByteArray icon;        // the client's icon (image file data), empty for none
    bool connected = false;
    int errorCode = 0;
    TrustRefusal trust = TrustRefusal::None;   // why its last connection was refused, if for a key

    static TroubleshooterRow of(const ClientRow &client);
};

/// The connection troubleshooter's decisions and texts: the status of a client, the advice for
/// it, and which row the window selects. The diagnosis comes from the client's state alone
/// (connected or not, error code); nothing here touches the network.
namespace ConnectionTroubleshooter {

/// The port agents fall back to when their own is unusable; named in the advice.
inline constexpr int kFallbackPort = 35011;

struct Status
{
    QString text;
    QString iconName;   // "TickIcon" or "ErrorIcon"
};
/// A workstation that is not connected because it refused the keys says so in place of "Not
/// connected".
Status statusFor(bool connected, int errorCode, TrustRefusal trust = TrustRefusal::None);

/// The advice shown when the console knows no client at all.
QString adviceWithoutClients();
/// The advice for one client: its diagnosis and what to try.
QString adviceFor(const TroubleshooterRow &row);

/// The row `showConnectionTroubleshooter` selects: the first client that is not connected or
/// has an error code, else row 0; -1 when there are no rows.
int troubledRow(const QList<TroubleshooterRow> &rows);
/// The row of the client with exactly this host name; -1 when none.
int rowForHostName(const QList<TroubleshooterRow> &rows, const QString &hostName);

} // namespace ConnectionTroubleshooter

/// The troubleshooter's client table: columns "hostname" (the client's name, its icon) and
/// "status" (the status text, its icon's name). Rows are a snapshot, replaced whole when the
/// window is filled again. Main thread.
class TroubleshooterModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { HostnameColumn, StatusColumn, ColumnCount };
    enum Role {
        IconDataRole = Qt::UserRole + 1,   // "hostname": the client's icon data
        IconNameRole,                      // "status": "TickIcon" or "ErrorIcon"
    };

    using QAbstractTableModel::QAbstractTableModel;

    /// The column identifiers, in column order.
    static QStringList columnIdentifiers();

    void setRows(QList<TroubleshooterRow> rows);
    const QList<TroubleshooterRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<TroubleshooterRow> m_rows;
};
