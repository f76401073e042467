// The two outputs of Qmaster the agent reads: the preference tool's cluster list and the job
// monitor's XML status, good, malformed and hostile.
#include "qmasteroutput.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

namespace {

// Rows are pairs of tool output and the exact list expected, order included.
TEST(QmasterClusterList, KeepsTheServerNamesOfTheClustersThatAreOn)
{
    // "Render" becomes "Render Cluster", but "Farm Cluster" is not doubled. A controller instead
    // of a servername, an empty name and a quote that never closes each give nothing; in
    // particular, an empty name must not turn into a bare " Cluster". "Node-7" shows that a hyphen
    // within a name does not end the piece, although hyphens also introduce the options.
    const struct { const char *name; const char *text; QStringList clusters; } cases[] = {
        {"two clusters", "Qmaster: -cluster on servername \"Render\" -cluster on servername \"Farm Cluster\"",
         {QStringLiteral("Render Cluster"), QStringLiteral("Farm Cluster")}},
        {"letter case of the mark", "x -Cluster ON servername \"Edit\" -cluster off servername \"Old\"", {QStringLiteral("Edit Cluster")}},
        {"other pieces", "-sharing on -cluster on controller \"a\" -cluster on servername \"\" -cluster on servername \"Open",
         {}},
        {"a name with a hyphen inside", "list: -cluster on servername \"Node-7\" -x", {QStringLiteral("Node-7 Cluster")}},
        {"nothing", "", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QmasterOutput::clusterNames(QString::fromUtf8(c.text)), c.clusters) << c.name;
}

// Spells out one element's expected attributes. The values are QVariant so that a nested "jobs"
// map can stand beside plain texts; if a key is given twice, the later value wins.
QVariantMap attributes(std::initializer_list<std::pair<QString, QVariant>> pairs)
{
    QVariantMap map;
    for (const auto &[key, value] : pairs)
        map.insert(key, value);
    return map;
}

// Elements are found at any depth: batch 8 sits in a group and the jobs stand outside the cluster
// element. What joins a job to its batch is the batchid, not the nesting.
TEST(QmasterJobStatus, BuildsBatchesWithTheirJobsDroppingJobsOfUnknownBatches)
{
    const QByteArray xml = R"(<?xml version="1.0"?>
<status>
  <cluster name="Render">
    <batchStatus batchid="7" name="Trailer" status="Processing"/>
    <group><batchStatus batchid="8" name="Spot" status="Pending"/></group>
  </cluster>
  <jobStatus batchid="7" jobid="71" status="Done"/>
  <jobStatus batchid="7" jobid="72" status="Running" percent="40"/>
  <jobStatus batchid="9" jobid="91"/>
</status>)";
    const Result<QVariantMap> tree = QmasterOutput::batchTree(xml);
    // Fatal, since value() is only meaningful after a successful reading.
    ASSERT_TRUE(tree.ok()) << tree.errorText().toStdString();
    // Every attribute is kept as text, so percent is "40" and not a number, and the identifiers
    // appear both as keys and among the attributes. Job 91 is missing because batch 9 does not
    // exist, and batch 8 has no "jobs" entry because no job names it.
    const QVariantMap expected{
        {QStringLiteral("7"),
         attributes({{QStringLiteral("batchid"), QStringLiteral("7")}, {QStringLiteral("name"), QStringLiteral("Trailer")},
                     {QStringLiteral("status"), QStringLiteral("Processing")},
                     {QStringLiteral("jobs"),
                      QVariantMap{{QStringLiteral("71"), attributes({{QStringLiteral("batchid"), QStringLiteral("7")},
                                                                     {QStringLiteral("jobid"), QStringLiteral("71")},
                                                                     {QStringLiteral("status"), QStringLiteral("Done")}})},
                                  {QStringLiteral("72"), attributes({{QStringLiteral("batchid"), QStringLiteral("7")},
                                                                     {QStringLiteral("jobid"), QStringLiteral("72")},
                                                                     {QStringLiteral("status"), QStringLiteral("Running")},
                                                                     {QStringLiteral("percent"), QStringLiteral("40")}})}}}})},
        {QStringLiteral("8"), attributes({{QStringLiteral("batchid"), QStringLiteral("8")}, {QStringLiteral("name"), QStringLiteral("Spot")},
                                          {QStringLiteral("status"), QStringLiteral("Pending")}})},
    };
    EXPECT_EQ(tree.value(), expected);
}

TEST(QmasterJobStatus, EdgeCasesOfIdentifiers)
{
    // A job without an id still creates the "jobs" entry of its batch, but adds nothing to it;
    // this differs from a batch that no job names. For a repeated id the later attributes replace
    // the earlier ones, so batch 1 ends up named "b".
    const struct { const char *name; const char *xml; QVariantMap batches; } cases[] = {
        {"a job without an id gives its batch an empty job list",
         "<s><batchStatus batchid=\"7\"/><jobStatus batchid=\"7\"/></s>",
         {{QStringLiteral("7"), attributes({{QStringLiteral("batchid"), QStringLiteral("7")}, {QStringLiteral("jobs"), QVariantMap()}})}}},
        {"a later batch with the same id replaces the earlier",
         "<s><batchStatus batchid=\"1\" name=\"a\"/><batchStatus batchid=\"1\" name=\"b\"/></s>",
         {{QStringLiteral("1"), attributes({{QStringLiteral("batchid"), QStringLiteral("1")}, {QStringLiteral("name"), QStringLiteral("b")}})}}},
        {"a batch without an id is left out", "<s><batchStatus name=\"x\"/></s>", {}},
        {"the root element itself is a batch", "<batchStatus batchid=\"3\"/>",
         {{QStringLiteral("3"), attributes({{QStringLiteral("batchid"), QStringLiteral("3")}})}}},
        {"no batches at all", "<status/>", {}},
    };
    for (const auto &c : cases) {
        const Result<QVariantMap> tree = QmasterOutput::batchTree(QByteArray(c.xml));
        // Success is required even for the document without batches: an empty map is a valid
        // answer, unlike the refusal of input that is no document.
        ASSERT_TRUE(tree.ok()) << c.name;
        EXPECT_EQ(tree.value(), c.batches) << c.name;
    }
}

TEST(QmasterJobStatus, RepairsMalformedMarkupAndRefusesWhatIsNoDocument)
{
    // Unclosed elements and a bare ampersand, as a monitor that is killed mid-write leaves them.
    const Result<QVariantMap> repaired = QmasterOutput::batchTree(
        "<status><batchStatus batchid=\"5\" name=\"Cats & Dogs\"><jobStatus batchid=\"5\" jobid=\"50\"/>");
    ASSERT_TRUE(repaired.ok()) << repaired.errorText().toStdString();
    // The job lies inside the batch element that was never closed, and is still filed under batch
    // 5 by its batchid.
    EXPECT_EQ(repaired.value().value(QStringLiteral("5")).toMap().value(QStringLiteral("jobs")).toMap().keys(),
              QStringList{QStringLiteral("50")});

    // Empty input, plain text and raw bytes contain no element to repair, so each must fail with a
    // message instead of passing as an empty status.
    for (const char *garbage : {"", "Batch Monitor: cannot connect to cluster", "\x01\x02\xff\xfe"}) {
        const Result<QVariantMap> refused = QmasterOutput::batchTree(QByteArray(garbage));
        EXPECT_FALSE(refused.ok()) << garbage;
        // A failed EXPECT does not stop the test, so the message is only asked for when there
        // really is an error.
        if (!refused.ok()) {
            EXPECT_FALSE(refused.errorText().isEmpty());
        }
    }
}

TEST(QmasterJobStatus, ExpandsNoEntityAndFetchesNothing)
{
    const QByteArray xml = R"(<?xml version="1.0"?>
<!DOCTYPE s [ <!ENTITY secret SYSTEM "file:///etc/hostname"> <!ENTITY a "aaaaaaaaaa">
  <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"> <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
  <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"> <!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"> ]>
<s><batchStatus batchid="1" name="&secret;"/><batchStatus batchid="2" name="&e;&e;&e;&e;&e;&e;&e;&e;"/></s>)";
    const Result<QVariantMap> tree = QmasterOutput::batchTree(xml);
    // XML forbids a reference to an external entity in an attribute value, as batch 1 has it, so a
    // strict parser may reject the whole document.
    if (!tree.ok())
        return;   // refusing the document is fine too
    // The entity points to a local file. If the reader had fetched it, the file's content would
    // show up here as the batch's name.
    const QString secret = tree.value().value(QStringLiteral("1")).toMap().value(QStringLiteral("name")).toString();
    EXPECT_TRUE(secret.isEmpty()) << secret.toStdString();
    EXPECT_LT(tree.value().value(QStringLiteral("2")).toMap().value(QStringLiteral("name")).toString().size(), 1000000);
}

} // namespace
