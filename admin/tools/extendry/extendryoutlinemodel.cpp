#include "extendryoutlinemodel.h"

#include "servicename.h"
#include "folding.h"
#include "plistvalues.h"

namespace {

// internalId of a plug-in row; a copy's row carries its plug-in's position + 1.
constexpr quintptr kTopLevel = 0;

const QString kDisabled = QStringLiteral("disabled");
const QString kAccessType = QStringLiteral("accessType");

Qt::CheckState checkStateOf(int value)
{
    if (value == Folding::kMixed)
        return Qt::PartiallyChecked;
    return value != 0 ? Qt::Checked : Qt::Unchecked;
}

QString imageOfState(int state)
{
    switch (state) {
    case VSPluginItem::Agreeing:
        return QStringLiteral("TickIcon");
    case VSPluginItem::VersionsDiffer:
    case VSPluginItem::EnabledDiffers:
    case VSPluginItem::AccessDiffers:
        return QStringLiteral("WarningIcon");
    case VSPluginItem::MissingOnSome:
        return QStringLiteral("ErrorIcon");
    default:
        return QString();
    }
}

} // namespace

ExtendryOutlineModel::ExtendryOutlineModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

void ExtendryOutlineModel::setRows(const QList<VSPluginItem> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

QString ExtendryOutlineModel::columnKey(int column)
{
    switch (column) {
    case NameColumn:
        return QStringLiteral("name");
    case VersionColumn:
        return QStringLiteral("version");
    case TypeColumn:
        return QStringLiteral("type");
    case DisabledColumn:
        return kDisabled;
    case AccessColumn:
        return kAccessType;
    default:
        return QString();
    }
}

QString ExtendryOutlineModel::accessTitle(const QVariant &accessType)
{
    if (!accessType.isValid() || accessType.isNull())
        return QString();
    const qint64 value = integerOf(accessType);
    if (value == Folding::kMixed)
        return Folding::kVarious;
    return value == 0 ? QStringLiteral("All Users") : QStringLiteral("Current User");
}

const VSPluginItem *ExtendryOutlineModel::itemAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const qsizetype row = index.internalId() == kTopLevel ? index.row() : qsizetype(index.internalId() - 1);
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

const QVariantMap *ExtendryOutlineModel::entryAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == kTopLevel)
        return nullptr;
    const VSPluginItem *item = itemAt(index);
    if (!item || index.row() >= item->shownChildren().size())
        return nullptr;
    return &item->shownChildren().at(index.row());
}

QModelIndex ExtendryOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return QModelIndex();
    if (!parent.isValid())
        return row < m_rows.size() ? createIndex(row, column, kTopLevel) : QModelIndex();
    if (parent.internalId() != kTopLevel || parent.column() != 0 || row >= rowCount(parent))
        return QModelIndex();
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex ExtendryOutlineModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kTopLevel)
        return QModelIndex();
    return createIndex(int(child.internalId() - 1), 0, kTopLevel);
}

int ExtendryOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_rows.size());
    if (parent.internalId() != kTopLevel || parent.column() != 0)
        return 0;
    const VSPluginItem *item = itemAt(parent);
    // Where the copies agree, nothing unfolds.
    return item && item->state > VSPluginItem::Agreeing ? int(item->shownChildren().size()) : 0;
}

int ExtendryOutlineModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool ExtendryOutlineModel::isEditable(const QModelIndex &index) const
{
    if (index.column() != DisabledColumn && index.column() != AccessColumn)
        return false;
    if (index.internalId() == kTopLevel)
        return true;
    // A missing workstation's row has no copy to change.
    const VSPluginItem *item = itemAt(index);
    return item && item->state != VSPluginItem::MissingOnSome && entryAt(index);
}

