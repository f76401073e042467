/*
 * Presents groups, their settings and the reported workstation paths as a three-level Qt tree
 * whose indexes carry numbers instead of pointers. index() packs the position of the parent into
 * the internal id, placeOf() unpacks it, and rowCount(), data() and flags() use the result to find
 * their entry in m_rows. The rows change through setRows(), which resets the model, or through
 * changeValues(), which announces the cells. Typed text takes the opposite way: setData() emits
 * editRequested() and stores nothing, so a new path shows only after one of those two calls.
 */
#include "wayfoldoutlinemodel.h"

#include "servicename.h"

#include <QFont>

namespace {

// An index's internal id tells its level: 0 a group's row; group + 1 (below 1 << 16) a
// setting's row; (group + 1) << 16 | (setting + 1) a workstation's row.
constexpr quintptr kLevelShift = 16;

// The + 1 keeps the settings of group 0 apart from id 0, which marks a group's own row.
quintptr settingId(int group)
{
    return quintptr(group + 1);
}

// Group 2, setting 3 gives (3 << 16) | 4 = 0x30004; placeOf() subtracts 1 from each half to get 2
// and 3 back. A setting number has to stay below 65535, or it would spill into the group's bits.
quintptr hostId(int group, int setting)
{
    return (quintptr(group + 1) << kLevelShift) | quintptr(setting + 1);
}

QFont boldSmall()
{
    QFont font;
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

} // namespace

WayfoldOutlineModel::WayfoldOutlineModel(QObject *parent) : QAbstractItemModel(parent) {}

void WayfoldOutlineModel::setRows(QList<Wayfold::Group> rows)
{
    // The reset makes views drop their indexes. Without it, an old id could name a row that the
    // new tree no longer has.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// `change` may alter values but must not add or remove rows: only dataChanged() follows, which
// tells a view nothing about a new shape. The groups' own rows are not announced, so a changed
// group name would not be redrawn.
void WayfoldOutlineModel::changeValues(const std::function<void(QList<Wayfold::Group> &rows)> &change)
{
    change(m_rows);
    for (int g = 0; g < m_rows.size(); ++g) {
        const QModelIndex group = index(g, 0);
        const int settings = rowCount(group);
        if (settings == 0)
            continue;
        // Both corners of dataChanged() must share a parent, hence one signal per group and one
        // per setting. The settings' rows are included because one workstation's new path can
        // change the common path shown above it.
        Q_EMIT dataChanged(index(0, 0, group), index(settings - 1, ColumnCount - 1, group));
        for (int s = 0; s < settings; ++s) {
            const QModelIndex setting = index(s, 0, group);
            const int hosts = rowCount(setting);
            if (hosts > 0)
                Q_EMIT dataChanged(index(0, 0, setting), index(hosts - 1, ColumnCount - 1, setting));
        }
    }
}

WayfoldOutlineModel::Place WayfoldOutlineModel::placeOf(const QModelIndex &index)
{
    if (!index.isValid())
        return {};
    const quintptr id = index.internalId();
    // A group's row has no ancestors to encode, so its number is simply the row of the index. At
    // the deeper levels the id gives the ancestors and the row gives the last part.
    if (id == 0)
        return {index.row(), -1, -1};
    if (id < (quintptr(1) << kLevelShift))
        return {int(id - 1), index.row(), -1};
    return {int((id >> kLevelShift) - 1), int((id & ((quintptr(1) << kLevelShift) - 1)) - 1), index.row()};
}

QModelIndex WayfoldOutlineModel::indexOf(const Place &place, int column) const
{
    if (place.group < 0 || place.group >= m_rows.size())
        return {};
    const QModelIndex group = index(place.group, column);
    if (place.setting < 0)
        return group;
    // The parent is taken in column 0 whatever `column` is, because rowCount() reports no children
    // under the other columns and index() would then return an invalid index.
    const QModelIndex setting = index(place.setting, column, index(place.group, 0));
    if (place.host < 0)
        return setting;
    return index(place.host, column, index(place.setting, 0, index(place.group, 0)));
}

// The pointer leads into m_rows and is good only until the rows change. A group's row gives null,
// as its setting is -1.
const Wayfold::Setting *WayfoldOutlineModel::settingAt(const Place &place) const
{
    if (place.group < 0 || place.group >= m_rows.size())
        return nullptr;
    const Wayfold::Group &group = m_rows.at(place.group);
    if (place.setting < 0 || place.setting >= group.children.size())
        return nullptr;
    return &group.children.at(place.setting);
}

bool WayfoldOutlineModel::hasReset(const QModelIndex &index) const
{
    const Place place = placeOf(index);
    const Wayfold::Setting *setting = settingAt(place);
    // The null test has to come before m_rows.at(): a non-null setting proves that the group
    // number is in range.
    return place.host >= 0 && setting && !setting->readOnly && !m_rows.at(place.group).readOnly;
}

QModelIndex WayfoldOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex() checks against rowCount() and columnCount(), so a workstation's row, which has no
    // children, never gets past this line as a parent.
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    const Place above = placeOf(parent);
    if (above.setting < 0)
        return createIndex(row, column, settingId(above.group));
    return createIndex(row, column, hostId(above.group, above.setting));
}

// The index built here must match the one index() makes for the same row in column 0, id included,
// since Qt compares indexes by row, column and id. For id 0x30004 the parent is row 3 with id 3,
// and the parent of that is row 2 with id 0.
QModelIndex WayfoldOutlineModel::parent(const QModelIndex &child) const
{
    const Place place = placeOf(child);
    if (place.setting < 0)
        return {};
    if (place.host < 0)
        return createIndex(place.group, 0, quintptr(0));
    return createIndex(place.setting, 0, settingId(place.group));
}

int WayfoldOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_rows.size());
    if (parent.column() != 0)
        return 0;
    const Place place = placeOf(parent);
    if (place.setting < 0)
        return int(m_rows.at(place.group).children.size());
    if (place.host < 0)
        return int(m_rows.at(place.group).children.at(place.setting).children.size());
    return 0;
}

int WayfoldOutlineModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant WayfoldOutlineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Place place = placeOf(index);
    const Wayfold::Group &group = m_rows.at(place.group);
    if (place.setting < 0) {
        if (index.column() == TitleColumn && role == Qt::DisplayRole)
            return group.title();
        return {};
    }
    const Wayfold::Setting &setting = group.children.at(place.setting);
    if (place.host < 0) {
        if (role == Qt::FontRole && index.column() != ResetColumn)
            return boldSmall();
        if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
            return {};
        if (index.column() == TitleColumn)
            return setting.title;
        // With a single workstation the value stays blank, as the row below already shows it. Two
        // workstations at /A give "/A"; /A and /B give an empty text, which is also what the
        // editor then starts with.
        if (index.column() == ValueColumn && setting.children.size() > 1)
            return setting.foldedPath().value_or(QString());
        return {};
    }
    const Wayfold::HostPath &host = setting.children.at(place.host);
    switch (index.column()) {
    case TitleColumn:
        if (role == Qt::DisplayRole)
            return host.name.isEmpty() ? friendlyServiceName(host.hostName) : host.name;
        if (role == PanelRoles::HostName)
            return host.hostName;
        // The shared icon step: the workstation's computer icon in the first column.
        if (PanelImages::isImageRole(role))
            return PanelImages::imageData(
                role, PanelImages::cellImage(PanelImages::View::Outline, QString(), index.column(), QStringLiteral("colTitle"), host.hostName),
                m_images);
        return {};
    case ValueColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
            return host.path;
        return {};
    case ResetColumn:
        // The text doubles as the signal for the button: the panel's delegate draws one only where
        // this cell is not empty.
        if (role == Qt::DisplayRole && hasReset(index))
            return QStringLiteral("Reset");
        return {};
    default:
        return {};
    }
}

QVariant WayfoldOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TitleColumn: return QStringLiteral("Setting");
    case ValueColumn: return QStringLiteral("Path");
    default: return QString();
    }
}

Qt::ItemFlags WayfoldOutlineModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Place place = placeOf(index);
    const Wayfold::Setting *setting = settingAt(place);
    // Settings' rows and workstations' rows both pass this test; a group's row fails it because
    // settingAt() returns null.
    if (index.column() == ValueColumn && setting && !setting->readOnly && !m_rows.at(place.group).readOnly)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool WayfoldOutlineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Asking flags() again keeps read-only rows closed to callers that set data without going
    // through an editor.
    if (role != Qt::EditRole || index.column() != ValueColumn || !(flags(index) & Qt::ItemIsEditable))
        return false;
    Q_EMIT editRequested(placeOf(index), value.toString());
    return false;   // the controller changes the rows
}
