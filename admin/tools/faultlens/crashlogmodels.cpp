/*
 * Sets up the two crash tables by handing column lists to their base models. logColumns() feeds
 * both the log table's constructor and columnKey(), so the columns shown and the keys looked up
 * for them stay in step.
 */
#include "crashlogmodels.h"

namespace {
QList<RowTableModel::Column> logColumns()
{
    using Show = RowTableModel::Show;
    // The order must follow ColumnIndex, which counts from 0: "date" at position 2 is DateColumn.
    return {{QStringLiteral("filename"), QStringLiteral("Log"), Show::LastPathComponent, {}},
            {QStringLiteral("hostname"), QStringLiteral("Computer"), Show::FriendlyHost, {}},
            {QStringLiteral("date"), QStringLiteral("Date"), Show::MediumDateTime, {}},
            {QStringLiteral("app"), QStringLiteral("Application"), Show::Value, {}},
            {QStringLiteral("cause"), QStringLiteral("Cause"), Show::Value, {}}};
}
} // namespace

CrashLogTableModel::CrashLogTableModel(QObject *parent)
    : PanelTableModel(logColumns(), PanelImages::View::Table,
                      [](const QVariantMap &, const QString &key) {
                          return key == QLatin1String("filename") ? QStringLiteral("crash") : QString();
                      },
                      parent)
{
}

QString CrashLogTableModel::columnKey(int column)
{
    static const QList<RowTableModel::Column> columns = logColumns();
    // A column out of range, such as -1 or ColumnCount, gives an empty key.
    return column >= 0 && column < columns.size() ? columns.at(column).identifier : QString();
}

CrashStatisticsModel::CrashStatisticsModel(QObject *parent)
    : RowTableModel({{QStringLiteral("desc"), QStringLiteral("Statistic"), Show::Value, {}},
                     {QStringLiteral("value"), QStringLiteral("Value"), Show::Value, {}}},
                    parent)
{
}