QVariant ExtendryOutlineModel::data(const QModelIndex &index, int role) const
{
    const VSPluginItem *item = itemAt(index);
    if (!item)
        return QVariant();
    const QVariantMap *entry = entryAt(index);
    if (index.internalId() != kTopLevel && !entry)
        return QVariant();

    if (role == Qt::CheckStateRole) {
        if (index.column() != DisabledColumn || !isEditable(index))
            return QVariant();
        return entry ? checkStateOf(Folding::flagOf(entry->value(kDisabled)) ? 1 : 0) : checkStateOf(item->disabled);
    }
    if (role == PanelRoles::HostName)
        return entry ? entry->value(QStringLiteral("hostname")) : QVariant();
    if (role == PanelRoles::ImageName || role == Qt::DecorationRole) {
        if (entry || index.column() != NameColumn)
            return QVariant();
        const QString image = imageOfState(item->state);
        if (role == PanelRoles::ImageName)
            return image;
        return m_images && !image.isEmpty() ? m_images(image) : QVariant();
    }
    if (role == Qt::ToolTipRole && !entry && index.column() == NameColumn)
        return item->fileName;
    if (role == PanelRoles::SortValue)
        return entry ? entry->value(columnKey(index.column())) : item->valueForKey(columnKey(index.column()));
    if (role == Qt::EditRole && index.column() == AccessColumn)
        return entry ? entry->value(kAccessType) : item->accessType;
    if (role != Qt::DisplayRole)
        return QVariant();
    if (index.column() == DisabledColumn)
        return QVariant();
    const bool missing = item->state == VSPluginItem::MissingOnSome;
    if (index.column() == AccessColumn) {
        if (entry && missing)
            return QVariant();
        return accessTitle(entry ? entry->value(kAccessType) : item->accessType);
    }
    if (!entry)
        return item->valueForKey(columnKey(index.column()));
    if (index.column() == NameColumn) {
        const QString host = friendlyServiceName(entry->value(QStringLiteral("hostname")).toString());
        return missing ? QStringLiteral("Missing on %1").arg(host) : host;
    }
    return entry->value(columnKey(index.column()));
}

QVariant ExtendryOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn:
        return QStringLiteral("Plug-in");
    case VersionColumn:
        return QStringLiteral("Version");
    case TypeColumn:
        return QStringLiteral("Type");
    case DisabledColumn:
        return QStringLiteral("Disabled");
    case AccessColumn:
        return QStringLiteral("Access");
    default:
        return QVariant();
    }
}

Qt::ItemFlags ExtendryOutlineModel::flags(const QModelIndex &index) const
{
    if (!itemAt(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (isEditable(index))
        flags |= index.column() == DisabledColumn ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    if (rowCount(index) == 0)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

bool ExtendryOutlineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const bool check = index.column() == DisabledColumn && role == Qt::CheckStateRole;
    const bool access = index.column() == AccessColumn && role == Qt::EditRole;
    if ((!check && !access) || !isEditable(index) || !itemAt(index))
        return false;
    int newValue = 0;
    if (check) {
        newValue = value.toInt() == Qt::Checked ? 1 : 0;
    } else {
        if (!isPlistNumber(value) || (value.toInt() != 0 && value.toInt() != 1))
            return false;
        newValue = value.toInt();
    }
    const QString key = check ? kDisabled : kAccessType;
    VSPluginItem &item = m_rows[qsizetype(itemAt(index) - m_rows.constData())];
    Extendry::PluginRequest request;
    request.kind = check ? Extendry::PluginRequest::Enable : Extendry::PluginRequest::Access;
    request.value = newValue;
    if (index.internalId() == kTopLevel) {
        for (QVariantMap &child : item.children)
            child.insert(key, check ? QVariant(newValue == 1) : QVariant(newValue));
        if (check)
            item.disabled = newValue;
        else
            item.accessType = newValue;
        request.plugin = item;
        const QModelIndex first = this->index(index.row(), 0);
        Q_EMIT dataChanged(first, this->index(index.row(), ColumnCount - 1));
        if (const int children = rowCount(first); children > 0)
            Q_EMIT dataChanged(this->index(0, 0, first), this->index(children - 1, ColumnCount - 1, first));
    } else {
        QVariantMap &child = item.children[index.row()];
        child.insert(key, check ? QVariant(newValue == 1) : QVariant(newValue));
        request.plugin = child;
        Q_EMIT dataChanged(index, index);
    }
    Q_EMIT changeRequested(request);
    return true;
}
