/*
 * Converts stored preferences into PaneOptions and back, and turns a system profile into the rows
 * of the interface pop-up, comparing each result with an exact expected value. The option tests
 * hand over plain maps and need no file. The profile tests serialize their maps first, so that the
 * parser works on real property list bytes. The last test uses the running machine instead: it
 * takes the addresses under /sys/class/net as the truth and skips where there are none.
 */
#include "networkinterfaces.h"
#include "paneoptions.h"
#include "propertylist.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QVariantList>

namespace {

TEST(PaneOptions, ReadingFollowsTheAgentsRules)
{
    struct Case { const char *name; QVariantMap client; QVariantMap global; PaneOptions expected; };
    PaneOptions defaults;   // no files: the four boxes on, the rest off and empty
    defaults.autoUpdateCheck = defaults.updateCheckAtStartup = defaults.showMenuBarIcon =
        defaults.enableMaintenanceRequests = true;
    PaneOptions allOff = defaults;
    // Each of the four boxes is turned off by a different type in its row: a qint64, a double, a
    // bool and an int. SUCheckAtStartup comes from the global map, the other three from the client
    // map.
    allOff.autoUpdateCheck = allOff.updateCheckAtStartup = allOff.showMenuBarIcon = allOff.enableMaintenanceRequests = false;
    // Built on the defaults, so its row also proves that keys missing from a partly filled map
    // keep their boxes on.
    PaneOptions network = defaults;
    network.customPortSet = network.disableBonjour = true;
    network.customPortText = QStringLiteral("40000");
    network.selectedMACAddress = QStringLiteral("52:54:00:12:34:56");

    // The type decides before the value does: the text "0" leaves autoUpdateCheck on, and the text
    // "40000" leaves the port field empty. For customPortSet and disableBonjour only one counts as
    // on, so true and 1.0 set them while 2 and -1 do not. A port of 0 or -5 gives an empty text.
    const Case cases[] = {
        {"no files", {}, {}, defaults},
        {"zeros of every number type and false",
         {{"autoUpdateCheck", qint64(0)}, {"showMenuBarIcon", 0.0}, {"enableMaintenanceRequests", false}},
         {{"SUCheckAtStartup", 0}}, allOff},
        {"texts are not numbers", {{"autoUpdateCheck", "0"}, {"customPortSet", "1"}, {"customPort", "40000"}}, {}, defaults},
        {"network settings", {{"customPortSet", true}, {"customPort", 40000}, {"disableBonjour", 1.0},
                              {"selectedMACAddress", "52:54:00:12:34:56"}}, {}, network},
        {"other values count as off for the port and announcement boxes",
         {{"customPortSet", 2}, {"disableBonjour", -1}, {"customPort", 0}}, {}, defaults},
        {"a negative port shows nothing", {{"customPort", -5}}, {}, defaults},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaneOptions::fromPreferences(c.client, c.global), c.expected);
    }
}

TEST(PaneOptions, StoringSetsItsKeysAndKeepsTheOthers)
{
    // Fields not set below stay off or empty, which is why showMenuBarIcon is expected as 0 and
    // the stored address has to go.
    PaneOptions options;
    options.autoUpdateCheck = true;
    options.customPortSet = true;
    // The leading space and the trailing letter must not reach the file: the stored port is the
    // number 4711.
    options.customPortText = QStringLiteral(" 4711x");
    QVariantMap client{{"lastRunVersion", "1234"}, {"selectedMACAddress", "52:54:00:12:34:56"}, {"launch", 1}};
    options.storeInto(client);
    // Comparing the whole map also catches a stray key, such as SUCheckAtStartup, which belongs in
    // the global map alone.
    EXPECT_EQ(client, (QVariantMap{{"lastRunVersion", "1234"}, {"launch", 1}, {"autoUpdateCheck", qint64(1)},
                                   {"showMenuBarIcon", qint64(0)}, {"enableMaintenanceRequests", qint64(0)},
                                   {"customPortSet", qint64(1)}, {"customPort", qint64(4711)},
                                   {"disableBonjour", qint64(0)}}))
        << "any interface removes the stored address";
    QVariantMap global{{"other", "kept"}};
    options.storeGlobalInto(global);
    EXPECT_EQ(global, (QVariantMap{{"other", "kept"}, {"SUCheckAtStartup", qint64(0)}}));
}

// A value that cannot be serialized yields empty bytes, so the failure shows only in what the
// parser makes of them.
QByteArray profile(const QVariant &value)
{
    return PropertyList::toBytes(value).valueOr(QByteArray());
}

