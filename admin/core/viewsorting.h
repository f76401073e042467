#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <algorithm>
#include <optional>

class ConsoleDefaults;

/// How one view is ordered: the column whose identifier names each row's sort key, and the
/// direction.
struct SortOrder
{
    QString column;
    bool descending = false;

    friend bool operator==(const SortOrder &, const SortOrder &) = default;
};

/// The ordering rules every sortable outline and table uses.
///
/// Values compare in their own type: texts by character, letter case counting; numbers by value
/// (integers, floating point and booleans alike); dates and times by time. Values of different
/// kinds order by kind (numbers, then texts, then dates, then anything else by its text). A row
/// without a value under the key (missing or null) goes last whichever the direction. Rows with
/// equal values keep their order.
namespace RowSorting {

/// Whether the value counts as present for sorting.
bool hasValue(const QVariant &value);
/// Negative, zero or positive as `a` orders before, with or after `b` (both present).
int compareValues(const QVariant &a, const QVariant &b);
/// Whether a row with `a` goes before a row with `b` under `descending`.
bool sortsBefore(const QVariant &a, const QVariant &b, bool descending);

/// Sorts `rows` in place. `valueOf(row, key)` reads a row's value under the order's column (a
/// dictionary entry, an item's property).
template <typename Row, typename ValueOf>
void sort(QList<Row> &rows, const SortOrder &order, ValueOf valueOf)
{
    std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
        return sortsBefore(valueOf(a, order.column), valueOf(b, order.column), order.descending);
    });
}

/// A sorted copy of dictionary rows (QVariantMap or QVariantHash), read under the column.
QVariantList sortedDictionaries(QVariantList rows, const SortOrder &order);

} // namespace RowSorting

/// The names of the sortable views, as their remembered sorts are keyed.
namespace SortableView {
inline const QString extendryOutline = QStringLiteral("extendryOutline");
inline const QString chorewheelOutline = QStringLiteral("chorewheelOutline");
inline const QString qmasterOutline = QStringLiteral("qmasterOutline");
inline const QString faultlensLogTable = QStringLiteral("faultlensLogTable");
inline const QString settlewiseBackupTable = QStringLiteral("settlewiseBackupTable");
inline const QString errorLogTable = QStringLiteral("errorLogTable");
/// The error table's column identifiers, in column order.
inline const QStringList errorLogColumns{QStringLiteral("date"), QStringLiteral("hostname"),
                                         QStringLiteral("description"), QStringLiteral("action")};
} // namespace SortableView

/// The remembered sort of the console's sortable views, kept in the console's user defaults under
/// "<view>SortedColumn" and "<view>SortedDescending", so it survives restarts. Thread-safe as the
/// defaults are.
class ViewSorting final
{
public:
    /// `defaults` is not owned and outlives this object.
    explicit ViewSorting(ConsoleDefaults &defaults) : m_defaults(defaults) {}

    /// The views a header click sorts.
    static const QStringList &sortableViews();
    static bool isSortable(const QString &viewName);

    /// The sort to apply to a view whose columns are `columns` (identifiers, in display order):
    /// the saved column, else the second column, else the first; the saved direction, else
    /// ascending. An empty column when the view has none.
    SortOrder savedOrder(const QString &viewName, const QStringList &columns) const;

    struct Click
    {
        SortOrder order;              // the new sort, already saved
        QString previousColumn;       // the column whose indicator goes (empty: none, or unchanged)
    };
    /// A click on the header of `column`: the current column flips its direction, another column
    /// sorts ascending. Saves and writes the defaults. Nothing (and nothing saved) for a view that
    /// is not sortable.
    std::optional<Click> clickColumn(const QString &viewName, const QStringList &columns, const QString &column);

    static QString columnKey(const QString &viewName);
    static QString descendingKey(const QString &viewName);

private:
    ConsoleDefaults &m_defaults;
};
