// The window's texts and small decisions: the status line and the progress bars, the
// information panel's text, the start-up's settings and the help pages.
#include "helplinks.h"
#include "infotext.h"
#include "startupdecisions.h"
#include "statusline.h"
#include "temproot.h"
#include "propertylist.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Only a count of exactly 1 takes the singular; 0 is plural like 2.
TEST(StatusLine, SelectionAndProcessingTexts)
{
    EXPECT_EQ(StatusLine::selectionText(1), QStringLiteral("1 computer selected"));
    EXPECT_EQ(StatusLine::selectionText(2), QStringLiteral("2 computers selected"));
    EXPECT_EQ(StatusLine::selectionText(0), QStringLiteral("0 computers selected"));
    EXPECT_EQ(StatusLine::processingText(2), QStringLiteral("Processing tasks on 2 computers"));
    EXPECT_EQ(StatusLine::processingText(1), QStringLiteral("Processing tasks on 1 computer"));
}

// textFor takes the text now shown, the number selected and whether tasks are being processed. It
// returns nullopt to mean "leave the line as it is", which a caller must keep apart from an empty
// text.
TEST(StatusLine, TheRelaunchNoticeStandsOnlyWhileNothingIsSelected)
{
    const QString waiting = StatusLine::kWaitingForRelaunch;
    EXPECT_EQ(StatusLine::textFor(waiting, 0, false), std::nullopt);
    // With nothing selected the notice outranks even processing; one selected computer is enough
    // to replace it.
    EXPECT_EQ(StatusLine::textFor(waiting, 0, true), std::nullopt);
    EXPECT_EQ(StatusLine::textFor(waiting, 1, false), QStringLiteral("1 computer selected"));
    // Any other old text gives way at a selection of 0, so a stale "3 computers selected" becomes
    // "0 computers selected".
    EXPECT_EQ(StatusLine::textFor(QStringLiteral("3 computers selected"), 0, false), QStringLiteral("0 computers selected"));
    EXPECT_EQ(StatusLine::textFor(QString(), 2, true), QStringLiteral("Processing tasks on 2 computers"));
}

// The optional fourth argument is the number of workstations the run calls. While processing, a
// number above 0 replaces the selection count, whether it is smaller (1 of 2) or larger (3 for 1
// selected).
TEST(StatusLine, ARunNamesTheWorkstationsItCalls)
{
    const struct
    {
        const char *name;
        int selected;
        bool processing;
        // 0 means that no count is known yet, so the processing text falls back to the selected
        // number; without processing the field is ignored.
        int runWorkstations;
        QString text;
    } cases[] = {
        {"an update on one of two selected", 2, true, 1, QStringLiteral("Processing tasks on 1 computer")},
        {"a run over more than the selection", 1, true, 3, QStringLiteral("Processing tasks on 3 computers")},
        {"before the run's first call", 2, true, 0, QStringLiteral("Processing tasks on 2 computers")},
        {"no run: the selection", 2, false, 1, QStringLiteral("2 computers selected")},
    };
    for (const auto &c : cases) {
        // Adds the case's name to a failure message, since all cases share one expectation line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusLine::textFor(QString(), c.selected, c.processing, c.runWorkstations), c.text);
    }
}

// With a maximum of 2, the first step gives 1 of 2 and a measured bar; the second reaches 2 of 2
// and the bar spins again, though its value stays at 2 until the next setMaximum puts it back to
// 0.
TEST(ProgressBar, StepsLeaveSpinningAndSpinAgainAtTheEnd)
{
    ProgressBarState bar;
    bar.setMaximum(2);
    EXPECT_TRUE(bar.indeterminate);
    bar.increment();
    EXPECT_FALSE(bar.indeterminate);
    EXPECT_EQ(bar.value, 1);
    bar.increment();
    EXPECT_TRUE(bar.indeterminate);
    EXPECT_EQ(bar.value, 2);
    bar.setMaximum(5);
    EXPECT_EQ(bar.value, 0);
}

TEST(InfoText, VersionsThenSortedFacts)
{
    // The build number in parentheses may be a number (1234) or a string ("500"); both print
    // alike.
    const QVariantMap configuration{{QStringLiteral("versionString"), QStringLiteral("1.2.3")},
                                    {QStringLiteral("version"), 1234},
                                    {QStringLiteral("mdwkVersionString"), QStringLiteral("5.0")},
                                    {QStringLiteral("mdwkVersion"), QStringLiteral("500")}};
    // The map itself iterates capitals first, which would put "cpu" last; the expected text has it
    // first, so the facts are sorted without regard to case. "Empty" has no text and "Count" is
    // not a string, and both are left out.
    const QVariantMap specs{{QStringLiteral("Serial Number"), QStringLiteral("XYZ")},
                            {QStringLiteral("cpu"), QStringLiteral("8 cores")},
                            {QStringLiteral("Memory"), QStringLiteral("16 GB")},
                            {QStringLiteral("Empty"), QString()},
                            {QStringLiteral("Count"), 4}};
    EXPECT_EQ(clientInfoText(configuration, specs),
              QStringLiteral("Client version: 1.2.3 (1234)\nMendwick version: 5.0 (500)\n"
                             "cpu: 8 cores\nMemory: 16 GB\nSerial Number: XYZ\n"));
}

