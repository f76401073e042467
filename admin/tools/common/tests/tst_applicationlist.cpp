// The application lists: the workstations' answers folded into one row per application, the
// outline that shows them, and the selection the launch and quit buttons act on.
#include "applicationlist.h"
#include "applicationlistmodel.h"
#include "panelimages.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace {

using namespace ApplicationList;

// The order matters: the tests address Motion, Color and Express as rows 0, 1 and 2. Express has
// no icon name, for the case of a row without a picture.
const QList<Entry> kEntries{{QStringLiteral("Motion"), QStringLiteral("com.apple.motion"), QStringLiteral("Motion_Icon_Small")},
                            {QStringLiteral("Color"), QStringLiteral("com.apple.color"), QStringLiteral("Color_Icon_Small")},
                            {QStringLiteral("Express"), QStringLiteral("com.apple.FinalCutExpress"), QString()}};

// One application's part of a workstation's answer. "running" is present only when it is
// installed, and "version" only when one is given: app(false) is {"installed": false} alone, while
// app(true, true, "2.0") has all three keys.
QVariantMap app(bool installed, bool running = false, const char *version = nullptr)
{
    QVariantMap entry{{QStringLiteral("installed"), installed}};
    if (installed)
        entry.insert(QStringLiteral("running"), running);
    if (version)
        entry.insert(QStringLiteral("version"), QString::fromLatin1(version));
    return entry;
}

