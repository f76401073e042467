// The difference finder's category outline (placeholders, drags and drops) and its calculation
// against a recording console.
#include "difffindercontroller.h"
#include "difffindermodels.h"
#include "fakepanelservices.h"
#include "temproot.h"
#include "vslog.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace DiffFinder;

// Reads the rows through the model as a view would, so an empty category yields its placeholder
// line here although it has no computers.
QStringList shown(const DiffFinderCategoryModel &model, int category)
{
    QStringList lines;
    const QModelIndex parent = model.index(category, 0);
    for (int row = 0; row < model.rowCount(parent); ++row)
        lines << model.index(row, 0, parent).data().toString();
    return lines;
}

TEST(DiffFinderCategoryModel, PlaceholdersDragsAndDrops)
{
    FakePanelServices services;
    DiffFinderController controller(services);
    DiffFinderCategoryModel &model = *controller.categories();
    // The tester watches the model's signals during every change below and aborts the program at
    // the first inconsistency. It is declared after the controller, so it is destroyed before the
    // model it watches.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    controller.populate();
    EXPECT_EQ(shown(model, Working), QStringList{"(drag working computers here)"});
    EXPECT_EQ(shown(model, NotWorking), QStringList{"(drag non-working computers here)"});
    EXPECT_EQ(shown(model, Unassigned), (QStringList{"Edit 1", "Edit 2", "Edit 3"}));

    // A category or a placeholder is never dragged; workstations carry their host names only.
    const QModelIndex unassigned = model.index(Unassigned, 0);
    // A null result means there is nothing to drag, both for the category itself and for the
    // placeholder row inside it.
    EXPECT_EQ(model.mimeData({model.index(Working, 0)}), nullptr);
    EXPECT_EQ(model.mimeData({model.index(0, 0, model.index(Working, 0))}), nullptr);
    // The caller owns the data that mimeData returns. Rows 0 and 2 are taken so that the payload
    // must follow the chosen rows: a.local. and c.local., without b.local. between them.
    std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(0, 0, unassigned), model.index(2, 0, unassigned)}));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->formats(), QStringList{kDragMimeType});
    EXPECT_EQ(hostnamesOfPayload(dragged->data(kDragMimeType)), (QStringList{"a.local.", "c.local."}));

    // Onto a workstation: refused. Onto a placeholder: into its category.
    EXPECT_FALSE(model.canDropMimeData(dragged.get(), Qt::MoveAction, -1, -1, model.index(1, 0, unassigned)));
    // A row and column of -1 with a valid parent mean a drop right on that item, here the
    // placeholder of Not Working. The two computers take the placeholder's place, and Edit 2 alone
    // stays in Unassigned.
    ASSERT_TRUE(model.dropMimeData(dragged.get(), Qt::MoveAction, -1, -1, model.index(0, 0, model.index(NotWorking, 0))));
    EXPECT_EQ(shown(model, NotWorking), (QStringList{"Edit 1", "Edit 3"}));
    EXPECT_EQ(shown(model, Unassigned), QStringList{"Edit 2"});

    // Other data, or data that is not a list of host names, is refused and changes nothing.
    QMimeData text;
    text.setText("a.local.");
    QMimeData forged;
    // This one has the right type but holds an object instead of a list, while the plain text has
    // a host name but the wrong type, so each check is tried by itself.
    forged.setData(kDragMimeType, "{\"hosts\": [\"b.local.\"]}");
    for (const QMimeData *bad : {static_cast<const QMimeData *>(&text), static_cast<const QMimeData *>(&forged)}) {
        EXPECT_FALSE(model.canDropMimeData(bad, Qt::MoveAction, -1, -1, model.index(Working, 0)));
        // Called even though canDropMimeData said no, since dropMimeData has to refuse bad data by
        // itself.
        EXPECT_FALSE(model.dropMimeData(bad, Qt::MoveAction, -1, -1, model.index(Working, 0)));
    }
    // Onto the root: back to Unassigned.
    QMimeData back;
    // At this point c.local. is in Not Working. An invalid parent index stands for the root, and
    // the computer is added after Edit 2.
    back.setData(kDragMimeType, dragPayload({"c.local."}));
    ASSERT_TRUE(model.dropMimeData(&back, Qt::MoveAction, -1, -1, QModelIndex()));
    EXPECT_EQ(shown(model, Unassigned), (QStringList{"Edit 2", "Edit 3"}));
}

