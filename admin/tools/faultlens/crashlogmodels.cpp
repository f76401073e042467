#include "crashlogmodels.h"

#include "admincore.h"
#include "plistvalues.h"

#include <QFileInfo>
#include <QLocale>

CrashLogTableModel::CrashLogTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void CrashLogTableModel::setRows(const QList<QVariantMap> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

QString CrashLogTableModel::columnKey(int column)
{
    switch (column) {
    case FileColumn:
        return QStringLiteral("filename");
    case HostColumn:
        return QStringLiteral("hostname");
    case DateColumn:
        return QStringLiteral("date");
    case AppColumn:
        return QStringLiteral("app");
    case CauseColumn:
        return QStringLiteral("cause");
    default:
        return QString();
    }
}

std::optional<QVariantMap> CrashLogTableModel::recordAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return std::nullopt;
    return m_rows.at(row);
}

int CrashLogTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CrashLogTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CrashLogTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const QVariantMap &record = m_rows.at(index.row());
    const QVariant value = record.value(columnKey(index.column()));
    if (role == PanelRoles::SortValue)
        return value;
    if (role == PanelRoles::HostName)
        return record.value(QStringLiteral("hostname"));
    if (role == Qt::ToolTipRole && index.column() == FileColumn)
        return textOfValue(value);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case FileColumn:
        return QFileInfo(textOfValue(value)).fileName();
    case HostColumn:
        return AdminCore::friendlyServiceName(textOfValue(value));
    case DateColumn:
        return value.typeId() == QMetaType::QDateTime ? QLocale().toString(value.toDateTime().toLocalTime(), QLocale::ShortFormat)
                                                      : QString();
    default:
        return textOfValue(value);
    }
}

QVariant CrashLogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case FileColumn:
        return QStringLiteral("Log");
    case HostColumn:
        return QStringLiteral("Computer");
    case DateColumn:
        return QStringLiteral("Date");
    case AppColumn:
        return QStringLiteral("Application");
    case CauseColumn:
        return QStringLiteral("Cause");
    default:
        return QVariant();
    }
}

CrashStatisticsModel::CrashStatisticsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void CrashStatisticsModel::setRows(const QList<Faultlens::StatisticsRow> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int CrashStatisticsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CrashStatisticsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant CrashStatisticsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    const auto &[title, value] = m_rows.at(index.row());
    return index.column() == 0 ? QVariant(title) : QVariant(textOfValue(value));
}

QVariant CrashStatisticsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return section == 0 ? QStringLiteral("Statistic") : QStringLiteral("Value");
}
