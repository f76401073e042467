/*
 * Describes the columns of the job list in one table and derives from it both the model's columns
 * and the key that columnKey() gives for a column number. The two therefore agree by construction,
 * and the sorting in the panel can rely on them.
 */
#include "qmasterjobmodel.h"

#include "plistvalues.h"
#include "qmasterjobs.h"

#include <iterator>

namespace {
// A line's place here is its column number. The panel stretches column 0, so another first line
// would move the stretching too.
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

QList<RowTableModel::Column> jobColumns()
{
    QList<RowTableModel::Column> columns;
    for (const auto &column : kColumns)
        columns.append({QString::fromLatin1(column.key), QString::fromLatin1(column.title), column.show, {}});
    return columns;
}
} // namespace

QmasterJobModel::QmasterJobModel(QObject *parent)
    : PanelTableModel(jobColumns(), PanelImages::View::Outline,
                      [](const QVariantMap &job, const QString &key) {
                          return key == QLatin1String("name") ? Qmaster::statusImage(textOfValue(job.value(QStringLiteral("status"))))
                                                              : QString();
                      },
                      parent)
{
}

QString QmasterJobModel::columnKey(int column)
{
    // A number outside the table gives a null string instead of reading past its end.
    return column >= 0 && column < kColumnCount ? QString::fromLatin1(kColumns[column].key) : QString();
}
