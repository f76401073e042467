// The readers of values from outside: one meaning for every kind of value each reader meets,
// and the error value's wire form.
#include "errorobject.h"
#include "wirevalue.h"

#include <QByteArray>
#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

namespace {
// Two different shapes of "no value": an invalid QVariant, and a valid one that holds a null
// pointer. The table expects every reader to treat them alike.
const QVariant kNothing;
const QVariant kNull = QVariant::fromValue(nullptr);
} // namespace

// One value with the answer expected from each of the five readers, so that a change to one reader
// is seen against the others. The initialisers below are positional, so the order of the fields
// matters.
struct ReadCase
{
    const char *name;
    QVariant value;
    // Null when the value is not text, and empty but not null for an empty text; the test tells
    // the two apart.
    QString text;                     // textOf
    qint64 integer;                   // integerOf
    bool flag;                        // boolOf
    QString path;                     // pathOf
    // No value means that the item cannot be an argument at all, as with a list or a date. An
    // empty text is different: it gives an argument that is empty.
    std::optional<QString> argument;  // argumentOf
};

class WireValueRead : public ::testing::TestWithParam<ReadCase> {};

// Runs once for each row of the table below. The checks do not stop the test, so one run reports
// every reader that disagrees about a value.
TEST_P(WireValueRead, GivesEachKindOneMeaning)
{
    const ReadCase &c = GetParam();
    EXPECT_EQ(textOf(c.value), c.text);
    // QString compares a null and an empty text as equal, so the line above would not notice a
    // reader that returned null for "". This line does.
    EXPECT_EQ(textOf(c.value).isNull(), c.text.isNull());
    EXPECT_EQ(integerOf(c.value), c.integer);
    EXPECT_EQ(boolOf(c.value), c.flag);
    EXPECT_EQ(pathOf(c.value), c.path);
    EXPECT_EQ(argumentOf(c.value), c.argument);
}

