// Sorting of outlines and tables: values ordered in their own type with rows lacking the key last,
// the remembered sort per view (fallback column, header clicks, kept across a restart), and the
// error queue sorted without losing what agents queue meanwhile.
#include "admincore.h"
#include "admincoreparts.h"
#include "consoledefaults.h"
#include "temproot.h"
#include "viewsorting.h"
#include "vserrorcallback.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const QString kKey = QStringLiteral("value");

// Rows {"value": v, "id": i}; a row made from an invalid QVariant has no "value".
QVariantList rowsOf(const QVariantList &values)
{
    QVariantList rows;
    for (qsizetype i = 0; i < values.size(); ++i) {
        QVariantMap row{{QStringLiteral("id"), int(i)}};
        if (values.at(i).isValid())
            row.insert(kKey, values.at(i));
        rows.append(row);
    }
    return rows;
}

QList<int> idsOf(const QVariantList &rows)
{
    QList<int> ids;
    for (const QVariant &row : rows)
        ids.append(row.toMap().value(QStringLiteral("id")).toInt());
    return ids;
}

QDateTime at(const char *iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate); }

struct OrderCase
{
    const char *name;
    QVariantList values;
    QList<int> ascending;    // ids in ascending order
    QList<int> descending;   // ids in descending order
};

class ValueOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ValueOrder, ComparesInTheValuesOwnTypeWithMissingValuesLast)
{
    const QVariantList rows = rowsOf(GetParam().values);
    EXPECT_EQ(idsOf(RowSorting::sortedDictionaries(rows, {kKey, false})), GetParam().ascending);
    EXPECT_EQ(idsOf(RowSorting::sortedDictionaries(rows, {kKey, true})), GetParam().descending);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueOrder,
    ::testing::Values(
        // Case counts: upper-case letters come before lower-case ones.
        OrderCase{"textsCaseSensitive", {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a")}, {1, 2, 0}, {0, 2, 1}},
        // Numbers by value, not by their text; integers and floating point together.
        OrderCase{"numbersByValue", {10, 9, 2.5, qint64(-3)}, {3, 2, 1, 0}, {0, 1, 2, 3}},
        OrderCase{"largeUnsigned", {quint64(18446744073709551615ULL), -1, 0}, {1, 2, 0}, {0, 2, 1}},
        // Dates by the moment they name, whatever their zone.
        OrderCase{"datesByTime",
                  {at("2010-05-12T14:03:22+02:00"), at("2010-05-12T13:00:00Z"), at("2010-05-12T12:30:00Z")},
                  {0, 2, 1}, {1, 2, 0}},
        // A row without the key, or with a null value, goes last in both directions.
        OrderCase{"missingLast", {QVariant(), QStringLiteral("m"), QVariant(QMetaType::fromType<QString>()), QStringLiteral("a")},
                  {3, 1, 0, 2}, {1, 3, 0, 2}},
        // Equal values keep their order.
        OrderCase{"equalValuesStable", {1, 1, 0, 1}, {2, 0, 1, 3}, {0, 1, 3, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the remembered sort -------------------------------------------------------------------------

struct Defaults
{
    Defaults() { defaults->registerDefaults(ConsoleDefaults::registeredDefaults()); }
    TempRoot root;
    std::unique_ptr<ConsoleDefaults> defaults = std::make_unique<ConsoleDefaults>();
};

struct SavedCase
{
    const char *name;
    const char *view;
    QStringList columns;
    QVariant savedColumn;       // invalid: nothing saved by the user
    QVariant savedDescending;   // invalid: nothing saved by the user
    SortOrder expected;
};

class SavedOrder : public ::testing::TestWithParam<SavedCase> {};

TEST_P(SavedOrder, FallsBackToTheSecondColumnThenTheFirst)
{
    Defaults d;
    const QString view = QString::fromLatin1(GetParam().view);
    if (GetParam().savedColumn.isValid())
        d.defaults->setObject(GetParam().savedColumn, ViewSorting::columnKey(view));
    if (GetParam().savedDescending.isValid())
        d.defaults->setObject(GetParam().savedDescending, ViewSorting::descendingKey(view));
    EXPECT_EQ(ViewSorting(*d.defaults).savedOrder(view, GetParam().columns), GetParam().expected);
}

const QStringList kJobColumns{QStringLiteral("hostname"), QStringLiteral("name"), QStringLiteral("status")};

INSTANTIATE_TEST_SUITE_P(
    Cases, SavedOrder,
    ::testing::Values(
        SavedCase{"nothingSavedSecondColumn", "qmasterOutline", kJobColumns, {}, {}, {QStringLiteral("name"), false}},
        SavedCase{"oneColumnFallsBackToFirst", "qmasterOutline", {QStringLiteral("hostname")}, {}, {}, {QStringLiteral("hostname"), false}},
        SavedCase{"noColumns", "qmasterOutline", {}, {}, {}, {QString(), false}},
        SavedCase{"registeredDefault", "errorLogTable", kJobColumns, {}, {}, {QStringLiteral("date"), true}},
        SavedCase{"savedByTheUser", "errorLogTable", kJobColumns, QStringLiteral("hostname"), false, {QStringLiteral("hostname"), false}},
        SavedCase{"descendingStoredAsNumber", "qmasterOutline", kJobColumns, QStringLiteral("status"), 1, {QStringLiteral("status"), true}},
        // A saved value of the wrong type counts as none.
        SavedCase{"columnNotText", "qmasterOutline", kJobColumns, 3, QStringLiteral("YES"), {QStringLiteral("name"), false}}),
    [](const auto &info) { return std::string(info.param.name); });

struct ClickCase
{
    const char *name;
    const char *view;
    QStringList clicks;              // columns clicked in turn
    std::optional<SortOrder> order;  // after the last click; none: the view does not sort
    const char *previous;            // the column whose indicator the last click clears
};

class HeaderClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(HeaderClick, FlipsTheSameColumnAndSortsAnotherAscending)
{
    Defaults d;
    ViewSorting sorting(*d.defaults);
    const QString view = QString::fromLatin1(GetParam().view);
    std::optional<ViewSorting::Click> click;
    for (const QString &column : GetParam().clicks)
        click = sorting.clickColumn(view, kJobColumns, column);
    ASSERT_EQ(click.has_value(), GetParam().order.has_value());
    if (!click) {
        EXPECT_FALSE(d.defaults->objectForKey(ViewSorting::columnKey(view)).isValid()) << "a click saved something";
        EXPECT_FALSE(QFile::exists(ConsoleDefaults::path()));
        return;
    }
    EXPECT_EQ(click->order, *GetParam().order);
    EXPECT_EQ(click->previousColumn, QString::fromLatin1(GetParam().previous));
    EXPECT_EQ(sorting.savedOrder(view, kJobColumns), *GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderClick,
    ::testing::Values(
        // The error table starts by date, newest first.
        ClickCase{"sameColumnFlips", "errorLogTable", {QStringLiteral("date")}, SortOrder{QStringLiteral("date"), false}, ""},
        ClickCase{"otherColumnAscending", "errorLogTable", {QStringLiteral("hostname")}, SortOrder{QStringLiteral("hostname"), false}, "date"},
        ClickCase{"otherThenSameDescending", "errorLogTable", {QStringLiteral("hostname"), QStringLiteral("hostname")},
                  SortOrder{QStringLiteral("hostname"), true}, ""},
        // Nothing saved: the column that shows the indicator (the second) flips at once.
        ClickCase{"fallbackColumnFlips", "qmasterOutline", {QStringLiteral("name")}, SortOrder{QStringLiteral("name"), true}, ""},
        ClickCase{"notSortable", "tidyhandTable", {QStringLiteral("name")}, std::nullopt, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ViewSortingRestart, AClickIsAppliedAtTheNextStart)
{
    Defaults d;
    ViewSorting(*d.defaults).clickColumn(QStringLiteral("errorLogTable"), kJobColumns, QStringLiteral("hostname"));
    ViewSorting(*d.defaults).clickColumn(QStringLiteral("chorewheelOutline"), kJobColumns, QStringLiteral("taskDescription"));

    // The next start reads the file afresh.
    ConsoleDefaults restarted;
    restarted.registerDefaults(ConsoleDefaults::registeredDefaults());
    const ViewSorting sorting(restarted);
    EXPECT_EQ(sorting.savedOrder(QStringLiteral("errorLogTable"), kJobColumns), (SortOrder{QStringLiteral("hostname"), false}));
    EXPECT_EQ(sorting.savedOrder(QStringLiteral("chorewheelOutline"), kJobColumns),
              (SortOrder{QStringLiteral("taskDescription"), true}));
    EXPECT_EQ(restarted.objectForKey(QStringLiteral("errorLogTableSortedColumn")).toString(), QStringLiteral("hostname"));
}

TEST(ErrorQueueSorting, AClickOnTheHostColumnHoldsForTheNextErrors)
{
    TempRoot root;
    AdminCore core;
    ViewSorting(core.defaults())
        .clickColumn(SortableView::errorLogTable, SortableView::errorLogColumns, QStringLiteral("hostname"));
    EXPECT_EQ(core.defaults().objectForKey(QStringLiteral("errorLogTableSortedColumn")), QStringLiteral("hostname"));

    const auto callback = AdminCoreParts::errorCallback(core);
    for (const char *host : {"m.local.", "z.local.", "a.local."})
        callback->addStringToQueue(QStringLiteral("Disk full"), QString::fromLatin1(host));
    const auto hosts = [&] {
        QStringList list;
        for (const QVariant &entry : callback->errorQueue())
            list << entry.toMap().value(QStringLiteral("hostname")).toString();
        return list;
    };
    const QStringList sorted{QStringLiteral("a.local."), QStringLiteral("m.local."), QStringLiteral("z.local.")};
    EXPECT_TRUE(TempRoot::waitUntil([&] { return hosts() == sorted; })) << hosts().join(u' ').toStdString();
}

// ---- the error queue -----------------------------------------------------------------------------

TEST(ErrorQueueSorting, KeepsEntriesQueuedWhileItSorts)
{
    TempRoot root;
    const auto callback = VSErrorCallback::initWithParent(nullptr, {});
    constexpr int kErrors = 100;
    std::atomic<bool> done{false};
    std::thread agent([&] {
        for (int i = 0; i < kErrors; ++i)
            callback->addStringToQueue(QStringLiteral("error %1").arg(i), QStringLiteral("host%1.local.").arg(i % 7));
        done = true;
    });
    while (!done) {
        callback->sortErrorQueue({QStringLiteral("hostname"), false});
        std::this_thread::yield();
    }
    agent.join();
    callback->sortErrorQueue({QStringLiteral("hostname"), false});

    const QVariantList queue = callback->errorQueue();
    EXPECT_EQ(queue.size(), kErrors);
    for (qsizetype i = 1; i < queue.size(); ++i)
        EXPECT_LE(queue.at(i - 1).toMap().value(QStringLiteral("hostname")).toString(),
                  queue.at(i).toMap().value(QStringLiteral("hostname")).toString());
}

} // namespace
