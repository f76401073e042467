// Reading and comparing the values agents answer with.
#include "plistvalues.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Builds the dictionaries of the cases. The order of the pairs does not matter, because the map
// sorts by key.
QVariantMap dictionary(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap map;
    for (const auto &[key, value] : entries)
        map.insert(key, value);
    return map;
}

TEST(PlistValues, EqualityByValueAcrossKindsAndDeeply)
{
    // Fixed in UTC so that the cases do not depend on the time zone of the machine running them.
    const QDateTime instant(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    // Numbers and flags compare by value across kinds, but a text never equals a number. The pair
    // of -1 and the largest unsigned value has the same 64 bits, so a plain cast to one type would
    // wrongly call them equal. Lists compare in order, dictionaries by key, and both apply the
    // same rules to what they contain.
    const struct
    {
        const char *name;
        QVariant a;
        QVariant b;
        bool equal;
    } cases[] = {
        {"integer and real of one value", 1, 1.0, true},
        {"integers of different widths", qint64(7), 7u, true},
        {"flag on and 1", true, 1, true},
        {"flag off and 0", false, qint64(0), true},
        {"flag on and 2", true, 2, false},
        {"different numbers", 1, 1.5, false},
        {"negative and huge unsigned", qint64(-1), std::numeric_limits<quint64>::max(), false},
        {"huge unsigned values", std::numeric_limits<quint64>::max(), std::numeric_limits<quint64>::max(), true},
        {"text and the number it spells", QStringLiteral("1"), 1, false},
        {"equal texts", QStringLiteral("Daily"), QStringLiteral("Daily"), true},
        {"texts differing in case", QStringLiteral("daily"), QStringLiteral("Daily"), false},
        {"empty text and missing", QString(""), QVariant(), false},
        {"two missing values", QVariant(), QVariant(), true},
        {"data by bytes", QByteArray("\x01\x02"), QByteArray("\x01\x02"), true},
        {"data and text", QByteArray("ab"), QStringLiteral("ab"), false},
        {"one instant in two zones", instant, instant.toOffsetFromUtc(3600), true},
        {"different instants", instant, instant.addSecs(1), false},
        {"lists with equal numbers", QVariantList{1, QStringLiteral("a")}, QVariantList{1.0, QStringLiteral("a")}, true},
        {"lists of different length", QVariantList{1}, QVariantList{1, 1}, false},
        {"lists in another order", QVariantList{1, 2}, QVariantList{2, 1}, false},
        {"dictionaries deeply", dictionary({{"a", QVariantList{true}}, {"b", dictionary({{"c", 2}})}}),
         dictionary({{"b", dictionary({{"c", 2.0}})}, {"a", QVariantList{1}}}), true},
        {"dictionary with a further key", dictionary({{"a", 1}}), dictionary({{"a", 1}, {"b", 1}}), false},
        {"dictionaries differing deep down", dictionary({{"a", dictionary({{"c", 2}})}}),
         dictionary({{"a", dictionary({{"c", 3}})}}), false},
        {"list and dictionary", QVariantList{}, QVariantMap{}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(plistValuesEqual(c.a, c.b), c.equal) << c.name;
        // Equality must not depend on which side a kind stands, so each pair is also tried the
        // other way round.
        EXPECT_EQ(plistValuesEqual(c.b, c.a), c.equal) << c.name << " (reversed)";
    }
}

TEST(PlistValues, IntegerOfATextReadsLeadingBlanksSignAndDigits)
{
    // Reading stops at the first character that does not fit, and without a digit by then the
    // result is 0. So "  12abc" gives 12, "0x1F" gives 0 at the x, and " - 3" gives 0 because a
    // blank may not follow the sign.
    const struct
    {
        const char *text;
        qint64 value;
    } cases[] = {
        {"90", 90},   {"  12abc", 12}, {"-5", -5},  {"+7", 7},    {"abc", 0},  {"", 0},
        {"-", 0},     {" - 3", 0},     {"3.9", 3},  {"\t\n42", 42}, {"0x1F", 0}, {"007", 7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(integerOfText(QString::fromUtf8(c.text)), c.value) << '"' << c.text << '"';
}

TEST(PlistValues, TextOfAValueIsNeverAPlaceholder)
{
    EXPECT_EQ(integerOf(true), 1);
    // The fraction is cut off, not rounded: 6.7 gives 6.
    EXPECT_EQ(integerOf(6.7), 6);
    EXPECT_EQ(integerOf(QStringLiteral(" 8 days")), 8);
    // A list has neither a number nor a text, so it reads as 0 here and as an empty text below.
    EXPECT_EQ(integerOf(QVariantList{1}), 0);
    EXPECT_EQ(textOfValue(90), QStringLiteral("90"));
    EXPECT_EQ(textOfValue(QStringLiteral("/Movies")), QStringLiteral("/Movies"));
    EXPECT_EQ(textOfValue(QVariant()), QString());   // never "(null)"
    // A flag is written as a number; QVariant's own conversion would give "false".
    EXPECT_EQ(textOfValue(false), QStringLiteral("0"));
    EXPECT_EQ(textOfValue(QVariantList{1}), QString());
}

} // namespace
