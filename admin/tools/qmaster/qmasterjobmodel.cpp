#include "qmasterjobmodel.h"

#include "plistvalues.h"
#include "qmasterjobs.h"

#include <iterator>

namespace {
const struct
{
    const char *key;
    const char *title;
    RowTableModel::Show show;
} kColumns[] = {
    {"name", "Job", RowTableModel::Show::Value},
    {"hostname", "Computer", RowTableModel::Show::FriendlyHost},
    {"status", "Status", RowTableModel::Show::Value},
    {"percentComplete", "Progress", RowTableModel::Show::Percent},
    {"batchname", "Batch", RowTableModel::Show::Value},
    {"clustername", "Cluster", RowTableModel::Show::Value},
};
constexpr int kColumnCount = int(std::size(kColumns));

QString imageOf(const QVariantMap &job)
{
    return Qmaster::statusImage(textOfValue(job.value(QStringLiteral("status"))));
}
} // namespace

QmasterJobModel::QmasterJobModel(QObject *parent)
    : RowTableModel(
          [this] {
              QList<Column> columns;
              for (const auto &column : kColumns) {
                  Column shown{QString::fromLatin1(column.key), QString::fromLatin1(column.title), column.show, {}};
                  if (shown.identifier == QLatin1String("name"))
                      shown.decoration = [this](const QVariantMap &job) { return m_images ? m_images(imageOf(job)) : QVariant(); };
                  columns << shown;
              }
              return columns;
          }(),
          parent)
{
}

QString QmasterJobModel::columnKey(int column)
{
    return column >= 0 && column < kColumnCount ? QString::fromLatin1(kColumns[column].key) : QString();
}

QVariant QmasterJobModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QVariantMap &job = rows().at(index.row());
    const QString key = columnKey(index.column());
    switch (role) {
    case PanelRoles::SortValue:
        return job.value(key);
    case PanelRoles::HostName:
        return job.value(QStringLiteral("hostname"));
    case PanelRoles::ImageName:
        return key == QLatin1String("name") ? QVariant(imageOf(job)) : QVariant();
    default:
        return RowTableModel::data(index, role);
    }
}
