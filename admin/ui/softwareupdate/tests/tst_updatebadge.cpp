// The software update toolbar item's badge: where it is drawn, and the total it shows as the
// console's counts change with workstations' configurations and reports, the console's own
// update and workstations that leave.
#include "consolefixture.h"
#include "localhttpserver.h"
#include "scopedenvironment.h"
#include "testagentprocess.h"
#include "updatebadge.h"

#include <QAction>
#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(UpdateBadge, StandsInTheUpperRightCornerAroundItsText)
{
    const struct
    {
        QSizeF text;
        QRectF plate;
        QPointF textAt;
    } cases[] = {
        // s = the larger side + 10; plate s - 5 wide, s high; text centred on it.
        {{26, 53}, {65, 0, 58, 63}, {65 + 29 - 13, 31.5 - 26.5}},
        {{80, 53}, {38, 0, 85, 90}, {38 + 42.5 - 40, 45 - 26.5}},
    };
    for (const auto &c : cases) {
        const UpdateBadge::Geometry g = UpdateBadge::geometry(QSizeF(128, 128), c.text);
        EXPECT_EQ(g.plate, c.plate);
        EXPECT_EQ(g.text.topLeft(), c.textAt);
        EXPECT_EQ(g.text.size(), c.text);
        EXPECT_DOUBLE_EQ(128 - g.plate.right(), 5);   // 5 points of the icon to its right
    }
}

TEST(UpdateBadge, TheTotalCountsOnlyNumbersAboveZero)
{
    EXPECT_EQ(UpdateBadge::total({}), 0);
    EXPECT_EQ(UpdateBadge::total({{QStringLiteral("a"), 2}, {QStringLiteral("b"), QStringLiteral("3")},
                                  {QStringLiteral("###self###"), 1}, {QStringLiteral("c"), -4},
                                  {QStringLiteral("d"), QVariantList{}}}),
              6);
    // No count: the plain icon; a count: the badge in the corner, the rest unchanged.
    const QImage plain = UpdateBadge::softwareUpdateIcon(0);
    const QImage badged = UpdateBadge::softwareUpdateIcon(6);
    EXPECT_EQ(plain.size(), QSize(128, 128));
    EXPECT_NE(plain.pixel(100, 25), badged.pixel(100, 25));
    EXPECT_EQ(plain.pixel(20, 100), badged.pixel(20, 100));
}

TEST(UpdateBadge, FollowsTheConsolesCounts)
{
    // The console's own feed offers a newer build than its own.
    LocalHttpServer feed;
    feed.serve(QStringLiteral("/appcast.xml"),
               "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"urn:vellastone:updates\"><channel><item>"
               "<title>Admin 1.2</title><enclosure url=\"https://downloads.example.com/Admin.zip\" "
               "sparkle:version=\"121\"/></item></channel></rss>");
    QTemporaryDir bundle;
    AdminCore::Options options = ConsoleFixture::options(
        0, {{QStringLiteral("SUFeedURL"), feed.url(QStringLiteral("/appcast.xml"))}, {QStringLiteral("CFBundleVersion"), 120}});
    options.bundlePath = bundle.path() + QStringLiteral("/Mendwick Network Admin.app");
    std::optional<ConsoleFixture> console;
    {
        ScopedEnvironment loopback("MDWK_CONSOLE_UPDATE_ALLOW_LOOPBACK_HTTP", "1");
        console.emplace(options);
    }
    ConsoleFixture &f = *console;
    QAction item;
    UpdateBadge::follow(&item, *f.core);
    EXPECT_EQ(item.property("updateCount").toLongLong(), 0);

    // a's configuration carries no fresh count: it is asked, and answers 3 through the
    // back-channel; b's configuration carries a fresh 2.
    TestAgentProcess a({QStringLiteral("--hostname"), QStringLiteral("a.local.")});
    TestAgentProcess b({QStringLiteral("--hostname"), QStringLiteral("b.local."), QStringLiteral("--extra"),
                        QStringLiteral("availableUpdateCount=2"), QStringLiteral("--extra"),
                        QStringLiteral("availableUpdateCountLastUpdate=")
                            + QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
    const ServicePtr ca = f.manualClient(a, QStringLiteral("A"));
    const ServicePtr cb = f.manualClient(b, QStringLiteral("B"));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return item.property("updateCount").toLongLong() == 5; }))
        << item.property("updateCount").toLongLong();
    // The console's own update check marks one more.
    f.core->checkForUpdatesToSelfOnThread();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return item.property("updateCount").toLongLong() == 6; }))
        << item.property("updateCount").toLongLong();
    // A workstation that leaves takes its count along at once.
    f.core->removeService(ca);
    EXPECT_EQ(item.property("updateCount").toLongLong(), 3);
    f.core->setSoftwareUpdateCount(0, QStringLiteral("###self###"));
    EXPECT_EQ(item.property("updateCount").toLongLong(), 2);
    EXPECT_FALSE(item.icon().isNull());
}

} // namespace
