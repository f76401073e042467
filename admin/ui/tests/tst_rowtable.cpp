// The feature tables' data source: how each column rule shows a row, and that ticking a row's
// check box stores its "selected" and changes nothing else.
#include "rowtablemodel.h"

#include <QAbstractItemModelTester>
#include <QDateTime>

#include <gtest/gtest.h>

namespace {

using Show = RowTableModel::Show;

TEST(RowTable, ColumnsShowTheirRowsByTheirRule)
{
    // The function in the last place of a column supplies what that column returns for
    // Qt::DecorationRole. Here it hands back the raw hostname in place of a picture, so the test
    // can compare it as text; the other three columns leave it empty.
    RowTableModel model({{QStringLiteral("filename"), QStringLiteral("Log"), Show::LastPathComponent, {}},
                         {QStringLiteral("hostname"), QStringLiteral("Computer"), Show::FriendlyHost,
                          [](const QVariantMap &row) { return QVariant(row.value(QStringLiteral("hostname"))); }},
                         {QStringLiteral("date"), QStringLiteral("Date"), Show::MediumDateTime, {}},
                         {QStringLiteral("cause"), QStringLiteral("Cause"), Show::Value, {}}});
    // Attached before setRows, so the tester also watches the signals that filling the model
    // sends; Fatal ends the test program at the first broken model rule.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 30));
    // The second row has a hostname and nothing else, which exercises columns whose key is absent
    // from the row.
    model.setRows({{{QStringLiteral("filename"), QStringLiteral("/Users/ed/Library/Logs/CrashReporter/Motion_2024.crash")},
                    {QStringLiteral("hostname"), QStringLiteral("edit-1.local.")},
                    {QStringLiteral("date"), when},
                    {QStringLiteral("cause"), QStringLiteral("plug-in")}},
                   {{QStringLiteral("hostname"), QStringLiteral("render.virtual.")}}});
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("Motion_2024.crash"));
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("edit-1"));
    EXPECT_EQ(model.index(1, 1).data().toString(), QStringLiteral("render"));
    // No locale is passed on this path, so the exact text depends on the machine; only its
    // presence is checked here, and the next test fixes the wording.
    EXPECT_FALSE(model.index(0, 2).data().toString().isEmpty());
    EXPECT_TRUE(model.index(1, 2).data().toString().isEmpty());   // no date
    EXPECT_EQ(model.index(0, 3).data().toString(), QStringLiteral("plug-in"));
    // The decoration function gets the row as stored: "edit-1.local." keeps the suffix that the
    // displayed "edit-1" has lost.
    EXPECT_EQ(model.index(0, 1).data(Qt::DecorationRole).toString(), QStringLiteral("edit-1.local."));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Computer"));
    EXPECT_EQ(model.columnOf(QStringLiteral("cause")), 3);
    EXPECT_EQ(model.columnOf(QStringLiteral("missing")), -1);
}

// Dates in tables: the medium date and time style (short month name, no weekday, seconds, no
// time zone), in the locale's own order.
TEST(RowTable, DatesShowInTheMediumStyle)
{
    // An afternoon hour tells the 12-hour from the 24-hour clock (2 PM against 14), and 7 seconds
    // shows the padding to "07".
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 30, 7));
    struct Case
    {
        QLocale locale;
        const char *expected;
    };
    for (const Case &c : {Case{QLocale(QLocale::English, QLocale::UnitedStates), "Mar 5, 2024 2:30:07 PM"},
                          Case{QLocale(QLocale::German, QLocale::Germany), "5. M\u00e4rz 2024 14:30:07"},
                          Case{QLocale(QLocale::English, QLocale::UnitedKingdom), "5 Mar 2024 14:30:07"}}) {
        const QString shown = RowTableModel::mediumDateTime(when, c.locale);
        // Compared as whole UTF-8 strings, so even the kind of space before "PM" counts.
        EXPECT_EQ(shown.toStdString(), std::string(c.expected)) << c.locale.name().toStdString();
    }
    // A default-constructed QDateTime is invalid and gives an empty text, which is what keeps a
    // table cell blank for a row without a date.
    EXPECT_TRUE(RowTableModel::mediumDateTime(QDateTime()).isEmpty());
}

TEST(RowTable, TickingStoresSelectedAndNothingElse)
{
    RowTableModel model({{QStringLiteral("selected"), QString(), Show::Selected, {}},
                         {QStringLiteral("title"), QStringLiteral("Component"), Show::Value, {}}});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QVariantMap motion{{QStringLiteral("selected"), 1}, {QStringLiteral("title"), QStringLiteral("Motion templates")}};
    const QVariantMap color{{QStringLiteral("selected"), 0}, {QStringLiteral("title"), QStringLiteral("Color presets")}};
    model.setRows({motion, color});
    // Qt::Checked is 2 while the row stores 1, so the model has to translate; passing the stored
    // number through would show a partly checked box.
    EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable);

    EXPECT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(model.setData(model.index(1, 1), Qt::Checked, Qt::CheckStateRole));   // not a check-box column
    QVariantMap ticked = color;
    // The way back translates too: setData received Qt::Checked (2), and the row must hold 1.
    ticked.insert(QStringLiteral("selected"), 1);
    // Comparing all rows in full also proves that the title, the first row and the refused edit
    // left no trace.
    EXPECT_EQ(model.rows(), (QList<QVariantMap>{motion, ticked}));
}

} // namespace
