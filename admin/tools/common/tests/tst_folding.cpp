// Folding the answers of several workstations into one row.
#include "folding.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Rows = QList<QVariantMap>;

// Builds a row from key and value pairs. A key given twice keeps its last value, as insert()
// replaces.
QVariantMap row(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap map;
    for (const auto &[key, value] : entries)
        map.insert(key, value);
    return map;
}

// Makes an optional printable and comparable in one step. The word for a missing value keeps it
// apart from a text that is present but empty.
std::string show(const std::optional<QString> &text)
{
    return text ? text->toStdString() : std::string("(none)");
}

TEST(Folding, VersionsCompareByTheirFirstThreeComponents)
{
    const struct
    {
        const char *a;
        const char *b;
        int order;
    } cases[] = {
        {"1.2", "1.2.0", 0},       {"1.10", "1.9", 1},      {"", "0.0.0", 0},     {"3", "2.99.99", 1},
        {"1.2.3.4", "1.2.3.9", 0}, {"10.0", "9.9", 1},      {"2.0b1", "2.0", 0},  {"4.0.1", "4.1", -1},
        {"x.y", "0", 0},           {"1.+3", "1.0", 0},
        // A component is its leading digits only: no sign, no blank before them.
        {"1.-1", "1.0", 0},        {" 2.1", "2.1", -1},     {"1.2. 3", "1.2", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Folding::compareVersionString(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.order)
            << c.a << " vs " << c.b;
        // The swapped call must give the exact negative, so the order has to be -1, 0 or 1 and not
        // just a number of the right sign.
        EXPECT_EQ(Folding::compareVersionString(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.order)
            << c.b << " vs " << c.a;
    }
}

TEST(Folding, VersionRangeRunsFromLowestToHighest)
{
    // Makes a row that holds nothing but a version, of whatever kind the case needs.
    const auto v = [](const QVariant &version) { return row({{"version", version}}); };
    // The ends keep the text they were written with: 4.0, 4.1.2 and 3.9 give "3.9 - 4.1.2".
    // Versions of equal value collapse into one text, the first met, so 1.0 and 1.0.0 give "1.0".
    // Nothing usable gives no range rather than an empty text.
    const struct
    {
        const char *name;
        Rows rows;
        std::optional<QString> range;
    } cases[] = {
        {"three versions", {v("4.0"), v("4.1.2"), v("3.9")}, QStringLiteral("3.9 - 4.1.2")},
        {"one version", {v("4.0")}, QStringLiteral("4.0")},
        {"equal versions", {v("2.0"), v("2.0")}, QStringLiteral("2.0")},
        {"equal by value, written differently", {v("1.0"), v("1.0.0")}, QStringLiteral("1.0")},
        {"no row has the key", {row({{"name", "x"}}), row({})}, std::nullopt},
        {"no rows", {}, std::nullopt},
        {"rows without the key are skipped", {row({}), v("1.5"), row({}), v("2.0")}, QStringLiteral("1.5 - 2.0")},
        {"a number counts by its text", {v(2), v("1.5")}, QStringLiteral("1.5 - 2")},
        {"a value of another kind is skipped", {v(QVariantList{1}), v("1.1")}, QStringLiteral("1.1")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(Folding::versionRangeInArray(c.rows, QStringLiteral("version"))), show(c.range)) << c.name;
}

TEST(Folding, StatusWordOfAnApplicationOverItsWorkstations)
{
    // The three states a workstation can report; the cases below combine them.
    const QVariantMap absent = row({{"installed", false}});
    const QVariantMap idle = row({{"installed", true}, {"running", false}});
    const QVariantMap running = row({{"installed", true}, {"running", true}});
    // Workstations without the application count too: one absent and one running give "Some
    // running", not "Running". A running flag without the installed flag is ignored, and a number
    // 1 serves as a set flag.
    const struct
    {
        const char *name;
        Rows apps;
        std::optional<QString> word;
    } cases[] = {
        {"one of each", {absent, idle, running}, QStringLiteral("Some running")},
        {"not installed and idle", {absent, idle}, QStringLiteral("Not running")},
        {"none installed", {absent, absent}, QStringLiteral("Not installed")},
        {"all running", {running, running}, QStringLiteral("Running")},
        {"not installed and running", {absent, running}, QStringLiteral("Some running")},
        {"missing keys count as off", {row({}), row({{"installed", 1}})}, QStringLiteral("Not running")},
        {"running without installed is not installed", {row({{"running", true}})}, QStringLiteral("Not installed")},
        {"no rows", {}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(Folding::aggregatedAppDictStatus(c.apps)), show(c.word)) << c.name;
}

TEST(Folding, MajorityVoteKeepsTheFirstRowsKeysAndTheFirstValueOfATie)
{
    // The first row fixes which keys can appear; the others only vote on their values. In the
    // first case "a" gets one vote for 1 and two for 2, so 2 wins, while "c" is dropped because
    // the first row lacks it. Values vote by equality across kinds, so 1, 1.0 and true make three
    // votes against one for 2.
    const struct
    {
        const char *name;
        Rows rows;
        std::optional<QVariantMap> common;
    } cases[] = {
        {"a key only a later row has is left out",
         {row({{"a", 1}, {"b", "x"}}), row({{"a", 2}, {"b", "x"}, {"c", 5}}), row({{"a", 2}})},
         row({{"a", 2}, {"b", "x"}})},
        {"a tie goes to the value met first", {row({{"a", "B"}}), row({{"a", "A"}})}, row({{"a", "B"}})},
        {"a three-way tie as well", {row({{"a", 3}}), row({{"a", 1}}), row({{"a", 2}})}, row({{"a", 3}})},
        {"equal by value count together", {row({{"a", 1}}), row({{"a", 2}}), row({{"a", 1.0}}), row({{"a", true}})},
         row({{"a", 1}})},
        {"rows without a key do not vote", {row({{"a", "x"}}), row({}), row({{"a", "y"}}), row({{"a", "y"}})},
         row({{"a", "y"}})},
        {"dictionaries vote as a whole", {row({{"i", row({{"Minute", "5"}})}}), row({{"i", row({{"Minute", "6"}})}}),
                                          row({{"i", row({{"Minute", "6"}})}})},
         row({{"i", row({{"Minute", "6"}})}})},
        {"one empty row", {row({})}, QVariantMap()},
        {"no rows", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto common = Folding::commonValuesForDictArray(c.rows);
        // One empty row gives an empty dictionary and no rows give nothing at all, so presence is
        // compared first. ASSERT leaves the test on a mismatch, which means both optionals hold a
        // value inside the branch below.
        ASSERT_EQ(common.has_value(), c.common.has_value()) << c.name;
        if (common) {
            EXPECT_EQ(*common, *c.common) << c.name;
        }
    }
}

TEST(Folding, FoldedSettingIsTheCommonValueOrTheMarkerOfTheFirstDifference)
{
    const QString key = QStringLiteral("k");
    // Where rows disagree, the kind of the differing value picks the marker: a number gives
    // kMixed, a text kVarious, another kind an invalid value. A key absent from the first row is
    // forgiven, so nothing, 0, 0 folds to 0, but one absent from a later row makes the result
    // invalid.
    const struct
    {
        const char *name;
        Rows rows;
        QVariant folded;
    } cases[] = {
        {"1 everywhere", {row({{"k", 1}}), row({{"k", 1}}), row({{"k", true}})}, 1},
        {"a number that differs", {row({{"k", 1}}), row({{"k", 0}})}, Folding::kMixed},
        {"a text that differs", {row({{"k", "a"}}), row({{"k", "b"}})}, Folding::kVarious},
        {"the first lacks it, the others agree", {row({}), row({{"k", 0}}), row({{"k", 0}})}, 0},
        {"a later row lacks it", {row({{"k", 1}}), row({})}, QVariant()},
        {"the differing value decides: a text after a number", {row({{"k", 1}}), row({{"k", "1"}})}, Folding::kVarious},
        {"the differing value decides: a number after a text", {row({{"k", "on"}}), row({{"k", 1}})}, Folding::kMixed},
        {"a differing value of another kind", {row({{"k", 1}}), row({{"k", QVariantList{}}})}, QVariant()},
        {"the walk ends at the first difference", {row({{"k", 1}}), row({{"k", 0}}), row({{"k", "x"}})}, Folding::kMixed},
        {"no row has the key", {row({}), row({})}, QVariant()},
        {"no rows", {}, QVariant()},
    };
    for (const auto &c : cases) {
        const QVariant folded = Folding::aggregatedValueForKey(key, c.rows);
        // Validity needs its own check, since an invalid value and an empty text both turn into an
        // empty string.
        EXPECT_EQ(folded.isValid(), c.folded.isValid()) << c.name;
        if (c.folded.isValid()) {
            // Compared as text, which still tells 1 from true: the case that ends in true passes
            // only if the 1 of the earlier rows is answered.
            EXPECT_EQ(folded.toString(), c.folded.toString()) << c.name;
        }
    }
}

TEST(Folding, HighestCountTakesTheGreatestNumberAndTheFirstKeyOfATie)
{
    // Text values are no candidates, and a lone -5 wins, so the search cannot start from 0. Reals
    // count by their integer part: 7.9 and 7.2 tie at 7 and beat 6. The first key of a tie is the
    // first in key order, because the map sorts its keys: "a" wins although "b" was written first.
    const struct
    {
        const char *name;
        QVariantMap counts;
        std::optional<QString> key;
    } cases[] = {
        {"numbers and a text", row({{"x", 3}, {"y", 7}, {"z", "a string"}}), QStringLiteral("y")},
        {"only a text", row({{"z", "a string"}}), std::nullopt},
        {"a negative count", row({{"x", -5}}), QStringLiteral("x")},
        {"a tie keeps the first key", row({{"b", 4}, {"a", 4}}), QStringLiteral("a")},
        {"reals by their integer", row({{"a", 7.9}, {"b", 7.2}, {"c", 6}}), QStringLiteral("a")},
        {"empty", QVariantMap(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(Folding::highestValueFromDict(c.counts)), show(c.key)) << c.name;
}

} // namespace
