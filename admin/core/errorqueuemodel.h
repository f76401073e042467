#pragma once

#include <QAbstractTableModel>
#include <QVariantList>

#include <memory>

class ErrorQueue;

/// The error queue as a table: one row per entry, newest first, in the queue's order (a row
/// index is the entry's index in the queue). Columns by identifier: "date", "hostname" (shown
/// without ".local." or ".virtual."), "description", "action" ("Check for Updates" for entries
/// of action type 1). New entries are inserted, removed ones removed; a sort or a clear resets.
///
/// Main thread only; refresh() follows the queue (the console calls it on
/// "vsMDWKErrorLabelRefresh").
class ErrorQueueModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { DateColumn, HostnameColumn, DescriptionColumn, ActionColumn, ColumnCount };
    enum Role {
        EntryRole = Qt::UserRole + 1,   // QVariantMap: the whole entry
        HostNameRole,                   // QString: the host name as the reporter spelt it
        ActionTypeRole,                 // int: 1 = "Check for Updates", else 0
        ErrorCodeRole,                  // qint64, or invalid for text entries
    };

    static inline const QString kCheckForUpdates = QStringLiteral("Check for Updates");

    explicit ErrorQueueModel(std::shared_ptr<ErrorQueue> errors, QObject *parent = nullptr);

    /// The column identifiers ("date", ...), in column order.
    static QString columnIdentifier(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /// Takes the queue as it is now; rows change one by one where the queue only grew at the
    /// top or lost entries, else the model resets.
    void refresh();

private:
    const std::shared_ptr<ErrorQueue> m_errors;
    QVariantList m_entries;
};
