#pragma once

#include <QIdentityProxyModel>

#include <functional>
#include <optional>

/// The client outline model as the view edits it: group rows take a new name in place, client
/// rows are dragged (as the host names of the dragged clients, the "VSServicePBoard" payload)
/// and dropped onto a group or the heading, and client rows tell the reason for their state in
/// their tool tips. The source model only shows the core's state; the
/// changes go to the core through the hooks, and the source model follows them. Main thread.
class ClientOutlineProxy final : public QIdentityProxyModel
{
    Q_OBJECT
public:
    /// The payload's MIME type: the console's own format "VSServicePBoard".
    static inline const QString kServicePasteboardType = QStringLiteral("application/x-mendwick-vsservicepboard");

    enum class RowKind { Heading, Group, Client, Other };

    struct Hooks
    {
        std::function<RowKind(const QModelIndex &sourceIndex)> kind;
        std::function<QString(const QModelIndex &sourceIndex)> hostName;   // of a client row
        std::function<QString(const QModelIndex &sourceIndex)> groupName;  // of a group row
        /// A row's tool tip (the reason for a client's state); empty for none.
        std::function<QString(const QModelIndex &sourceIndex)> toolTip;
        /// Renames a group; refused when a top-level group has that name already.
        std::function<bool(const QString &group, const QString &newName)> renameGroup;
        /// Moves the clients of these host names into the group (empty: to the top level).
        std::function<void(const QStringList &hostNames, const QString &group)> moveClients;
    };

    explicit ClientOutlineProxy(Hooks hooks, QObject *parent = nullptr);

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;

    /// The host names a payload carries; empty for anything else.
    static QStringList hostNamesOf(const QMimeData *data);

private:
    RowKind kindOf(const QModelIndex &proxyIndex) const;
    /// The group a drop onto `parent` (at `row`, -1 for onto the row itself) lands in: the
    /// group's name, an empty text for the heading, nothing for a refused place.
    std::optional<QString> dropTarget(int row, const QModelIndex &parent) const;

    Hooks m_hooks;
};
