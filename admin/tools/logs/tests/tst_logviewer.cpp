// The log viewer's answers and its fetches against a recording console.
#include "agentselector.h"
#include "fakepanelservices.h"
#include "logviewer.h"
#include "logviewercontroller.h"
#include "temproot.h"

#include <gtest/gtest.h>

namespace {

TEST(LogViewer, AnswersBecomeListsAndTextsWithinTheLimit)
{
    // The number, the empty string and the relative name are dropped, and the two absolute paths
    // keep their order.
    EXPECT_EQ(LogViewer::pathsOfAnswer(QVariantList{"/a/x.log", 7, "", "relative.log", "/b/y.crash"}),
              (QStringList{"/a/x.log", "/b/y.crash"}));
    // The answer has to be a list: a lone string gives nothing, even though it is a good path.
    EXPECT_TRUE(LogViewer::pathsOfAnswer(QStringLiteral("/a/x.log")).isEmpty());
    EXPECT_TRUE(LogViewer::pathsOfAnswer(QVariant()).isEmpty());
    const QList<QVariantMap> rows = LogViewer::rowsOf({"/a/x.log", "/b/y.crash"});
    EXPECT_EQ(rows.at(0).value("crashReport"), 0);
    EXPECT_EQ(rows.at(1).value("crashReport"), 1);

    const struct
    {
        const char *name;
        QString text;
        // Counted in UTF-16 units. The emoji takes units 3 and 4 of its text, so a limit of 3
        // would split it and the cut moves back to 2.
        qsizetype limit;
        QString shown;   // the part kept; "" when the text is shown whole
    } cases[] = {
        {"shorter than the limit", QStringLiteral("one\ntwo\n"), 100, QString()},
        {"exactly the limit", QStringLiteral("12345"), 5, QString()},
        {"cut at the end of a line near the limit", QStringLiteral("line one\nline two\nline three\n"), 20,
         QStringLiteral("line one\nline two\n")},
        {"no line end: cut at the limit", QStringLiteral("abcdefghij"), 4, QStringLiteral("abcd")},
        {"never inside a surrogate pair", QStringLiteral("ab\U0001F600cd"), 3, QStringLiteral("ab")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In the line end case 20 units would reach "li" of the third line, so the cut moves back
        // to 18, just after the second line end.
        const QString shown = LogViewer::shownText(c.text, c.limit);
        if (c.shown.isEmpty()) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        EXPECT_TRUE(shown.startsWith(c.shown + QStringLiteral("\n[This log holds"))) << shown.toStdString();
        // The notice gives the length really kept, 18 in that case, not the limit of 20.
        EXPECT_TRUE(shown.contains(QStringLiteral("only the first %1 are shown.").arg(c.shown.size()))) << shown.toStdString();
    }
}

class LogViewerCalls : public ::testing::Test
{
protected:
    bool quiet() { return TempRoot::waitUntil([&] { return !viewer.isBusy(); }); }

    // Declared before the viewer, which is built on its calls: members are built in this order and
    // destroyed in reverse, so the calls outlive the viewer.
    FakePanelServices services{2};
    LogViewerController viewer{services.calls};
};

TEST_F(LogViewerCalls, TheFirstFileIsReadAndOnlyTheNewestTextShows)
{
    // Replies are set before the choice, since choosing a client starts the list fetch and then
    // the read of its first file.
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::populateVSLogFilenames, QVariantList{"/a/one.log", "/a/two.log"});
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::logWithFilename, QStringLiteral("text of a"));
    viewer.chooseClient(services.rows.at(0));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(viewer.model()->rows().size(), 2);
    EXPECT_EQ(viewer.chosenPath(), QStringLiteral("/a/one.log"));
    EXPECT_EQ(viewer.text(), QStringLiteral("text of a"));
    // The list was asked for first, so the last call started is the read, sent to that one host
    // with the path as its argument.
    const auto reads = services.calls.started();
    EXPECT_EQ(reads.last().call.selector, AgentSelector::logWithFilename);
    EXPECT_EQ(reads.last().call.obj1, QVariant(QStringLiteral("/a/one.log")));
    EXPECT_EQ(FakePanelServices::hostsOf(reads.last()), QStringList{"a.local."});

    // A read under way when another workstation is chosen: its answer, arriving late, never shows.
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::logWithFilename, QStringLiteral("late"));
    // Not waited for on purpose: the read of the second file must still be open when the other
    // workstation is chosen.
    viewer.chooseRow(1);
    services.calls.reply(QStringLiteral("b.local."), AgentSelector::populateVSLogFilenames, QVariantList{});
    viewer.chooseClient(services.rows.at(1));
    ASSERT_TRUE(quiet());
    // The viewer can be quiet before the dropped answer arrives. These 50 ms let it come in, so
    // that the checks below would catch it.
    TempRoot::processEventsFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(viewer.model()->rows().isEmpty());
    EXPECT_EQ(viewer.text(), QStringLiteral("text of a"));   // no file: the text stays

    // An answer that is no text leaves the view as it was; no workstation empties it.
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::logWithFilename, QByteArray("\xff\xfe"));
    viewer.chooseClient(services.rows.at(0));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(viewer.text(), QStringLiteral("text of a"));
    // Checked without a wait, as the view has to empty within the call itself. Unlike an empty
    // list, having no workstation clears the text too.
    viewer.chooseClient(std::nullopt);
    EXPECT_TRUE(viewer.model()->rows().isEmpty());
    EXPECT_TRUE(viewer.text().isEmpty());
}

} // namespace
