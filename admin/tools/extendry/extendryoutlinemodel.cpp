/*
 * Shows plug-ins as top-level rows with one child row per workstation, and turns edits of the
 * Disabled and Access columns into change requests. A child's values live in a map under the keys
 * of columnKey(), the plug-in's own in its item, and data() picks between the two. setData()
 * writes the edit into the rows first and then emits changeRequested(), so the view shows the new
 * value before any workstation has answered. isEditable() decides for display, flags and edits
 * alike.
 */
#include "extendryoutlinemodel.h"

#include "servicename.h"
#include "folding.h"
#include "plistvalues.h"

namespace {

// Shared by columnKey(), data() and setData(), so an edit lands under the same key that the
// display reads.
const QString kDisabled = QStringLiteral("disabled");
const QString kAccessType = QStringLiteral("accessType");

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
        // An unlisted state gives an empty name, which means no picture of its own.
        return QString();
    }
}

} // namespace

ExtendryOutlineModel::ExtendryOutlineModel(QObject *parent)
    : FoldedItemModel(ColumnCount, parent)
{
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

// A value that is missing gives no title at all, which is different from 0, "All Users". Any other
// number that is not the mixed mark reads "Current User".
QString ExtendryOutlineModel::accessTitle(const QVariant &accessType)
{
    if (!accessType.isValid() || accessType.isNull())
        return QString();
    const qint64 value = integerOf(accessType);
    // Has to come before the test for 0, or copies that differ would be shown as one of the two
    // definite types.
    if (value == Folding::kMixed)
        return Folding::kVarious;
    return value == 0 ? QStringLiteral("All Users") : QStringLiteral("Current User");
}

QString ExtendryOutlineModel::accessImage(int accessType)
{
    if (accessType == 0)
        return QStringLiteral("NSEveryone");
    // Stricter than accessTitle(): a value of 2 has the title "Current User" but no picture, and
    // neither has the mixed mark.
    return accessType == 1 ? QStringLiteral("NSUser") : QString();
}

bool ExtendryOutlineModel::isEditable(const QModelIndex &index) const
{
    if (index.column() != DisabledColumn && index.column() != AccessColumn)
        return false;
    // A plug-in's row can be edited even when its copies differ, as setData() then sets all of
    // them to one value.
    if (isTopLevel(index))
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
    // From here on a null `entry` means a plug-in's row and nothing else; the choices between
    // `entry` and `item` below rely on it.
    if (!isTopLevel(index) && !entry)
        return QVariant();

    if (role == Qt::CheckStateRole) {
        if (index.column() != DisabledColumn || !isEditable(index))
            return QVariant();
        // A copy is either on or off, so its flag becomes 1 or 0, while a plug-in's row passes on
        // the value kept for all its copies.
        return entry ? checkStateOf(Folding::flagOf(entry->value(kDisabled)) ? 1 : 0) : checkStateOf(item->disabled);
    }
    // A plug-in's row stands for several workstations, so it has no host name to give.
    if (role == PanelRoles::HostName)
        return entry ? QVariant(hostAt(index)) : QVariant();
    if (PanelImages::isImageRole(role)) {
        // A plug-in's row shows the picture of its state, a workstation's row its computer icon;
        // an access type shows the picture of its entry in the pop-up.
        QString own;
        if (!entry && index.column() == NameColumn)
            own = imageOfState(item->state);
        else if (const QVariant access = entry ? entry->value(kAccessType) : item->accessType;
                 index.column() == AccessColumn && isEditable(index) && !accessTitle(access).isEmpty())
            own = accessImage(int(integerOf(access)));
        return imageData(index, role, own, columnKey(index.column()), hostAt(index));
    }
    if (role == Qt::ToolTipRole && !entry && index.column() == NameColumn)
        return item->fileName;
    // Sorting gets the stored value rather than the shown text, so access types are ordered by
    // number and not by title.
    if (role == PanelRoles::SortValue)
        return entry ? entry->value(columnKey(index.column())) : item->valueForKey(columnKey(index.column()));
    if (role == Qt::EditRole && index.column() == AccessColumn)
        return entry ? entry->value(kAccessType) : item->accessType;
    if (role != Qt::DisplayRole)
        return QVariant();
    // The check box already shows this value; text would repeat it beside the box.
    if (index.column() == DisabledColumn)
        return QVariant();
    // The state belongs to the plug-in's item, so it applies to all child rows under it: a host
    // "edit-1.local." reads "Missing on edit-1" and shows no access type.
    const bool missing = item->state == VSPluginItem::MissingOnSome;
    if (index.column() == AccessColumn) {
        if (entry && missing)
            return QVariant();
        return accessTitle(entry ? entry->value(kAccessType) : item->accessType);
    }
    if (!entry)
        return item->valueForKey(columnKey(index.column()));
    if (index.column() == NameColumn) {
        const QString host = friendlyServiceName(hostAt(index));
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
    Qt::ItemFlags flags = rowFlags(index);
    // A row without flags is left so; adding one here would make an invalid or disabled row
    // respond to clicks.
    if (flags != Qt::NoItemFlags && isEditable(index))
        flags |= index.column() == DisabledColumn ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return flags;
}

// All checks come before the first write, so a refused edit leaves the rows and the workstations
// as they were.
bool ExtendryOutlineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const bool check = index.column() == DisabledColumn && role == Qt::CheckStateRole;
    const bool access = index.column() == AccessColumn && role == Qt::EditRole;
    if ((!check && !access) || !isEditable(index) || !itemAt(index))
        return false;
    int newValue = 0;
    if (check) {
        // Only a full check disables; a partly checked value counts as 0, which enables.
        newValue = value.toInt() == Qt::Checked ? 1 : 0;
    } else {
        // The number check is needed because toInt() gives 0 for text such as "abc", which would
        // pass as "All Users". The mixed value is no valid choice either.
        if (!isPlistNumber(value) || (value.toInt() != 0 && value.toInt() != 1))
            return false;
        newValue = value.toInt();
    }
    const QString key = check ? kDisabled : kAccessType;
    VSPluginItem &item = editableItem(index);
    Extendry::PluginRequest request;
    request.kind = check ? Extendry::PluginRequest::Enable : Extendry::PluginRequest::Access;
    request.value = newValue;
    if (isTopLevel(index)) {
        // A copy keeps its disabled flag as a bool, while the item keeps a number. The access type
        // is a number in both places.
        for (QVariantMap &child : item.children)
            child.insert(key, check ? QVariant(newValue == 1) : QVariant(newValue));
        if (check)
            item.disabled = newValue;
        else
            item.accessType = newValue;
        // Taken after the edit, so the request carries the row with its new values.
        request.plugin = item;
        rowAndChildrenChanged(index.row());
    } else {
        // Only this workstation's copy changes, and the request then names that copy instead of
        // the whole row.
        item.children[index.row()].insert(key, check ? QVariant(newValue == 1) : QVariant(newValue));
        request.plugin = item.copyAt(index.row());
        Q_EMIT dataChanged(index, index);
    }
    // Emitted last, when the rows and the view already agree, so a listener that reads the model
    // finds the edit in place.
    Q_EMIT changeRequested(request);
    return true;
}