TEST(ApplicationList, AnswersFoldIntoVersionsRangesAndStatusWords)
{
    // Each case varies Motion only. Versions are ordered by value and not by host, so 1.3 from a
    // and 1.2 from b read "1.2 - 1.3". A workstation without the application still counts as a
    // host but adds no version: 2.0, 1.5 and a missing one give three hosts and "1.5 - 2.0".
    const struct
    {
        const char *name;
        QVariantMap answers;   // host -> {"Motion": entry}
        // How many workstations gave a usable answer for Motion, which can be fewer than answered:
        // of the three in the last case, two are malformed and 1 remains.
        qsizetype hosts;
        QString version;
        QString status;
    } cases[] = {
        {"no workstation", {}, 0, QString(), QString()},
        {"one running", {{"a.local.", QVariantMap{{"Motion", app(true, true, "4.0.2")}}}}, 1, "4.0.2", "Running"},
        {"one installed, not running", {{"a.local.", QVariantMap{{"Motion", app(true, false, "4.0")}}}}, 1, "4.0", "Not running"},
        {"one without it", {{"a.local.", QVariantMap{{"Motion", app(false)}}}}, 1, QString(), "Not installed"},
        {"two versions make a range",
         {{"a.local.", QVariantMap{{"Motion", app(true, false, "1.3")}}}, {"b.local.", QVariantMap{{"Motion", app(true, false, "1.2")}}}},
         2, "1.2 - 1.3", "Not running"},
        {"equal versions show once",
         {{"a.local.", QVariantMap{{"Motion", app(true, true, "2.0")}}}, {"b.local.", QVariantMap{{"Motion", app(true, true, "2.0")}}}},
         2, "2.0", "Running"},
        {"one running, one not, one without: some running",
         {{"a.local.", QVariantMap{{"Motion", app(true, true, "2.0")}}},
          {"b.local.", QVariantMap{{"Motion", app(true, false, "1.5")}}},
          {"c.local.", QVariantMap{{"Motion", app(false)}}}},
         3, "1.5 - 2.0", "Some running"},
        {"none installed anywhere",
         {{"a.local.", QVariantMap{{"Motion", app(false)}}}, {"b.local.", QVariantMap{{"Motion", app(false)}}}}, 2, QString(), "Not installed"},
        {"answers that are no dictionaries contribute nothing",
         {{"a.local.", QStringLiteral("garbage")}, {"b.local.", QVariantMap{{"Motion", QStringLiteral("x")}}},
          {"c.local.", QVariantMap{{"Motion", app(true, true, "3.0")}}}},
         1, "3.0", "Running"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Row> rows = rowsFromAnswers(kEntries, c.answers);
        // Every entry gets its row, even when no workstation answered, so the list keeps its
        // length and order.
        ASSERT_EQ(rows.size(), kEntries.size());
        const Row &motion = rows.first();
        EXPECT_EQ(motion.entry.bundleID, QStringLiteral("com.apple.motion"));
        ASSERT_EQ(motion.hosts.size(), c.hosts);
        EXPECT_EQ(versionText(motion), c.version);
        EXPECT_EQ(statusText(motion), c.status);
        // The answers carry the host name only as their key; the fold has to copy it into each
        // host's entry, since app() puts none there.
        for (const QVariantMap &host : motion.hosts)
            EXPECT_FALSE(host.value(QStringLiteral("hostname")).toString().isEmpty());
        // Another application nobody reported stays empty.
        EXPECT_TRUE(rows.at(1).hosts.isEmpty());
    }
}

TEST(ApplicationList, SelectionGivesEachApplicationOnceInRowOrder)
{
    QList<Row> rows = emptyRows(kEntries);
    // Express loses its identifier here so that selecting row 2 has nothing to send.
    rows[2].entry.bundleID.clear();
    const struct
    {
        const char *name;
        // Each pair is a row and a line below it; without a line, the application itself is
        // selected. {1, 0} is the first line below Color and gives Color's identifier, just as {1,
        // nullopt} does.
        QList<Selected> selection;
        QStringList identifiers;
    } cases[] = {
        {"nothing", {}, {}},
        {"a workstation's line stands for its application", {{1, 0}}, {"com.apple.color"}},
        {"two lines of one application send it once", {{0, 0}, {0, 1}}, {"com.apple.motion"}},
        {"an application and one of its lines", {{0, std::nullopt}, {0, 1}}, {"com.apple.motion"}},
        {"rows in ascending order, whatever the click order", {{1, std::nullopt}, {0, 2}}, {"com.apple.motion", "com.apple.color"}},
        {"no identifier, or a line out of range, is passed over", {{2, std::nullopt}, {7, std::nullopt}, {-1, 0}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bundleIdsOfSelection(rows, c.selection), c.identifiers);
    }
}

TEST(ApplicationList, ButtonPlansAndTheForceQuitQuestion)
{
    using namespace std::chrono_literals;
    // Both panels send the same selectors and only a force quit asks first. The texts and delays
    // do differ by panel: after a force quit the refresh waits 2 s for MakersTools but 3 s for
    // Studio.
    const struct
    {
        Panel panel;
        Action action;
        const char *selector;
        const char *firstLine;
        bool confirm;
        std::chrono::milliseconds delay;
    } cases[] = {
        {Panel::MakersTools, Action::ForceQuit, "forceQuitApp:", "Force-quitting Mendwick applications...", true, 2s},
        {Panel::MakersTools, Action::Quit, "terminateApp:", "Terminating Mendwick applications...", false, 3s},
        {Panel::MakersTools, Action::Launch, "launchApp:", "Launching Mendwick application...", false, 2s},
        {Panel::Studio, Action::ForceQuit, "forceQuitApp:", "Force-quitting Final Cut Studio applications...", true, 3s},
        {Panel::Studio, Action::Quit, "terminateApp:", "Terminating Final Cut Studio applications...", false, 3s},
        {Panel::Studio, Action::Launch, "launchApp:", "Launching Final Cut Studio applications...", false, 2s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.firstLine);
        const ActionPlan plan = planFor(c.panel, c.action);
        EXPECT_EQ(plan.selector, QByteArray(c.selector));
        EXPECT_EQ(plan.firstLogLine, QString::fromLatin1(c.firstLine));
        EXPECT_EQ(plan.confirm, c.confirm);
        EXPECT_EQ(plan.refreshDelay, c.delay);
    }
    // The wording depends on the number of applications: one is "this application", two are "these
    // applications".
    EXPECT_EQ(forceQuitQuestion(1), QStringLiteral("Are you sure you wish to force quit this application?"));
    EXPECT_EQ(forceQuitQuestion(2), QStringLiteral("Are you sure you wish to force quit these applications?"));
}

TEST(ApplicationListModel, EveryAnsweringWorkstationHasItsLineBelowItsApplication)
{
    ApplicationListModel model;
    // Attached before the first setRows(), so that it checks the model through every change below;
    // in Fatal mode a breach of the item model rules aborts the test program.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setImageLookup([](const QString &name) { return QVariant(name + QStringLiteral(".png")); });
    model.setRows(rowsFromAnswers(
        kEntries, {{"edit-1.local.", QVariantMap{{"Motion", app(true, true, "2.0")}, {"Color", app(false)}}},
                   {"edit-2.virtual.", QVariantMap{{"Motion", app(true, false, "1.5")}}}}));

    // Column 0 holds the name, column 1 the version and column 2 the status, for applications and
    // workstation lines alike.
    const QModelIndex motion = model.index(0, 0);
    const QModelIndex color = model.index(1, 0);
    EXPECT_EQ(model.rowCount(motion), 2);
    EXPECT_EQ(model.rowCount(color), 1);   // answered by one workstation: it expands to that one
    EXPECT_EQ(model.index(1, 2).data().toString(), QStringLiteral("Not installed"));
    EXPECT_EQ(model.index(0, 0, color).data().toString(), QStringLiteral("edit-1"));
    EXPECT_EQ(model.index(0, 2, color).data().toString(), QStringLiteral("Not installed"));
    EXPECT_EQ(model.rowCount(model.index(2, 0)), 0);   // answered by none: nothing to expand
    // The application's own line sums up its workstations: 2.0 running and 1.5 not running become
    // a range and "Some running", while the lines below keep their single values.
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("1.5 - 2.0"));
    EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("Some running"));
    EXPECT_EQ(motion.data(Qt::DecorationRole).toString(), QStringLiteral("Motion_Icon_Small.png"));
    EXPECT_FALSE(model.index(2, 0).data(Qt::DecorationRole).isValid());   // no icon: its name alone

    const QModelIndex second = model.index(1, 0, motion);
    // The line shows the host name without its domain, but the icon further down is chosen by the
    // full name.
    EXPECT_EQ(second.data().toString(), QStringLiteral("edit-2"));
    EXPECT_EQ(model.index(1, 1, motion).data().toString(), QStringLiteral("1.5"));
    EXPECT_EQ(model.index(1, 2, motion).data().toString(), QStringLiteral("Not running"));
    // A workstation's line shows its computer icon, by the shared icon step.
    const QString edit2 = PanelImages::hostImage(QStringLiteral("edit-2.virtual."));
    EXPECT_EQ(second.data(PanelRoles::ImageName).toString(), edit2);
    EXPECT_EQ(second.data(Qt::DecorationRole).toString(), edit2 + QStringLiteral(".png"));
    // Only the first column carries the icon; the version cell of the same line has none.
    EXPECT_FALSE(model.index(1, 1, motion).data(Qt::DecorationRole).isValid());
    EXPECT_EQ(second.parent(), motion);

    // The last two cells, status and name, both belong to Color's line, so three indexes make two
    // entries.
    const QList<Selected> selected = model.selectedOf({second, model.index(1, 2), color});
    ASSERT_EQ(selected.size(), 2);   // one entry per line, not per cell
    EXPECT_EQ(selected.at(0).row, 0);
    // The line number below Motion, which is edit-2; an application's own line leaves it unset, as
    // Color's does.
    EXPECT_EQ(selected.at(0).host, 1);
    EXPECT_EQ(selected.at(1).row, 1);
    EXPECT_FALSE(selected.at(1).host.has_value());

    // Emptying a model that has child lines is checked by the tester too. The indexes taken above
    // must not be used after this.
    model.setRows({});
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
