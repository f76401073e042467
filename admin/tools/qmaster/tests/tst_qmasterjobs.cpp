// The Qmaster job rows, their grouping by workstation, and the job list.
#include "qmasterjobmodel.h"
#include "qmasterjobs.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace {

using namespace Qmaster;

// Without a percentage the key is left out altogether, as opposed to being present with an invalid
// value.
QVariantMap job(const QString &id, const QString &status, const QVariant &percent = QVariant())
{
    QVariantMap map{{QStringLiteral("jobid"), id}, {QStringLiteral("name"), QString(QStringLiteral("Job ") + id)},
                    {QStringLiteral("status"), status}};
    if (percent.isValid())
        map.insert(QStringLiteral("percentComplete"), percent);
    return map;
}

/// One cluster seen by two workstations; a batch without a name; some malformed parts.
QVariantMap answers()
{
    // Batch "7" holds one proper job and one string in a job's place, batch "8" has no name, and
    // batch "9" is no dictionary. Jobs "71" and "81" are thus the only ones that become rows.
    const QVariantMap cluster{
        {QStringLiteral("7"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Trailer")},
                                          {QStringLiteral("jobs"), QVariantMap{{QStringLiteral("71"), job("71", "Processing 3 of 5", 42)},
                                                                               {QStringLiteral("72"), QStringLiteral("junk")}}}}},
        {QStringLiteral("8"), QVariantMap{{QStringLiteral("jobs"), QVariantMap{{QStringLiteral("81"), job("81", "Cancelled")}}}}},
        {QStringLiteral("9"), QStringLiteral("not a batch")},
    };
    // a.local. and b.local. see the same cluster, so they give 2 x 2 = 4 rows. The number in place
    // of "Far Cluster", the empty map of c.local. and the string of d.local. give none.
    return {{QStringLiteral("a.local."), QVariantMap{{QStringLiteral("This Computer"), cluster}}},
            {QStringLiteral("b.local."), QVariantMap{{QStringLiteral("This Computer"), cluster}, {QStringLiteral("Far Cluster"), 5}}},
            {QStringLiteral("c.local."), QVariantMap()},
            {QStringLiteral("d.local."), QStringLiteral("no tree")}};
}

TEST(QmasterJobs, EveryJobOfEveryWorkstationIsARowWithItsPlace)
{
    const auto rows = rowsFromJobTrees(answers());
    ASSERT_EQ(rows.size(), 4);   // two jobs, listed once by each workstation that sees them
    for (const QVariantMap &row : rows)
        EXPECT_EQ(row.value(QStringLiteral("clustername")), QStringLiteral("This Computer"));
    const auto named = std::count_if(rows.cbegin(), rows.cend(), [](const QVariantMap &r) {
        return r.value(QStringLiteral("jobid")) == QStringLiteral("71") && r.value(QStringLiteral("batchname")) == QStringLiteral("Trailer");
    });
    // Job "71" is found under both workstations, each time with the name of its batch.
    EXPECT_EQ(named, 2);
    const auto unnamed = std::find_if(rows.cbegin(), rows.cend(), [](const QVariantMap &r) {
        return r.value(QStringLiteral("jobid")) == QStringLiteral("81");
    });
    ASSERT_NE(unnamed, rows.cend());
    // The key must be missing, not merely empty, when the batch has no name.
    EXPECT_FALSE(unnamed->contains(QStringLiteral("batchname")));
    EXPECT_TRUE(rowsFromJobTrees({}).isEmpty());
}

TEST(QmasterJobs, SelectedJobsAreGroupedByTheirWorkstation)
{
    const auto rows = rowsFromJobTrees(answers());
    QList<QVariantMap> selected = rows;
    selected.append(job("99", "Hold"));   // no host name: passed over
    const auto byHost = jobsByHost(selected);
    // Five rows go in and four are grouped. The keys of a QMap are sorted, so the order of the
    // hosts is fixed whatever the order of the selection.
    EXPECT_EQ(byHost.keys(), (QStringList{QStringLiteral("a.local."), QStringLiteral("b.local.")}));
    for (auto it = byHost.cbegin(); it != byHost.cend(); ++it) {
        // Jobs "71" and "81" for each workstation.
        ASSERT_EQ(it.value().size(), 2);
        for (const QVariant &row : it.value())
            EXPECT_EQ(row.toMap().value(QStringLiteral("hostname")), it.key());
    }
}

