// Model icons by the Mac model of a workstation's TXT record, and the icon caches.
#include "serviceicons.h"
#include "temproot.h"

#include <gtest/gtest.h>

namespace {
// Checks how a Mac model string leads to an icon file and then to picture data, and how the two
// icon caches store bytes by host name. One table of model cases drives both parameterized tests,
// so a new row is checked for its file name and for a loadable picture. The cache test works on
// files under a temporary root, and its steps build on each other.
struct ModelCase
{
    const char *model;
    const char *file;   // "" for none
};

class ModelIcons : public ::testing::TestWithParam<ModelCase> {};

// Compares names only and loads no picture, so a failure here points at the matching rules rather
// than at a missing file.
TEST_P(ModelIcons, FirstMatchingRuleWins)
{
    EXPECT_EQ(ServiceIcons::iconFileForMacModel(QString::fromLatin1(GetParam().model)), QString::fromLatin1(GetParam().file));
}

// Near misses pin the order and exactness of the rules. MacBookPro5,1 must not fall to a MacBook
// rule, and PowerMac3,55 gets the graphite picture although it begins with PowerMac3,5, which has
// the quicksilver one. The last two rows, an unknown model and an empty string, expect no file.
INSTANTIATE_TEST_SUITE_P(
    Models, ModelIcons,
    ::testing::Values(ModelCase{"MacPro4,1", "com.apple.macpro.icns"},
                      ModelCase{"MacBookPro5,1", "com.apple.macbookpro-15-unibody.icns"},
                      ModelCase{"MacBookPro3,1", "com.apple.macbookpro-15.icns"},
                      ModelCase{"MacBook5,2", "com.apple.macbook-white.icns"},
                      ModelCase{"MacBook5,1", "com.apple.macbook-unibody.icns"},
                      ModelCase{"MacBookAir2,1", "com.apple.macbookair.icns"},
                      ModelCase{"PowerMac10,2", "com.apple.macmini.icns"},
                      ModelCase{"PowerMac12,1", "com.apple.imac-iSight-17.icns"},
                      ModelCase{"PowerMac11,2", "com.apple.powermac-g5.icns"},
                      ModelCase{"PowerMac3,5", "com.apple.powermac-g4-quicksilver.icns"},
                      ModelCase{"PowerMac3,6", "com.apple.powermac-g4-mirrored-drive-doors.icns"},
                      ModelCase{"PowerMac3,4", "com.apple.powermac-g4-graphite.icns"},
                      ModelCase{"PowerMac3,55", "com.apple.powermac-g4-graphite.icns"},
                      ModelCase{"Xserve3,1", "com.apple.xserve.icns"},
                      ModelCase{"RackMac3,1", "com.apple.xserve.icns"},
                      ModelCase{"iMac9,1", "com.apple.imac-aluminum-20.icns"},
                      ModelCase{"iMac5,1", "com.apple.imac-iSight-17.icns"},
                      ModelCase{"PowerBook6,8", "com.apple.ibook-g4-14.icns"},
                      ModelCase{"PowerBook5,8", "com.apple.powerbook-g4-15.icns"},
                      ModelCase{"Dell9000", ""}, ModelCase{"", ""}));

TEST_P(ModelIcons, EveryRuleShowsAPictureTheConsoleShips)
{
    TempRoot root;   // nothing in the system's Library folder: the pictures come with the console
    const QByteArray icon = ServiceIcons::iconForMacModel(QString::fromLatin1(GetParam().model));
    // The expectation comes from the table: a non-empty file name demands a real picture, while ""
    // (Dell9000) demands data that does not count as one.
    EXPECT_EQ(ServiceIcons::isImage(icon), *GetParam().file != '\0');
}

TEST(Icons, OnlyPicturesCountAsIcons)
{
    // Shows that the full data passes, so the failure of its first 40 bytes below is due to the
    // cut alone.
    EXPECT_TRUE(ServiceIcons::isImage(ServiceIcons::iconForMacModel(QStringLiteral("MacPro4,1"))));
    EXPECT_FALSE(ServiceIcons::isImage("ICON-DATA"));
    EXPECT_FALSE(ServiceIcons::isImage(QByteArray()));
    EXPECT_FALSE(ServiceIcons::isImage(ServiceIcons::iconForMacModel(QStringLiteral("MacPro4,1")).left(40)));   // cut short
}

// Each store must keep what is already there: small-a has to survive the storing of small-b, and
// the large entry for the same host must not replace the small one.
TEST(Icons, CachesKeepEntriesByHostNameAcrossReads)
{
    TempRoot root;
    // No cache file exists yet under the new root; a lookup then answers empty data.
    EXPECT_TRUE(ServiceIcons::lookup(ServiceIcons::Cache::Small, QStringLiteral("a.local.")).isEmpty());
    ASSERT_TRUE(ServiceIcons::store(ServiceIcons::Cache::Small, QStringLiteral("a.local."), "small-a"));
    ASSERT_TRUE(ServiceIcons::store(ServiceIcons::Cache::Small, QStringLiteral("b.local."), "small-b"));
    ASSERT_TRUE(ServiceIcons::store(ServiceIcons::Cache::Large, QStringLiteral("a.local."), "large-a"));
    EXPECT_EQ(ServiceIcons::lookup(ServiceIcons::Cache::Small, QStringLiteral("a.local.")), QByteArray("small-a"));
    EXPECT_EQ(ServiceIcons::lookup(ServiceIcons::Cache::Small, QStringLiteral("b.local.")), QByteArray("small-b"));
    EXPECT_EQ(ServiceIcons::lookup(ServiceIcons::Cache::Large, QStringLiteral("a.local.")), QByteArray("large-a"));
    EXPECT_TRUE(ServiceIcons::cachePath(ServiceIcons::Cache::Small).endsWith(QStringLiteral("/Mendwick Network Admin/serviceicons.cache.plist")));

    // writeFile gets a path relative to the root, so the root and its slash are cut off: with a
    // root of /tmp/x (6 characters), mid(7) drops "/tmp/x/". The small cache, valid until now,
    // becomes unreadable, which must read as empty and not block the next store.
    root.writeFile(ServiceIcons::cachePath(ServiceIcons::Cache::Small).mid(root.path().size() + 1), "not a property list");
    EXPECT_TRUE(ServiceIcons::lookup(ServiceIcons::Cache::Small, QStringLiteral("a.local.")).isEmpty());
    EXPECT_TRUE(ServiceIcons::store(ServiceIcons::Cache::Small, QStringLiteral("c.local."), "small-c"));   // starts afresh
    EXPECT_EQ(ServiceIcons::lookup(ServiceIcons::Cache::Small, QStringLiteral("c.local.")), QByteArray("small-c"));
}
} // namespace