// An invalid QVariant stands for specs that never came and adds no fact lines. "Unknown" appears
// only when versionString is missing; with versionString but no version, the parentheses stay and
// are empty.
TEST(InfoText, WithoutSuiteAndWithoutAnswer)
{
    EXPECT_EQ(clientInfoText({}, QVariant()), QStringLiteral("Client version: Unknown\nMendwick is not installed\n"));
    // Placeholders in outside text stay text.
    EXPECT_EQ(clientInfoText({{QStringLiteral("versionString"), QStringLiteral("%2")}}, QVariantMap{{QStringLiteral("%1"), QStringLiteral("%2")}}),
              QStringLiteral("Client version: %2 ()\nMendwick is not installed\n%1: %2\n"));
}

// Only a value that converts to false ends the first run. The string "NO" does not: QVariant turns
// a string into false only for "0", "false" or an empty one.
TEST(Startup, FirstRunUntilAStoredNo)
{
    EXPECT_TRUE(StartupDecisions::showsFirstRun(QVariant()));
    EXPECT_TRUE(StartupDecisions::showsFirstRun(true));
    EXPECT_TRUE(StartupDecisions::showsFirstRun(QStringLiteral("NO")));
    EXPECT_FALSE(StartupDecisions::showsFirstRun(false));
    EXPECT_FALSE(StartupDecisions::showsFirstRun(0));
}

struct UpdateCase
{
    const char *name;
    // The startup setting, the stored newer version and the running build. They are QVariants
    // because each may be unset, or hold a number or a string.
    QVariant checkAtStartup, available, build;
    StartupDecisions::UpdateCheck decision;
};

class StartupUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(StartupUpdate, CheckMarkOrNothing)
{
    const auto &c = GetParam();
    EXPECT_EQ(StartupDecisions::updateCheck(c.checkAtStartup, c.available, c.build), c.decision);
}

using UC = StartupDecisions::UpdateCheck;
// The setting is asked first: switched off, it gives None even with 2000 stored against build
// 1100. An unset setting counts as on. The stored version must then be strictly above the build:
// 1101 marks the update as available at once, while 1100 or no stored version starts a check.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupUpdate,
    ::testing::Values(UpdateCase{"checkOff", QVariant(false), QVariant(2000), QVariant(QStringLiteral("1100")), UC::None},
                      UpdateCase{"noStoredVersion", QVariant(true), QVariant(), QVariant(QStringLiteral("1100")), UC::StartCheck},
                      UpdateCase{"storedEqualToBuild", QVariant(), QVariant(QStringLiteral("1100")),
                                 QVariant(QStringLiteral("1100")), UC::StartCheck},
                      UpdateCase{"storedAboveBuild", QVariant(1), QVariant(1101), QVariant(QStringLiteral("1100")),
                                 UC::MarkAvailable}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Startup, AdminGateReadsTheMachineSettingsOnly)
{
    TempRoot root;
    const QString file = root.path() + QStringLiteral("/settings.plist");
    // Points the settings lookup at a file of this test, so the machine's real settings play no
    // part.
    qputenv("MDWK_SETTINGS_FILE", file.toUtf8());
    // ASSERT_TRUE leaves only this lambda when it fails, so the test goes on after a failed write,
    // though it is reported as failed.
    const auto write = [&](const QString &value) {
        ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{QStringLiteral("requireAdminPassword"), value}}).ok());
    };
    EXPECT_FALSE(StartupDecisions::requiresAdminPassword());   // no file
    write(QStringLiteral("1"));
    // The same call gave false a moment ago, so the file is read again on each call and not
    // remembered.
    EXPECT_TRUE(StartupDecisions::requiresAdminPassword());
    // No variable of the user's environment switches it off.
    qputenv("MDWK_REQUIRE_ADMIN_PASSWORD", "0");
    qputenv("requireAdminPassword", "0");
    EXPECT_TRUE(StartupDecisions::requiresAdminPassword());
    write(QStringLiteral("0"));
    EXPECT_FALSE(StartupDecisions::requiresAdminPassword());
    // The environment belongs to the whole process; a variable left set would reach the tests that
    // run after this one.
    qunsetenv("MDWK_SETTINGS_FILE");
    qunsetenv("MDWK_REQUIRE_ADMIN_PASSWORD");
    qunsetenv("requireAdminPassword");
}

TEST(Help, PagesUnderTheSiteAddress)
{
    qputenv("MDWK_WEB_SITE_URL", "https://example.test/support");
    // The base address is given without a trailing slash; the home page gets one, and the other
    // pages are appended after it.
    EXPECT_EQ(HelpLinks::address(HelpLinks::Page::Home, {}).toString(), QStringLiteral("https://example.test/support/"));
    EXPECT_EQ(HelpLinks::address(HelpLinks::Page::NetAdminHome, {}).toString(),
              QStringLiteral("https://example.test/support/mdwk_netadmin.htm"));
    EXPECT_EQ(HelpLinks::address(HelpLinks::Page::SuggestFeature, {}).toString(),
              QStringLiteral("https://example.test/support/software_featurerequest.htm?app=mdwk_netadmin"));
    // The version holds a space and an "&" on purpose: an unescaped "&" would end the value at
    // "1.1 beta" and start another query item, so reading back the full string proves the
    // escaping.
    const QUrl bug = HelpLinks::address(HelpLinks::Page::ReportBug, QStringLiteral("1.1 beta&x"));
    EXPECT_EQ(bug.path(), QStringLiteral("/support/software_bugreport.htm"));
    EXPECT_EQ(QUrlQuery(bug).queryItemValue(QStringLiteral("version"), QUrl::FullyDecoded), QStringLiteral("1.1 beta&x"));
    EXPECT_EQ(QUrlQuery(bug).queryItemValue(QStringLiteral("app")), QStringLiteral("mdwk_netadmin"));
    qunsetenv("MDWK_WEB_SITE_URL");
}

} // namespace
