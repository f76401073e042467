/*
 * Checks both directions of the TXT record conversion with tables of cases: dictionary to bytes
 * and bytes to dictionary. record() writes the wire form independently of the code under test, so
 * the expected bytes do not come from the function being judged. A last test joins both directions
 * and checks what a VSNetService does with a record it cannot read.
 */
#include "vsnetservice.h"
#include "temproot.h"

#include <gtest/gtest.h>

namespace {

// A record from its entries, each written with its own length byte.
QByteArray record(const QList<QByteArray> &entries)
{
    // "a=1" becomes the four bytes 03 'a' '=' '1'. The length must fit one byte, so an entry may
    // have at most 255.
    QByteArray bytes;
    for (const QByteArray &entry : entries)
        bytes += char(quint8(entry.size())) + entry;
    return bytes;
}

// QVariantMap sorts by key, so `expected` lists the entries alphabetically whatever order the case
// writes them in: ip, model, name in the first one.
struct BuildCase
{
    const char *name;
    QVariantMap dictionary;
    QByteArray expected;
};

class TxtRecordBuild : public ::testing::TestWithParam<BuildCase> {};

// The expected values are raw bytes, not text, because a TXT value may be binary.
struct ParseCase
{
    const char *name;
    QByteArray data;
    QMap<QString, QByteArray> expected;
};

class TxtRecordParse : public ::testing::TestWithParam<ParseCase> {};

// "name=" and 249 bytes are 254: the 255th byte is the first half of "ä".
const QString kLongName = QString(249, u'x') + QStringLiteral("äöü");

} // namespace

TEST_P(TxtRecordBuild, MakesTheDnsSdRecord)
{
    EXPECT_EQ(VSNetService::dataFromTXTRecordDictionary(GetParam().dictionary), GetParam().expected);
}

