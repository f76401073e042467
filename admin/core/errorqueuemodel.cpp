/*
 * Shows the error queue as a table from a private copy of its list. Cells are read from that copy
 * alone, so a change in the queue stays unseen until refresh() compares the two lists. The
 * difference is then announced to the views as rows inserted at the top, as single rows removed,
 * or as a full reset.
 */
#include "errorqueuemodel.h"

#include "admincore.h"
#include "vserrorcallback.h"
#include "wirevalue.h"

namespace {
const QString kDate = QStringLiteral("date");
const QString kHostname = QStringLiteral("hostname");
const QString kDescription = QStringLiteral("description");
const QString kActionType = QStringLiteral("actionType");
const QString kErrorCode = QStringLiteral("errorcode");
} // namespace

ErrorQueueModel::ErrorQueueModel(std::shared_ptr<ErrorQueue> errors, QObject *parent)
    : QAbstractTableModel(parent), m_errors(std::move(errors))
{
    // Reads the member because the parameter has already been moved from; a null queue gives an
    // empty table.
    m_entries = m_errors ? m_errors->errorQueue() : QVariantList();
}

QString ErrorQueueModel::columnIdentifier(int column)
{
    switch (column) {
    case DateColumn:
        return kDate;
    case HostnameColumn:
        return kHostname;
    case DescriptionColumn:
        return kDescription;
    case ActionColumn:
        return QStringLiteral("action");
    default:
        return QString();
    }
}

int ErrorQueueModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int ErrorQueueModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ErrorQueueModel::data(const QModelIndex &index, int role) const
{
    // An index kept from before a removal may point past the end, so the row is checked as well.
    if (!index.isValid() || index.row() >= int(m_entries.size()))
        return {};
    const QVariantMap entry = dictionaryOf(m_entries.at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case DateColumn:
            return entry.value(kDate);
        case HostnameColumn:
            // Only the displayed name is shortened; HostNameRole returns the entry's own text.
            return AdminCore::friendlyServiceName(textOf(entry.value(kHostname)));
        case DescriptionColumn:
            return textOf(entry.value(kDescription));
        case ActionColumn:
            return integerOf(entry.value(kActionType)) == 1 ? kCheckForUpdates : QString();
        default:
            return {};
        }
    case Qt::ToolTipRole:
        return index.column() == DescriptionColumn ? QVariant(textOf(entry.value(kDescription))) : QVariant();
    case EntryRole:
        return entry;
    case HostNameRole:
        return textOf(entry.value(kHostname));
    case ActionTypeRole:
        return int(integerOf(entry.value(kActionType)));
    case ErrorCodeRole:
        // An entry without a code gives an invalid value, which keeps it distinct from a stored
        // code of 0.
        return entry.contains(kErrorCode) ? QVariant(integerOf(entry.value(kErrorCode))) : QVariant();
    default:
        return {};
    }
}

QVariant ErrorQueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case DateColumn:
        return QStringLiteral("Date");
    case HostnameColumn:
        return QStringLiteral("Computer");
    case DescriptionColumn:
        return QStringLiteral("Description");
    case ActionColumn:
        return QStringLiteral("Action");
    default:
        return {};
    }
}

void ErrorQueueModel::refresh()
{
    const QVariantList fresh = m_errors ? m_errors->errorQueue() : QVariantList();
    // With nothing changed no signal goes out, so views keep their selection and scroll position.
    if (fresh == m_entries)
        return;
    // New entries come in at the top: the old queue is the tail of the new one.
    if (fresh.size() > m_entries.size() && fresh.mid(fresh.size() - m_entries.size()) == m_entries) {
        // The last row is inclusive. With 3 old and 5 fresh entries, the fresh list from index 2
        // on equals the old one, and rows 0 to 1 are inserted. An empty old list also fits, so
        // first entries arrive as an insertion.
        beginInsertRows({}, 0, int(fresh.size() - m_entries.size()) - 1);
        m_entries = fresh;
        endInsertRows();
        return;
    }
    // Entries dropped (a workstation's errors): what is left keeps its order.
    if (fresh.size() < m_entries.size() && !fresh.isEmpty()) {
        // Walks the old list while f marks the next fresh entry to be found. Old A B C D against
        // fresh A C matches A and C, collects rows 1 and 3, and ends with f at 2. Of equal
        // neighbours the earlier is kept.
        qsizetype f = 0;
        QList<int> dropped;
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (f < fresh.size() && m_entries.at(i) == fresh.at(f))
                ++f;
            else
                dropped.append(int(i));
        }
        // A smaller f means that some fresh entry was not found in order, for instance when
        // entries were added as well as dropped. The copy is still untouched then, and the reset
        // below takes over.
        if (f == fresh.size()) {
            // Removes from the back so that the row numbers still to come stay right: row 3 goes
            // before row 1.
            for (auto it = dropped.crbegin(); it != dropped.crend(); ++it) {
                beginRemoveRows({}, *it, *it);
                m_entries.removeAt(*it);
                endRemoveRows();
            }
            return;
        }
    }
    // Reached after a clear, a sort or mixed changes, where no simple row change describes the
    // difference.
    beginResetModel();
    m_entries = fresh;
    endResetModel();
}
