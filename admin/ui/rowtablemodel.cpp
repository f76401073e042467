/*
 * Turns a list of dictionaries into table cells: data() takes the row's map and the column's
 * identifier, and displayText() formats the value by the column's rule. The rows change in two
 * ways, whole through setRows() or one tick at a time through setData(). A check box column reads
 * and writes the fixed key "selected", whatever its own identifier is.
 */
#include "rowtablemodel.h"

#include "admincore.h"
#include "wirevalue.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QLocale>

#include <algorithm>

RowTableModel::RowTableModel(QList<Column> columns, QObject *parent) : QAbstractTableModel(parent), m_columns(std::move(columns)) {}

void RowTableModel::setRows(QList<QVariantMap> rows)
{
    // The reset makes attached views drop their selection, and indexes kept from before are no
    // longer valid.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int RowTableModel::columnOf(const QString &identifier) const
{
    // When two columns share an identifier, the leftmost one is found.
    for (int column = 0; column < m_columns.size(); ++column) {
        if (m_columns.at(column).identifier == identifier)
            return column;
    }
    return -1;
}

QList<QVariantMap> RowTableModel::rowsOf(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        // A selected row usually comes as one index per cell, so row numbers are collected once
        // each: cells in rows 4, 1 and 4 give rows 1 and 4. Indexes of another model, a sorting
        // proxy for example, are skipped; the caller maps them to this model first.
        if (index.isValid() && index.model() == this && index.row() < m_rows.size() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    QList<QVariantMap> selected;
    for (int row : std::as_const(rows))
        selected.append(m_rows.at(row));
    return selected;
}

int RowTableModel::rowCount(const QModelIndex &parent) const
{
    // Qt asks this for cells too, and a table's cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RowTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString RowTableModel::mediumDateTime(const QDateTime &date, const QLocale &locale)
{
    if (!date.isValid())
        return {};
    // The long forms without the weekday and with the month's short name; the time without its
    // zone.
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    // Four d's are the weekday's full name, so the day number stays: "dddd, MMMM d, yyyy" becomes
    // "MMMM d, yyyy" here and "MMM d, yyyy" in the next step.
    dateFormat.replace(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")), QString());
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // The zone goes together with the space before it and its parentheses: "h:mm:ss AP t" becomes
    // "h:mm:ss AP".
    timeFormat.replace(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")), QString());
    // Converted before date and time are split, because the day can change: 23:30 UTC on March 5
    // is 01:30 on March 6 at UTC+2.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), dateFormat.trimmed()) + QLatin1Char(' ')
           + locale.toString(local.time(), timeFormat.trimmed());
}

QString RowTableModel::displayText(const QVariant &value, Show show)
{
    switch (show) {
    case Show::FriendlyHost:
        return AdminCore::friendlyServiceName(value.toString());
    case Show::MediumDateTime:
        return mediumDateTime(value.toDateTime());
    case Show::LastPathComponent: {
        const QString path = value.toString();
        // Skipping empty sections lets a trailing slash pass: "/Library/Caches/" gives "Caches".
        return path.section(u'/', -1, -1, QString::SectionSkipEmpty);
    }
    case Show::Percent:
        return value.isValid() && !value.isNull() ? value.toString() + u'%' : QString();
    case Show::Value:
    case Show::Selected:
        break;
    }
    return value.toString();
}

QVariant RowTableModel::data(const QModelIndex &index, int role) const
{
    // Also refuses indexes of other models and rows out of range, which the at() calls below rely
    // on.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QVariantMap &row = m_rows.at(index.row());
    const Column &column = m_columns.at(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return column.show == Show::Selected ? QVariant() : QVariant(displayText(row.value(column.identifier), column.show));
    case Qt::CheckStateRole:
        // No value means no box; answering Unchecked would draw one in every column.
        if (column.show != Show::Selected)
            return {};
        return integerOf(row.value(QStringLiteral("selected"))) != 0 ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole:
        return column.decoration ? column.decoration(row) : QVariant();
    case RowRole:
        return row;
    default:
        return {};
    }
}

bool RowTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || m_columns.at(index.column()).show != Show::Selected)
        return false;
    // Only Checked (2) stores 1; a partial tick (1) stores 0 like an empty box.
    m_rows[index.row()].insert(QStringLiteral("selected"), Qt::CheckState(value.toInt()) == Qt::Checked ? 1 : 0);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags RowTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Without this flag the standard delegate ignores clicks on the box and setData() is not
    // called.
    if (m_columns.at(index.column()).show == Show::Selected)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size())
        return {};
    return m_columns.at(section).title;
}