// The limit is 255 bytes for key, '=' and value together. In longEntryCutAt255 "k=" takes 2, so
// 253 of the 300 letters stay. In valuesInTheirTextForm true becomes "1" and 35011 its digits,
// while the list and the invalid value have no text form and their keys disappear entirely.
INSTANTIATE_TEST_SUITE_P(Cases, TxtRecordBuild, ::testing::Values(
    BuildCase{"agentEntries",
              {{QStringLiteral("model"), QStringLiteral("MacPro5,1")}, {QStringLiteral("ip"), QStringLiteral("10.0.1.20")},
               {QStringLiteral("name"), QStringLiteral("MDWKNetClient - edit-3")}},
              record({"ip=10.0.1.20", "model=MacPro5,1", "name=MDWKNetClient - edit-3"})},
    BuildCase{"lengthCountsBytesNotCharacters",
              {{QStringLiteral("name"), QStringLiteral("MDWKNetClient - Schnittplatz Ü")}},
              record({QStringLiteral("name=MDWKNetClient - Schnittplatz Ü").toUtf8()})},
    BuildCase{"noEntriesIsOneZeroByte", {}, QByteArray(1, '\0')},
    BuildCase{"valuesInTheirTextForm",
              {{QStringLiteral("port"), 35011}, {QStringLiteral("on"), true}, {QStringLiteral("raw"), QByteArray("\x01\x02", 2)},
               {QStringLiteral("list"), QVariantList{1}}, {QStringLiteral("none"), QVariant()}},
              record({"on=1", "port=35011", QByteArray("raw=\x01\x02", 6)})},
    BuildCase{"keysThatCannotBeKeysAreLeftOut",
              {{QString(), QStringLiteral("v")}, {QStringLiteral("a=b"), QStringLiteral("v")}, {QStringLiteral("ok"), QString()}},
              record({"ok="})},
    BuildCase{"longEntryCutAt255",
              {{QStringLiteral("k"), QString(300, u'v')}},
              record({"k=" + QByteArray(253, 'v')})},
    BuildCase{"longEntryNeverCutInsideACharacter",
              {{QStringLiteral("name"), kLongName}},
              record({"name=" + QByteArray(249, 'x')})},
    BuildCase{"aFourByteCharacterAcrossTheLimitGoesWhole",
              {{QStringLiteral("n"), QString(QString(251, u'y') + QStringLiteral("😀"))}},   // 2 + 251 = 253; the emoji needs 4
              record({"n=" + QByteArray(251, 'y')})},
    BuildCase{"aKeyThatAloneIsTooLongIsLeftOut",
              {{QString(260, u'k'), QStringLiteral("v")}, {QStringLiteral("b"), QStringLiteral("2")}},
              record({"b=2"})}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(TxtRecordParse, ReadsEveryWholeEntry)
{
    EXPECT_EQ(VSNetService::dictionaryFromTXTRecordData(GetParam().data), GetParam().expected);
}

// Only the first '=' separates, so "b==c" gives b the value "=c". A key without '=' and a key with
// nothing after it read alike. In overrunningLengthEndsIt the length byte announces 9 bytes but 3
// follow: that entry is dropped and the one before it stays. binaryValue states its length because
// the zero byte would otherwise end the literal.
INSTANTIATE_TEST_SUITE_P(Cases, TxtRecordParse, ::testing::Values(
    ParseCase{"agentEntries", record({"model=MacPro5,1", "ip=10.0.1.20", "name=MDWKNetClient - Ü"}),
              {{QStringLiteral("model"), "MacPro5,1"}, {QStringLiteral("ip"), "10.0.1.20"},
               {QStringLiteral("name"), QStringLiteral("MDWKNetClient - Ü").toUtf8()}}},
    ParseCase{"empty", QByteArray(), {}},
    ParseCase{"emptyRecord", QByteArray(1, '\0'), {}},
    ParseCase{"keyWithoutValue", record({"flag", "a=", "b==c"}),
              {{QStringLiteral("flag"), ""}, {QStringLiteral("a"), ""}, {QStringLiteral("b"), "=c"}}},
    ParseCase{"firstOfEqualKeys", record({"a=1", "a=2"}), {{QStringLiteral("a"), "1"}}},
    ParseCase{"emptyKeyLeftOut", record({"=x", "b=2"}), {{QStringLiteral("b"), "2"}}},
    ParseCase{"overrunningLengthEndsIt", record({"a=1"}) + QByteArray("\x09" "b=2", 4), {{QStringLiteral("a"), "1"}}},
    ParseCase{"binaryValue", record({QByteArray("d=\x00\xff", 4)}), {{QStringLiteral("d"), QByteArray("\x00\xff", 2)}}}),
    [](const auto &info) { return std::string(info.param.name); });

// The name holds characters of three UTF-8 bytes each, so a length counted in characters would
// break the round trip.
TEST(TxtRecord, BuildingThenReadingGivesTheDictionaryBackAndAServiceRefusesABrokenRecord)
{
    const QVariantMap dictionary{{QStringLiteral("model"), QStringLiteral("iMac12,2")},
                                 {QStringLiteral("name"), QStringLiteral("MDWKNetClient - 編集室")}};
    const QMap<QString, QByteArray> read = VSNetService::dictionaryFromTXTRecordData(VSNetService::dataFromTXTRecordDictionary(dictionary));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(QString::fromUtf8(read[QStringLiteral("name")]), QStringLiteral("MDWKNetClient - 編集室"));

    VSNetService service(QString(), QStringLiteral("_mendwick._tcp."), QString(), 35011);
    // A service that was given no record already has the valid empty one, a single zero byte.
    EXPECT_EQ(service.TXTRecordData(), QByteArray(1, '\0'));
    EXPECT_TRUE(service.setTXTRecordData(record({"a=1"})));
    // The length byte says 5 but only 3 bytes follow. The refused call must leave the earlier
    // record in place, as the next line checks.
    EXPECT_FALSE(service.setTXTRecordData(QByteArray("\x05" "a=1", 4)));
    EXPECT_EQ(service.TXTRecordData(), record({"a=1"}));
}
