/*
 * Checks fact gathering in two ways: parsers get fixed text with known answers, while facts about
 * the running machine are compared with the system or with each other. The network tests then send
 * made-up interfaces through SystemProfile::networkReport(), turn the report into property list
 * bytes with xmlOf() and read it back with NetworkProfile::parse(), so writer and reader must
 * agree. The last test feeds the same parser broken input and checks both error code and message.
 */
#include "networkprofile.h"
#include "propertylist.h"
#include "systemfacts.h"
#include "systemprofile.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(SystemFacts, ReadsOsReleaseAndCpuInfoText)
{
    // Covers double quotes, single quotes, no quotes, backslash escapes and an empty value.
    // VERSION_ID stands before VERSION, so a lookup that matched only the start of a key would
    // return the wrong line.
    const QString osRelease = QStringLiteral(
        "# a comment\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME='Debian GNU/Linux'\n"
        "VERSION_ID=12\nVERSION=\"12 \\\"quoted\\\" \\\\ end\"\nIDLIKE=\n");
    struct Case { const char *key; const char *value; };
    for (const Case &c : {Case{"PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"}, Case{"NAME", "Debian GNU/Linux"},
                          Case{"VERSION_ID", "12"}, Case{"VERSION", "12 \"quoted\" \\ end"}, Case{"IDLIKE", ""},
                          Case{"ID", ""}, Case{"# a comment", ""}}) {
        EXPECT_EQ(SystemFacts::osReleaseValue(osRelease, QLatin1String(c.key)), QString::fromUtf8(c.value)) << c.key;
    }
    const QString cpuInfo = QStringLiteral("processor\t: 0\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n"
                                           "cpu MHz\t\t: 2199.998\nflags\t\t: fpu: vme\n\nprocessor\t: 1\n");
    EXPECT_EQ(SystemFacts::cpuInfoValue(cpuInfo, QStringLiteral("model name")), QStringLiteral("Intel(R) Xeon(R) CPU @ 2.20GHz"));
    EXPECT_EQ(SystemFacts::cpuInfoValue(cpuInfo, QStringLiteral("cpu MHz")), QStringLiteral("2199.998"));
    // Only the first colon separates key and value; the one inside "fpu: vme" belongs to the
    // value.
    EXPECT_EQ(SystemFacts::cpuInfoValue(cpuInfo, QStringLiteral("flags")), QStringLiteral("fpu: vme"));
    // A key must match whole: "model" is not "model name".
    EXPECT_EQ(SystemFacts::cpuInfoValue(cpuInfo, QStringLiteral("model")), QString());
}

TEST(SystemFacts, DescribesThisMachine)
{
    EXPECT_EQ(SystemFacts::processorCount(), int(::sysconf(_SC_NPROCESSORS_ONLN)));
    // The bound is 67,108,864 bytes. It also catches a wrong unit: 8 GiB counted in KiB would be
    // 8,388,608 and fail.
    EXPECT_GT(SystemFacts::physicalMemory(), qint64(64) * 1024 * 1024);
    EXPECT_FALSE(SystemFacts::osPrettyName().isEmpty());
    EXPECT_FALSE(SystemFacts::kernelRelease().isEmpty());
    EXPECT_FALSE(SystemFacts::userName().isEmpty());
    EXPECT_EQ(SystemFacts::localHostName(), SystemFacts::hostName() + QStringLiteral(".local"));
    EXPECT_EQ(SystemFacts::hostNames().first(), SystemFacts::localHostName());
    if (::geteuid() != 0) {
        EXPECT_EQ(SystemFacts::machineSerial(), QString()) << "only root may read the serial number";
    }
    // Once true it stays true, so interfaces listed after the loopback cannot undo the find.
    bool loopback = false;
    for (const NetworkInterfaceFacts &facts : SystemFacts::networkInterfaces()) {
        loopback = loopback || (facts.isLoopback && facts.ipv4Addresses.contains(QStringLiteral("127.0.0.1")));
        // Holds for an interface without a hardware address too, since an empty string equals its
        // lower-case form.
        EXPECT_EQ(facts.hardwareAddress, facts.hardwareAddress.toLower());
        // Addresses and netmasks are parallel lists: the mask at an index belongs to the address
        // at that index.
        EXPECT_EQ(facts.ipv4Addresses.size(), facts.ipv4Netmasks.size());
    }
    EXPECT_TRUE(loopback);
}

namespace {

QByteArray xmlOf(const QVariant &value)
{
    // Uses EXPECT because ASSERT needs a function that returns void. A failed conversion is
    // recorded and yields empty bytes.
    const Result<QByteArray> bytes = PropertyList::toBytes(value);
    EXPECT_TRUE(bytes.ok());
    return bytes.valueOr({});
}

} // namespace

