#include "settlewisebackupmodel.h"

#include "settlewisebackups.h"

SettlewiseBackupModel::SettlewiseBackupModel(QObject *parent)
    : RowTableModel({{QStringLiteral("name"), QStringLiteral("Name"), RowTableModel::Show::Value, {}},
                     {QStringLiteral("hostname"), QStringLiteral("Computer"), RowTableModel::Show::FriendlyHost, {}},
                     {QStringLiteral("date"), QStringLiteral("Date"), RowTableModel::Show::MediumDateTime, {}},
                     {QStringLiteral("items"), QStringLiteral("Items"), RowTableModel::Show::Value, {}}},
                    parent)
{
}

QVariant SettlewiseBackupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows().size())
        return {};
    const QVariantMap &row = rows().at(index.row());
    const QString key = columns().at(index.column()).identifier;
    const bool named = key == QLatin1String("name");
    switch (role) {
    case PanelRoles::ImageName:
        return named ? SettlewiseBackups::typeImage(row.value(QStringLiteral("type"))) : QVariant();
    case Qt::DecorationRole: {
        const QString image = named ? SettlewiseBackups::typeImage(row.value(QStringLiteral("type"))) : QString();
        return m_images && !image.isEmpty() ? m_images(image) : QVariant();
    }
    case PanelRoles::HostName:
        return row.value(QStringLiteral("hostname"));
    case PanelRoles::SortValue:
        return row.value(key);
    default:
        return RowTableModel::data(index, role);
    }
}
