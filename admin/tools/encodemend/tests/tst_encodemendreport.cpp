// The Encodemend report: its heading, each workstation's results, and refused credentials.
#include "encodemendreport.h"

#include <gtest/gtest.h>

namespace {

using Piece = EncodemendReport::Piece;

TEST(EncodemendReport, HeadingCountsTheComputersAndResultsFollowPerWorkstation)
{
    EncodemendReport report;
    report.start(1);
    EXPECT_EQ(report.pieces().first().text, QStringLiteral("Repairing Compressor on 1 computer. It may take up to 30 seconds "
                                                           "before results start appearing."));
    // A second start() must drop the first title; if it appended, the size would be 2.
    report.start(3);
    ASSERT_EQ(report.pieces().size(), 1);
    EXPECT_TRUE(report.pieces().first().text.startsWith(QLatin1String("Repairing Compressor on 3 computers.")));
    EXPECT_EQ(report.pieces().first().style, Piece::Title);

    const QString name = EncodemendReport::kCallbackName;
    EXPECT_TRUE(report.addResults(name, {{QStringLiteral("output"), QStringLiteral("All fixed.")}}, QStringLiteral("edit-1.local.")));
    // An error text is a result like any other: addResults() does not judge the output, it only
    // needs the key to be present.
    EXPECT_TRUE(report.addResults(name, {{QStringLiteral("output"), QStringLiteral("Error: Task not found.")}},
                                  QStringLiteral("edit-2.virtual.")));
    // Another callback, or one without output, changes nothing.
    EXPECT_FALSE(report.addResults(QStringLiteral("other"), {{QStringLiteral("output"), QStringLiteral("x")}}, QStringLiteral("h")));
    // The callback name is right here and only the key is wrong, so this checks the second
    // condition by itself.
    EXPECT_FALSE(report.addResults(name, {{QStringLiteral("result"), QStringLiteral("x")}}, QStringLiteral("h")));
    // mid(1) leaves out the title. The comparison covers style and text of each piece, and shows
    // that both ".local." and ".virtual." are taken off the host name.
    EXPECT_EQ(report.pieces().mid(1), (QList<Piece>{{Piece::HostHeading, QStringLiteral("\n\nResults from edit-1:\n\n")},
                                                    {Piece::Plain, QStringLiteral("All fixed.")},
                                                    {Piece::HostHeading, QStringLiteral("\n\nResults from edit-2:\n\n")},
                                                    {Piece::Plain, QStringLiteral("Error: Task not found.")}}));
}

TEST(EncodemendReport, RefusedCredentialsAndTheTaskChoice)
{
    // The cases cover both phrases, upper and mixed case, text after the phrase, an ordinary
    // result, and a near miss that differs in one letter.
    const struct
    {
        const char *output;
        bool refused;
    } cases[] = {
        {"Error: Unable to authorize. Username and password may be incorrect.", true},
        {"CANNOT AUTHORIZE", true},
        {"unable to AUTHORIZE the repair", true},
        {"Repaired 3 items.", false},
        {"Unable to authorise", false},
    };
    // The output is streamed into the failure message, since the loop would otherwise not tell
    // which case failed.
    for (const auto &c : cases)
        EXPECT_EQ(EncodemendReport::reportsRefusedCredentials(QString::fromUtf8(c.output)), c.refused) << c.output;
    EXPECT_EQ(EncodemendReport::repairTask(true), QStringLiteral("1"));
    EXPECT_EQ(EncodemendReport::repairTask(false), QStringLiteral("0"));
}

} // namespace
