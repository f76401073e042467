// Our stand-ins for the Mac system tools, run the way the programs run them and read by the
// code that reads the real tools' output.
#include "networkprofile.h"
#include "propertylist.h"
#include "systemfacts.h"
#include "systemtools.h"
#include "vstask.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// Guards against testing a system program of the same name: path() falls back to folders such as
// /usr/bin when our build is not installed. An empty path fails the check too.
QString standIn(const char *name)
{
    const QString path = SystemTools::path(QLatin1String(name));
    EXPECT_TRUE(path.startsWith(SystemTools::ownToolsFolder())) << name << " resolves to " << path.toStdString();
    return path;
}

} // namespace

// Runs the real tool and compares its parsed output with the facts read in this process, so the
// expected values follow the machine the test runs on.
TEST(SystemProfilerStandIn, NetworkProfileReadsAsTheProgramsReadIt)
{
    // As the agent and the pane run it: these arguments, 10 s, the output as text.
    const QString output = VSTask::stringFromTask(standIn("system_profiler"),
                                                  {QStringLiteral("SPNetworkDataType"), QStringLiteral("-xml")}, Seconds(10));
    const Result<QList<NetworkProfileEntry>> entries = NetworkProfile::parse(output.toUtf8());
    ASSERT_TRUE(entries.ok()) << entries.errorText().toStdString();

    // The report is expected to leave out loopback interfaces, so they are dropped here before
    // counting.
    QList<NetworkInterfaceFacts> expected;
    for (const NetworkInterfaceFacts &facts : SystemFacts::networkInterfaces()) {
        if (!facts.isLoopback)
            expected << facts;
    }
    // Must be an ASSERT: the loop indexes both lists with the same i. It also relies on both
    // having the same order.
    ASSERT_EQ(entries->size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const NetworkProfileEntry &entry = entries->at(i);
        EXPECT_EQ(entry.interfaceName, expected[i].name);
        // A display name "Ethernet" on "eth0" is expected as "Ethernet - eth0".
        EXPECT_EQ(entry.displayName(), expected[i].displayName + QStringLiteral(" - ") + expected[i].name);
        EXPECT_EQ(entry.macAddress, expected[i].hardwareAddress);
        // value(0) gives a default value for an interface without an IPv4 address, where at(0)
        // would be out of range.
        EXPECT_EQ(entry.ipv4Address(), expected[i].ipv4Addresses.value(0));
    }
}

TEST(SystemProfilerStandIn, EveryDataTypeInXmlAndText)
{
    const QString tool = standIn("system_profiler");
    const Result<QVariant> all = PropertyList::fromBytes(VSTask::dataFromTask(tool, {QStringLiteral("-xml")}, Seconds(10)));
    ASSERT_TRUE(all.ok());
    QStringList dataTypes;
    // Stays empty when no hardware report comes; the processor count then reads as 0 and the
    // comparison below fails.
    QVariantMap hardware;
    for (const QVariant &report : all->toList()) {
        dataTypes << report.toMap().value(QStringLiteral("_dataType")).toString();
        if (dataTypes.last() == QLatin1String("SPHardwareDataType"))
            hardware = report.toMap().value(QStringLiteral("_items")).toList().value(0).toMap();
    }
    // The order counts too: it is the one the tool uses when no type is named.
    EXPECT_EQ(dataTypes, (QStringList{QStringLiteral("SPHardwareDataType"), QStringLiteral("SPNetworkDataType"),
                                      QStringLiteral("SPSoftwareDataType")}));
    EXPECT_EQ(hardware.value(QStringLiteral("number_processors")).toInt(), SystemFacts::processorCount());

    // Unknown data types are left out, as the tool does.
    const Result<QVariant> none = PropertyList::fromBytes(
        VSTask::dataFromTask(tool, {QStringLiteral("SPNoSuchDataType"), QStringLiteral("-xml")}, Seconds(10)));
    // Shows that the output is still a readable property list, which an empty list alone would not
    // prove.
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->toList().isEmpty());

    // Named in the reverse of the default order, so the text must follow the order of the
    // arguments.
    const QString text = VSTask::stringFromTask(tool, {QStringLiteral("SPSoftwareDataType"), QStringLiteral("SPNetworkDataType")},
                                                TextEncoding::UTF8, Seconds(10));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Software:\n\n    System Software Overview:\n\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nNetwork:\n\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("      System Version: ") + SystemFacts::osPrettyName() + u'\n'));
    EXPECT_EQ(VSTask::terminationCodeFromTask(tool, {QStringLiteral("-bogus")}, Seconds(10)), 64);
}