TEST(NetworkProfile, ReadsBackTheReportOfGivenInterfaces)
{
    // The last flag marks the loopback and is true for this interface alone. The wireless one has
    // no addresses and both flags false, yet must still appear in the result.
    NetworkInterfaceFacts loopback{QStringLiteral("lo"), QStringLiteral("Loopback"), {}, {QStringLiteral("127.0.0.1")},
                                   {QStringLiteral("255.0.0.0")}, {QStringLiteral("::1")}, true, true};
    NetworkInterfaceFacts wired{QStringLiteral("eth0"), QStringLiteral("Ethernet"), QStringLiteral("00:1f:5b:3c:4d:5e"),
                                {QStringLiteral("192.168.1.20")}, {QStringLiteral("255.255.255.0")},
                                {QStringLiteral("fe80::21f:5bff:fe3c:4d5e")}, true, false};
    NetworkInterfaceFacts wireless{QStringLiteral("wlan0"), QStringLiteral("Wi-Fi"), QStringLiteral("a4:5e:60:00:00:01"),
                                   {}, {}, {}, false, false};
    const QVariantMap report = SystemProfile::networkReport({loopback, wired, wireless});
    // The parser expects an array of data type dictionaries, hence the list around the single
    // report. Three interfaces go in and two entries come out, which makes wired index 0 and
    // wireless index 1.
    const Result<QList<NetworkProfileEntry>> entries = NetworkProfile::parse(xmlOf(QVariantList{report}));
    ASSERT_TRUE(entries.ok()) << entries.errorText().toStdString();
    ASSERT_EQ(entries->size(), 2) << "loopback is no network service";
    const NetworkProfileEntry &first = entries->at(0);
    EXPECT_EQ(first.displayName(), QStringLiteral("Ethernet - eth0"));
    EXPECT_EQ(first.macAddress, QStringLiteral("00:1f:5b:3c:4d:5e"));
    EXPECT_EQ(first.ipv4Address(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(entries->at(1).displayName(), QStringLiteral("Wi-Fi - wlan0"));
    EXPECT_EQ(entries->at(1).ipv4Address(), QString());

    const QString text = SystemProfile::toText({report});
    // The loopback was first in the input, so a text that opens with Ethernet shows it was not
    // written at the top. Nesting shows as indentation: 4 spaces for the service, 6 for its values
    // and 10 for the MAC address.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Network:\n\n    Ethernet:\n\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("      BSD Device Name: eth0\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("          MAC Address: 00:1f:5b:3c:4d:5e\n")));
}

TEST(NetworkProfile, RefusesBadOutputWithTheMessageToLog)
{
    const QVariantMap network{{QStringLiteral("_dataType"), QStringLiteral("SPNetworkDataType")},
                              {QStringLiteral("_items"), QVariantList{}}};
    struct Case { const char *name; QByteArray output; NetworkProfile::Error error; const char *message; };
    // Whitespace alone counts as no output. A well-formed dictionary at the top level gets the
    // same error as text that is no property list. In "firstNotDictionary" a valid network
    // dictionary comes second and is still refused, because the first element decides. The last
    // two cases each have one wrong field, the data type or the items, and share one error.
    const Case cases[] = {
        {"empty", QByteArray("  \n"), NetworkProfile::NoOutput, "Unable to get system profile data"},
        {"notAPlist", QByteArray("Network:\n  Ethernet:\n"), NetworkProfile::NotAnArray, "Error 1 - Invalid system profile data"},
        {"dictionary", xmlOf(network), NetworkProfile::NotAnArray, "Error 1 - Invalid system profile data"},
        {"emptyArray", xmlOf(QVariantList{}), NetworkProfile::NoFirstDictionary, "Error 3 - Invalid system profile data"},
        {"firstNotDictionary", xmlOf(QVariantList{QStringLiteral("x"), network}), NetworkProfile::NoFirstDictionary,
         "Error 3 - Invalid system profile data"},
        {"otherDataType", xmlOf(QVariantList{QVariantMap{{QStringLiteral("_dataType"), QStringLiteral("SPHardwareDataType")},
                                                         {QStringLiteral("_items"), QVariantList{}}}}),
         NetworkProfile::WrongFormat, "Invalid system profile data format"},
        {"itemsNotArray", xmlOf(QVariantList{QVariantMap{{QStringLiteral("_dataType"), QStringLiteral("SPNetworkDataType")},
                                                         {QStringLiteral("_items"), QStringLiteral("none")}}}),
         NetworkProfile::WrongFormat, "Invalid system profile data format"},
    };
    for (const Case &c : cases) {
        const Result<QList<NetworkProfileEntry>> parsed = NetworkProfile::parse(c.output);
        // Must be an ASSERT: the lines below read the failure, which exists only when parsing did
        // not succeed.
        ASSERT_FALSE(parsed.ok()) << c.name;
        EXPECT_EQ(parsed.failure().code, c.error) << c.name;
        EXPECT_EQ(parsed.errorText(), QLatin1String(c.message)) << c.name;
    }

    // Items that are no dictionary or have no text name are skipped; odd values are left out.
    const QVariantList items{
        QStringLiteral("stray"),
        QVariantMap{{QStringLiteral("interface"), QStringLiteral("en9")}},
        QVariantMap{{QStringLiteral("_name"), QStringLiteral("Bridge")},
                    {QStringLiteral("Ethernet"), QStringLiteral("not a dictionary")},
                    {QStringLiteral("ip_address"), QVariantList{qint64(1), QStringLiteral("fe80::1"), QStringLiteral("10.0.0.2")}}}};
    // Three items go in and one comes out: the stray string and the dictionary without "_name" are
    // dropped, and "Bridge" stays although its Ethernet value is a string.
    const Result<QList<NetworkProfileEntry>> parsed = NetworkProfile::parse(
        xmlOf(QVariantList{QVariantMap{{QStringLiteral("_dataType"), QStringLiteral("SPNetworkDataType")},
                                       {QStringLiteral("_items"), items}}}));
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->size(), 1);
    // Without an interface name the display name has no " - eth0" style suffix.
    EXPECT_EQ(parsed->first().displayName(), QStringLiteral("Bridge"));
    EXPECT_EQ(parsed->first().macAddress, QString());
    EXPECT_EQ(parsed->first().ipv4Address(), QStringLiteral("10.0.0.2"));
}
