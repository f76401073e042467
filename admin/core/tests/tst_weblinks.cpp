// Links in the console's views of outside content: clicked web and mail links go to the browser,
// other clicked links go nowhere, and what the console loads itself is shown.
#include "weblinks.h"

#include <gtest/gtest.h>

namespace {

struct LinkCase
{
    const char *name;
    bool clicked;
    const char *url;
    WebLinks::Decision expected;
};

class LinkDecision : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkDecision, FollowsTheRule)
{
    EXPECT_EQ(WebLinks::decide(GetParam().clicked, QUrl(QString::fromLatin1(GetParam().url))), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkDecision,
    ::testing::Values(
        LinkCase{"clickedHttps", true, "https://www.vellastone.com/notes.html", WebLinks::Decision::OpenInBrowser},
        LinkCase{"clickedHttpUpperCase", true, "HTTP://example.org/", WebLinks::Decision::OpenInBrowser},
        LinkCase{"clickedMail", true, "mailto:support@example.org", WebLinks::Decision::OpenInBrowser},
        LinkCase{"clickedFile", true, "file:///etc/passwd", WebLinks::Decision::Ignore},
        LinkCase{"clickedOtherScheme", true, "ssh://host/", WebLinks::Decision::Ignore},
        LinkCase{"clickedRelative", true, "notes.html", WebLinks::Decision::Ignore},
        LinkCase{"clickedHttpWithoutHost", true, "http:///x", WebLinks::Decision::Ignore},
        // The console's own content, and anything it loads that was not clicked.
        LinkCase{"loadedEmptyPage", false, "about:blank", WebLinks::Decision::Load},
        LinkCase{"loadedFile", false, "file:///tmp/changes.html", WebLinks::Decision::Load}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