TEST(QmasterJobs, StatusPictureByTheFirstMatchingRule)
{
    // Several statuses fit two rules and so pin their order: "Processing Error" counts as
    // processing, "Holding Failed" as an error. "successful" in lower case fits none and falls
    // through to "mov", as does the empty status.
    const struct
    {
        const char *status;
        const char *image;
    } cases[] = {
        {"Successful", "TickIcon.tif"},        {"Cancelled", "ErrorIcon.tif"},   {"Processing 3 of 5", "sync.png"},
        {"Processing Error", "sync.png"},       {"Error in frame 3", "ErrorIcon.tif"}, {"Failed", "ErrorIcon.tif"},
        {"Hold", "sync.png"},                   {"Holding Failed", "ErrorIcon.tif"},  {"Pending", "mov"},
        {"successful", "mov"},                  {"", "mov"},
    };
    // The status is added to the message because all cases share this one line.
    for (const auto &c : cases)
        EXPECT_EQ(statusImage(QString::fromUtf8(c.status)).toStdString(), c.image) << c.status;
}

TEST(QmasterJobs, JobListShowsProgressHostAndPicture)
{
    QmasterJobModel model;
    // Attached before the rows are set, so that it also watches the model's change signals; a
    // breach of the item model rules aborts the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(rowsFromJobTrees(answers()));
    ASSERT_EQ(model.rowCount(), 4);
    int processing = -1;
    // Job "71" is listed by two workstations and the loop runs on after a match, so the last one
    // found is used.
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 0).data().toString() == QStringLiteral("Job 71"))
            processing = row;
    }
    ASSERT_GE(processing, 0);
    // Finds the cell by its key, so the checks do not depend on the order of the columns. An
    // unknown key gives an invalid index, which has no data.
    const auto cell = [&](const char *key) {
        for (int column = 0; column < model.columnCount(); ++column) {
            if (QmasterJobModel::columnKey(column) == QLatin1String(key))
                return model.index(processing, column);
        }
        return QModelIndex();
    };
    EXPECT_EQ(cell("percentComplete").data().toString(), QStringLiteral("42%"));
    // The row's workstation by its friendly name: "a" for "a.local.".
    const QString host = model.rowsOf({cell("hostname")}).value(0).value(QStringLiteral("hostname")).toString();
    // Either workstation is accepted, since the test does not rely on which of the two rows was
    // picked.
    ASSERT_TRUE(host == QLatin1String("a.local.") || host == QLatin1String("b.local.")) << host.toStdString();
    // ".local." has seven characters, so "a.local." becomes "a".
    EXPECT_EQ(cell("hostname").data().toString(), host.chopped(7));
    // The status "Processing 3 of 5" decides the picture, but it appears in the name column; the
    // status column has none.
    EXPECT_EQ(cell("name").data(PanelRoles::ImageName).toString(), QStringLiteral("sync.png"));
    EXPECT_FALSE(cell("status").data(PanelRoles::ImageName).isValid());
    // The workstation's computer icon beside its name, drawn by the widget's lookup.
    EXPECT_EQ(cell("hostname").data(PanelRoles::ImageName).toString(), PanelImages::hostImage(host));
    // The lookup returns text in place of a picture, so the decoration can be compared as a
    // string.
    model.setImageLookup([](const QString &name) { return QVariant(QStringLiteral("picture of ") + name); });
    EXPECT_EQ(cell("hostname").data(Qt::DecorationRole).toString(), QStringLiteral("picture of ") + PanelImages::hostImage(host));
    EXPECT_FALSE(cell("status").data(Qt::DecorationRole).isValid());
    EXPECT_EQ(cell("batchname").data().toString(), QStringLiteral("Trailer"));
    // Selected cells stand for their rows, in row order, once.
    const auto rows = model.rowsOf({model.index(3, 2), model.index(1, 0), model.index(3, 0)});
    // Row 3 is given twice and before row 1, yet the result is row 1 and then row 3.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0), model.rows().at(1));
    // Emptying a filled model is checked too, as the tester is still attached.
    model.setRows({});
}

} // namespace