TEST(DiffFinderCalculation, RefusesWithoutBothGroupsAndComparesTheirAnswers)
{
    TempRoot root;
    VSLog::createNewLog(QStringLiteral("DiffFinderTest"));
    FakePanelServices services;
    DiffFinderController controller(services);
    controller.populate();
    // The refusal is emitted inside calculate, so the spy must be in place before the call and its
    // count can be read right after it. No request may have gone out by then.
    QSignalSpy refused(&controller, &DiffFinderController::calculationRefused);
    controller.calculate();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(services.calls.started().isEmpty());

    // The answers have no Frameworks or Kexts entry at all; the comparison must take that as
    // nothing to list, and leave the version row as the only one.
    const auto facts = [](const QString &fcp) { return QVariantMap{{"Final Cut Pro Version", fcp}, {"Plugins", QVariantList()}}; };
    services.calls.reply("a.local.", AgentSelector::diffFinderSystemInfo, facts("6.0.1"));
    services.calls.reply("b.local.", AgentSelector::diffFinderSystemInfo, facts("6.0.2"));
    services.calls.reply("c.local.", AgentSelector::diffFinderSystemInfo, facts("6.0.5"));
    QList<Category> sorted = moveComputers(controller.categories()->categories(), {"a.local."}, NotWorking);
    sorted = moveComputers(sorted, {"b.local.", "c.local."}, Working);
    controller.categories()->setCategories(sorted);
    controller.calculate();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isCalculating(); }));
    EXPECT_EQ(controller.results()->rows(), (QList<DiffRow>{{"Final Cut Pro Version", "6.0.1", "6.0.2 - 6.0.5"}}));
    EXPECT_EQ(controller.results()->index(0, 2).data(), "6.0.2 - 6.0.5");

    // The calculation's steps in the log, in their order.
    VSLog::finishWriting();
    const QString log = QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    // Searching from the end picks the newest run if the log holds several. Were the heading
    // missing, this would be -1, and the first step would then fail as well.
    qsizetype at = log.lastIndexOf(QStringLiteral("Calculating Difference Finder differences..."));
    for (const char *line : {"Getting stats from non-working machines...", "Getting stats from working machines...",
                             "Comparing app versions...", "Comparing framework versions...", "Comparing kext versions...",
                             "Comparing plugins...", "Comparing frameworks...", "Comparing kexts..."}) {
        // Each search starts where the previous step was found, so a step logged too early is not
        // found and gives -1. Taking the larger value keeps the last good position for the steps
        // that follow.
        const qsizetype next = log.indexOf(QLatin1String(line), at);
        EXPECT_GT(next, at) << line;
        at = std::max(at, next);
    }
}

TEST(DiffFinderCalculation, AToolSwitchDropsTheResultsOfACalculationUnderWay)
{
    FakePanelServices services;
    DiffFinderController controller(services);
    // Every workstation has an answer ready, so the calculation could finish if clear did not drop
    // it.
    for (const ClientRow &row : services.rows)
        services.calls.reply(row.hostName, AgentSelector::diffFinderSystemInfo, QVariantMap{{"OS X Version", "10.5.8"}});
    controller.populate();
    QList<Category> sorted = moveComputers(controller.categories()->categories(), {"a.local."}, NotWorking);
    controller.categories()->setCategories(moveComputers(sorted, {"b.local."}, Working));
    // Attached before calculate, so the spy hears both the start and the end of the busy state;
    // the last value heard must be false.
    QSignalSpy busy(&controller, &DiffFinderController::busyChanged);
    controller.calculate();
    EXPECT_TRUE(controller.isBusy());
    controller.clear();
    EXPECT_FALSE(controller.isBusy());
    ASSERT_FALSE(busy.isEmpty());
    EXPECT_EQ(busy.last().at(0), false);
    // Nothing of the dropped calculation arrives afterwards.
    QSignalSpy calculated(&controller, &DiffFinderController::calculated);
    // The wait runs the event loop for half a second, which gives late answers the chance to
    // arrive. It returns false when the signal has not come.
    EXPECT_FALSE(calculated.wait(500));
    EXPECT_TRUE(controller.results()->rows().isEmpty());
}

} // namespace
