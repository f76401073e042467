#include "qmasterjobmodel.h"

#include "admincore.h"
#include "plistvalues.h"
#include "qmasterjobs.h"

#include <algorithm>

namespace {
struct Column
{
    const char *key;
    const char *title;
};
constexpr Column kColumns[] = {
    {"name", "Job"},          {"hostname", "Computer"},   {"status", "Status"},
    {"percentComplete", "Progress"}, {"batchname", "Batch"}, {"clustername", "Cluster"},
};
constexpr int kColumnCount = int(std::size(kColumns));
} // namespace

QmasterJobModel::QmasterJobModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void QmasterJobModel::setRows(const QList<QVariantMap> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

QList<QVariantMap> QmasterJobModel::rowsOf(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && index.model() == this && index.row() < m_rows.size() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    QList<QVariantMap> selected;
    for (int row : rows)
        selected.append(m_rows.at(row));
    return selected;
}

QString QmasterJobModel::columnKey(int column)
{
    return column >= 0 && column < kColumnCount ? QString::fromLatin1(kColumns[column].key) : QString();
}

int QmasterJobModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int QmasterJobModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant QmasterJobModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= kColumnCount)
        return QVariant();
    const QVariantMap &job = m_rows.at(index.row());
    const QString key = columnKey(index.column());
    const QVariant value = job.value(key);
    switch (role) {
    case Qt::DisplayRole:
        if (key == QLatin1String("percentComplete"))
            return value.isValid() && !value.isNull() ? QVariant(textOfValue(value) + u'%') : QVariant();
        if (key == QLatin1String("hostname"))
            return AdminCore::friendlyServiceName(value.toString());
        return value.isValid() && !value.isNull() ? QVariant(textOfValue(value)) : QVariant();
    case PanelRoles::SortValue:
        return value;
    case PanelRoles::HostName:
        return job.value(QStringLiteral("hostname"));
    case PanelRoles::ImageName:
    case Qt::DecorationRole: {
        if (key != QLatin1String("name"))
            return QVariant();
        const QString image = Qmaster::statusImage(textOfValue(job.value(QStringLiteral("status"))));
        if (role == PanelRoles::ImageName)
            return image;
        return m_images ? m_images(image) : QVariant();
    }
    default:
        return QVariant();
    }
}

QVariant QmasterJobModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return QVariant();
    return QString::fromLatin1(kColumns[section].title);
}