TEST(NetworkInterfaces, TheProfilesInterfacesAndItsFaults)
{
    const QVariantMap ethernet{{"_name", "Wired"}, {"interface", "eth0"}, {"Ethernet", QVariantMap{{"MAC Address", "52:54:00:00:00:01"}}}};
    const QVariantMap noInterface{{"_name", "Wi-Fi"}, {"Ethernet", QVariantMap{{"MAC Address", "52:54:00:00:00:02"}}}};
    // Without a hardware address there is nothing the preference could store, so this entry is
    // left out of the list.
    const QVariantMap noAddress{{"_name", "Tunnel"}, {"interface", "tun0"}};
    const QVariantMap noName{{"Ethernet", QVariantMap{{"MAC Address", "52:54:00:00:00:03"}}}};
    // The items are a plain QVariant so that a malformed report can carry a text in place of the
    // array.
    auto report = [](const QVariant &items) {
        return QVariantList{QVariantMap{{"_dataType", "SPNetworkDataType"}, {"_items", items}}};
    };

    // One unusable entry does not spoil the profile: five go in, and the two with both a name and
    // an address come out in their order. The interface is optional and only lengthens the label.
    const auto listed = NetworkInterfaces::fromProfile(profile(report(QVariantList{ethernet, noAddress, "junk", noInterface, noName})));
    ASSERT_TRUE(listed.ok()) << listed.errorText().toStdString();
    EXPECT_EQ(listed.value(), (QList<NetworkInterfaceEntry>{{"Wired - eth0", "52:54:00:00:00:01"},
                                                           {"Wi-Fi", "52:54:00:00:00:02"}}));

    struct Bad { const char *name; QByteArray bytes; const char *message; };
    // The message tells how far parsing got: Error 1 when the bytes hold no array, Error 3 when
    // the array has no dictionary to read, and no number when the dictionary has the wrong data
    // type or items.
    const Bad bad[] = {
        {"not a property list", "garbage", "Error 1 - Invalid system profile data"},
        {"a dictionary", profile(QVariantMap{{"a", 1}}), "Error 1 - Invalid system profile data"},
        {"an empty array", profile(QVariantList{}), "Error 3 - Invalid system profile data"},
        {"an array of texts", profile(QVariantList{"x"}), "Error 3 - Invalid system profile data"},
        {"another data type", profile(QVariantList{QVariantMap{{"_dataType", "SPHardwareDataType"}, {"_items", QVariantList{}}}}),
         "Invalid system profile data format"},
        {"items not an array", profile(report("x")), "Invalid system profile data format"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        const auto parsed = NetworkInterfaces::fromProfile(b.bytes);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.errorText(), QString::fromUtf8(b.message));
    }
}

TEST(NetworkInterfaces, ThePopUpStartsWithAnyAndSelectsTheStoredAddressExactly)
{
    // The leading row shifts the interfaces by one, so the second of them is found at index 2.
    const QList<InterfaceChoice> choices =
        NetworkInterfaces::choices({{"Wired - eth0", "52:54:00:00:00:01"}, {"Wi-Fi", "52:54:00:00:00:02"}});
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices.first(), (InterfaceChoice{"Any (recommended)", QString()}));
    EXPECT_EQ(NetworkInterfaces::selectedIndex(choices, "52:54:00:00:00:02"), 2);
    // One character short of both addresses, so a prefix comparison would wrongly pick row 1.
    EXPECT_EQ(NetworkInterfaces::selectedIndex(choices, "52:54:00:00:00:0"), 0) << "no prefix matches";
    EXPECT_EQ(NetworkInterfaces::selectedIndex(choices, "52:54:00:00:00:09"), 0) << "a gone interface leaves Any";
    EXPECT_EQ(NetworkInterfaces::selectedIndex(choices, QString()), 0);
}

// The system profiler stand-in beside the programs reports this machine's interfaces: each one
// with a hardware address that the kernel lists, and no other.
TEST(NetworkInterfaces, ReadsTheSystemProfilerOfThisMachine)
{
    QStringList expected;
    // The entries are symbolic links to device directories; QDir::Dirs includes them as long as
    // NoSymLinks is not set.
    for (const QString &name : QDir(QStringLiteral("/sys/class/net")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile address(QStringLiteral("/sys/class/net/%1/address").arg(name));
        if (!address.open(QIODevice::ReadOnly))
            continue;
        // The kernel ends the address with a newline, which would make the length 18 and fail the
        // check below.
        const QString mac = QString::fromLatin1(address.readAll()).trimmed().toLower();
        // Six pairs of digits and five colons make 17; the loopback device reports all zeros.
        if (mac.size() == 17 && mac != QLatin1String("00:00:00:00:00:00"))   // an Ethernet-style address
            expected << mac;
    }
    if (expected.isEmpty())
        GTEST_SKIP() << "no interface of this machine has a hardware address";
    const auto interfaces = NetworkInterfaces::fromSystemProfiler();
    ASSERT_TRUE(interfaces.has_value());
    QStringList listed;
    for (const NetworkInterfaceEntry &entry : *interfaces) {
        EXPECT_FALSE(entry.name.isEmpty());
        listed << entry.macAddress.toLower();
    }
    // The two sources may list in different orders, and a bridge or VLAN can share its parent's
    // address, so both lists are reduced to sorted, distinct addresses.
    expected.sort();
    listed.sort();
    listed.removeDuplicates();
    expected.removeDuplicates();
    EXPECT_EQ(listed, expected);
}

} // namespace