// The rows fix the less obvious readings. " 12abc" gives 12: leading blanks are skipped and
// reading stops at the first non-digit. 2.9 and -2.9 give 2 and -2, cut toward zero. 2^40 is held
// to the 32-bit maximum as an integer, yet keeps all its digits as an argument. "YES" and "true"
// are on although their integer is 0, so boolOf is more than integerOf compared with 0. Bytes
// holding "42" read as a number but not as text. The last function takes test names from `name`,
// which must therefore be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Values, WireValueRead,
    ::testing::Values(
        ReadCase{"nothing", kNothing, QString(), 0, false, QString(), std::nullopt},
        ReadCase{"null", kNull, QString(), 0, false, QString(), std::nullopt},
        ReadCase{"text", QStringLiteral("Edit 1"), QStringLiteral("Edit 1"), 0, false, QString(), QStringLiteral("Edit 1")},
        ReadCase{"emptyText", QStringLiteral(""), QStringLiteral(""), 0, false, QString(), QStringLiteral("")},
        ReadCase{"numberText", QStringLiteral(" 12abc"), QStringLiteral(" 12abc"), 12, true, QString(), QStringLiteral(" 12abc")},
        ReadCase{"negativeText", QStringLiteral("-7"), QStringLiteral("-7"), -7, true, QString(), QStringLiteral("-7")},
        ReadCase{"yesText", QStringLiteral("YES"), QStringLiteral("YES"), 0, true, QString(), QStringLiteral("YES")},
        ReadCase{"trueText", QStringLiteral("true"), QStringLiteral("true"), 0, true, QString(), QStringLiteral("true")},
        ReadCase{"noText", QStringLiteral("NO"), QStringLiteral("NO"), 0, false, QString(), QStringLiteral("NO")},
        ReadCase{"path", QStringLiteral("/Library/Logs/a b.log"), QStringLiteral("/Library/Logs/a b.log"), 0, false,
                 QStringLiteral("/Library/Logs/a b.log"), QStringLiteral("/Library/Logs/a b.log")},
        ReadCase{"relativePath", QStringLiteral("Logs/a.log"), QStringLiteral("Logs/a.log"), 0, false, QString(),
                 QStringLiteral("Logs/a.log")},
        ReadCase{"pathWithNul", QString(QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b")),
                 QString(QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b")), 0, false, QString(),
                 QString(QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b"))},
        ReadCase{"integer", QVariant(qint64(1030)), QString(), 1030, true, QString(), QStringLiteral("1030")},
        ReadCase{"zero", QVariant(0), QString(), 0, false, QString(), QStringLiteral("0")},
        ReadCase{"real", QVariant(2.9), QString(), 2, true, QString(), QStringLiteral("2.9")},
        ReadCase{"negativeReal", QVariant(-2.9), QString(), -2, true, QString(), QStringLiteral("-2.9")},
        ReadCase{"hugeInteger", QVariant(qint64(1) << 40), QString(), std::numeric_limits<qint32>::max(), true, QString(),
                 QStringLiteral("1099511627776")},
        ReadCase{"flagOn", QVariant(true), QString(), 1, true, QString(), QStringLiteral("1")},
        ReadCase{"flagOff", QVariant(false), QString(), 0, false, QString(), QStringLiteral("0")},
        ReadCase{"data", QVariant(QByteArray("42")), QString(), 42, true, QString(), std::nullopt},
        ReadCase{"list", QVariantList{QStringLiteral("/a")}, QString(), 0, false, QString(), std::nullopt},
        ReadCase{"dictionary", QVariantMap{{QStringLiteral("a"), 1}}, QString(), 0, false, QString(), std::nullopt},
        ReadCase{"date", QDateTime::fromSecsSinceEpoch(0), QString(), 0, false, QString(), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// The strict counterpart of integerOf: "12abc" gives nothing here but its leading digits there,
// and 2.5 is refused instead of being cut to 2. Blanks around the digits are accepted, as is 3.0,
// which has no fraction. Bytes are refused, though integerOf reads them.
TEST(WireValue, WholeNumbersAreStrict)
{
    // The optional keeps "no number" apart from a real 0, which integerOf cannot do: it gives 0
    // for both.
    const QList<std::pair<QVariant, std::optional<qint64>>> cases{
        {QVariant(42), 42},         {QVariant(qint64(-7)), -7},  {QVariant(3.0), 3},
        {QVariant(2.5), std::nullopt}, {QVariant(true), 1},      {QStringLiteral(" 12 "), 12},
        {QStringLiteral("-3"), -3}, {QStringLiteral("12abc"), std::nullopt}, {QStringLiteral("1.5"), std::nullopt},
        {QStringLiteral(""), std::nullopt}, {QVariant(), std::nullopt}, {QVariantList{1}, std::nullopt},
        {QVariant(QByteArray("12")), std::nullopt}};
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(wholeNumberOf(value), expected) << value.toString().toStdString();
}

TEST(WireValue, ListsAndDictionariesReadOnlyFromTheirOwnKind)
{
    // Seven items of mixed kinds. listOf returns them unchanged; argumentsOf below keeps four and
    // drops the dictionary, the invalid value and the bytes.
    const QVariantList list{QStringLiteral("-lock"), 3, true, QVariantMap(), QVariant(), QByteArray("x"), 1.5};
    EXPECT_EQ(listOf(list), list);
    // A QStringList is a different QVariant type from a QVariantList, but it counts as a list and
    // is converted item by item.
    EXPECT_EQ(listOf(QStringList{QStringLiteral("a")}), (QVariantList{QStringLiteral("a")}));
    // A single text is not wrapped into a list of one, so a sender that forgets the list gets no
    // items.
    EXPECT_TRUE(listOf(QStringLiteral("a")).isEmpty());
    EXPECT_TRUE(listOf(QVariantMap{{QStringLiteral("a"), 1}}).isEmpty());

    const QVariantMap map{{QStringLiteral("a"), 1}};
    EXPECT_EQ(dictionaryOf(map), map);
    EXPECT_TRUE(dictionaryOf(list).isEmpty());
    EXPECT_TRUE(dictionaryOf(QStringLiteral("a=1")).isEmpty());

    // Items that are no plain value are skipped, the others keep their order.
    EXPECT_EQ(argumentsOf(list), (QStringList{QStringLiteral("-lock"), QStringLiteral("3"), QStringLiteral("1"),
                                              QStringLiteral("1.5")}));
    // The same holds for arguments: a bare "-lock" gives none, although the same text inside a
    // list is kept.
    EXPECT_TRUE(argumentsOf(QStringLiteral("-lock")).isEmpty());
}

TEST(ErrorObject, CrossesTheWireAndReadsAnythingWithoutFailing)
{
    const ErrorObject sent = ErrorObject::mdwk(1003, QStringLiteral("com.vellastone.Chorewheel"));
    const auto read = ErrorObject::fromVariant(sent.toVariant());
    // Ends the test when nothing was read, because the next line dereferences the result.
    ASSERT_TRUE(read);
    // The defaulted comparison covers the four fields, so a field lost in either direction shows
    // up here.
    EXPECT_EQ(*read, sent);
    // Empty parts are left out of the wire form.
    EXPECT_EQ(ErrorObject::mdwk(1006).toVariant().toMap().keys(), (QStringList{QStringLiteral("code"), QStringLiteral("domain")}));

    // Only the outer shape can make reading fail: a text or a list is no dictionary. What stands
    // inside a dictionary never does, as the case further down shows.
    EXPECT_FALSE(ErrorObject::fromVariant(QStringLiteral("an error")));
    EXPECT_FALSE(ErrorObject::fromVariant(QVariantList{1006}));

    // Keys of the wrong kind read as absent; the code by the integer reading.
    const auto odd = ErrorObject::fromVariant(QVariantMap{{QStringLiteral("domain"), 5},
                                                          {QStringLiteral("code"), QStringLiteral("2008 seconds")},
                                                          {QStringLiteral("userInfo"), QStringLiteral("info")},
                                                          {QStringLiteral("description"), QStringLiteral("Disk full")}});
    ASSERT_TRUE(odd);
    // The number 5 is not turned into the text "5"; textOf accepts text alone.
    EXPECT_TRUE(odd->domain.isEmpty());
    // The lenient reading takes the leading digits of "2008 seconds", where wholeNumberOf would
    // give nothing.
    EXPECT_EQ(odd->code, 2008);
    EXPECT_TRUE(odd->userInfo.isEmpty());
    EXPECT_EQ(odd->description, QStringLiteral("Disk full"));
}
