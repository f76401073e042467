/*
 * Sets the columns of the backup table and the picture beside a backup's name, and leaves the rest
 * to the base model.
 */
#include "settlewisebackupmodel.h"

#include "settlewisebackups.h"

SettlewiseBackupModel::SettlewiseBackupModel(QObject *parent)
    : PanelTableModel({{QStringLiteral("name"), QStringLiteral("Name"), RowTableModel::Show::Value, {}},
                       {QStringLiteral("hostname"), QStringLiteral("Computer"), RowTableModel::Show::FriendlyHost, {}},
                       {QStringLiteral("date"), QStringLiteral("Date"), RowTableModel::Show::MediumDateTime, {}},
                       {QStringLiteral("items"), QStringLiteral("Items"), RowTableModel::Show::Value, {}}},
                      PanelImages::View::Table,
                      [](const QVariantMap &row, const QString &key) {
                          // The picture follows the row's "type", which has no column of its own.
                          // For every other key this function names no image.
                          return key == QLatin1String("name") ? SettlewiseBackups::typeImage(row.value(QStringLiteral("type")))
                                                              : QString();
                      },
                      parent)
{
}
