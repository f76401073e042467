/*
 * Puts rows in order by one column and remembers, for each view, the column and direction in
 * force. Sorting goes through sortsBefore(), which first separates rows with a value from rows
 * without one and leaves the rest to compareValues(). A header click goes through clickColumn(),
 * which reads the current order with savedOrder(), derives the new one, writes it to the defaults
 * and returns it; the rows themselves are not touched there.
 */
#include "viewsorting.h"

#include "consoledefaults.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

namespace {

// The order of the enumerators is the rank between kinds: compareValues() compares them as
// integers, so moving one changes how columns of mixed values sort.
enum class Kind { Number, Text, Date, Other };

Kind kindOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return Kind::Number;
    case QMetaType::QString:
        return Kind::Text;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return Kind::Date;
    default:
        return Kind::Other;
    }
}

// Only meaningful for values that kindOf() calls numbers: whatever is not Float or Double answers
// true, even a text.
bool isIntegral(const QVariant &value)
{
    return value.typeId() != QMetaType::Float && value.typeId() != QMetaType::Double;
}

template <typename T>
int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareNumbers(const QVariant &a, const QVariant &b)
{
    if (isIntegral(a) && isIntegral(b)) {
        const bool aUnsigned = a.typeId() == QMetaType::ULongLong || a.typeId() == QMetaType::ULong;
        const bool bUnsigned = b.typeId() == QMetaType::ULongLong || b.typeId() == QMetaType::ULong;
        // Negatives are settled by their sign before the unsigned comparison. Converted to
        // unsigned, -1 would become 18446744073709551615 and sort after 5.
        if (aUnsigned || bUnsigned) {
            // Above the signed range only an unsigned value can lie; compare with care for negatives.
            const qint64 aSigned = aUnsigned ? 0 : a.toLongLong();
            const qint64 bSigned = bUnsigned ? 0 : b.toLongLong();
            if (!aUnsigned && aSigned < 0)
                return -1;
            if (!bUnsigned && bSigned < 0)
                return 1;
            return threeWay(a.toULongLong(), b.toULongLong());
        }
        return threeWay(a.toLongLong(), b.toLongLong());
    }
    // With a floating-point value on either side both are compared as doubles, so integers beyond
    // 2^53 may compare equal to a neighbour.
    return threeWay(a.toDouble(), b.toDouble());
}

QDateTime timeOf(const QVariant &value)
{
    // A plain date stands for the start of that day in local time, so it sorts before a date-time
    // at nine o'clock on the same day.
    return value.typeId() == QMetaType::QDate ? value.toDate().startOfDay() : value.toDateTime();
}

} // namespace

bool RowSorting::hasValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    // NaN is neither below nor above a number, so compareNumbers() would call it equal to all of
    // them, and the sort would have no consistent order. It counts as missing instead.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return !std::isnan(value.toDouble());
    if (kindOf(value) == Kind::Date)
        return timeOf(value).isValid();
    return true;
}

int RowSorting::compareValues(const QVariant &a, const QVariant &b)
{
    const Kind aKind = kindOf(a);
    const Kind bKind = kindOf(b);
    if (aKind != bKind)
        return threeWay(int(aKind), int(bKind));
    switch (aKind) {
    case Kind::Number:
        return compareNumbers(a, b);
    case Kind::Text:
        // QString::compare() promises only a sign; threeWay() against 0 reduces it to -1, 0 or 1.
        return threeWay(QString::compare(a.toString(), b.toString(), Qt::CaseSensitive), 0);
    case Kind::Date:
        return threeWay(timeOf(a).toMSecsSinceEpoch(), timeOf(b).toMSecsSinceEpoch());
    case Kind::Other:
        break;
    }
    return threeWay(QString::compare(a.toString(), b.toString(), Qt::CaseSensitive), 0);
}

bool RowSorting::sortsBefore(const QVariant &a, const QVariant &b, bool descending)
{
    const bool aPresent = hasValue(a);
    const bool bPresent = hasValue(b);
    if (!aPresent || !bPresent)
        return aPresent && !bPresent;   // rows without a value go last in both directions
    const int order = compareValues(a, b);
    // Equal values answer false in both directions. The stable sort needs that strictness, and it
    // keeps ties in their order; negating the ascending answer would break it.
    return descending ? order > 0 : order < 0;
}

QVariantList RowSorting::sortedDictionaries(QVariantList rows, const SortOrder &order)
{
    sort(rows, order, [](const QVariant &row, const QString &key) {
        if (row.typeId() == QMetaType::QVariantMap)
            return row.toMap().value(key);
        if (row.typeId() == QMetaType::QVariantHash)
            return row.toHash().value(key);
        // A row that is no dictionary has no value under the key and therefore goes last.
        return QVariant();
    });
    return rows;
}

// ---- the remembered sorts ----------------------------------------------------------------------

const QStringList &ViewSorting::sortableViews()
{
    static const QStringList views{
        SortableView::extendryOutline,   SortableView::chorewheelOutline,     SortableView::qmasterOutline,
        SortableView::faultlensLogTable, SortableView::settlewiseBackupTable, SortableView::errorLogTable,
    };
    return views;
}

bool ViewSorting::isSortable(const QString &viewName)
{
    return sortableViews().contains(viewName);
}

QString ViewSorting::columnKey(const QString &viewName)
{
    return viewName + QStringLiteral("SortedColumn");
}

QString ViewSorting::descendingKey(const QString &viewName)
{
    return viewName + QStringLiteral("SortedDescending");
}

SortOrder ViewSorting::savedOrder(const QString &viewName, const QStringList &columns) const
{
    SortOrder order;
    const QVariant saved = m_defaults.objectForKey(columnKey(viewName));
    // The saved column is taken as it stands, without checking that it is among `columns`; an
    // empty or non-text entry falls back to the default column.
    if (saved.typeId() == QMetaType::QString && !saved.toString().isEmpty())
        order.column = saved.toString();
    else
        order.column = columns.size() > 1 ? columns.at(1) : columns.value(0);
    const QVariant descending = m_defaults.objectForKey(descendingKey(viewName));
    // The direction counts only when stored as a boolean or number; a text such as "true" reads as
    // ascending.
    order.descending = (descending.typeId() == QMetaType::Bool || kindOf(descending) == Kind::Number) && descending.toBool();
    return order;
}

std::optional<ViewSorting::Click> ViewSorting::clickColumn(const QString &viewName, const QStringList &columns,
                                                           const QString &column)
{
    if (!isSortable(viewName) || column.isEmpty())
        return std::nullopt;
    // The order the view shows now, so a click on the column that carries the indicator flips it
    // even before anything was saved.
    const SortOrder current = savedOrder(viewName, columns);
    Click click;
    if (column == current.column) {
        click.order = SortOrder{column, !current.descending};
    } else {
        // A newly chosen column starts ascending even if the old one was descending. Only this
        // branch names a previous column, since a mere flip leaves the indicator where it is.
        click.order = SortOrder{column, false};
        click.previousColumn = current.column;
    }
    m_defaults.setObject(click.order.descending, descendingKey(viewName));
    m_defaults.setObject(click.order.column, columnKey(viewName));
    m_defaults.synchronize();
    return click;
}
