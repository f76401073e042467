// Values from a console that become a tool's arguments: what each kind lets through, and the
// Settlewise backup names and key lists.
#include "toolarguments.h"

#include <gtest/gtest.h>

namespace {

using ToolArguments::Kind;

TEST(ToolArguments, EachKindRefusesOptionsLineBreaksAndWhatLeavesItsPlace)
{
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("-rf");
    const struct { const char *name; QString value; bool identifier, fileName, value_; } cases[] = {
        {"bundle id", QStringLiteral("com.vellastone.Chorewheel"), true, true, true},
        {"task id with digits and dashes", QStringLiteral("clear-caches_2"), true, true, true},
        {"a file name with spaces", QStringLiteral("Nightly backup.plist"), false, true, true},
        {"a folder typed by the user", QStringLiteral("~/Movies/Watch"), false, false, true},
        {"an option", QStringLiteral("-remove"), false, false, false},
        {"a long option", QStringLiteral("--extra"), false, false, false},
        {"empty", QString(), false, false, false},
        {"dot-dot path", QStringLiteral("../../etc/passwd"), false, false, true},
        {"dot-dot alone", QStringLiteral(".."), false, false, true},
        {"hidden name", QStringLiteral(".profile"), false, true, true},
        {"newline", QStringLiteral("task\n-x"), false, false, false},
        {"carriage return", QStringLiteral("task\r"), false, false, false},
        {"NUL", nul, false, false, false},
        {"tab", QStringLiteral("a\tb"), false, false, false},
        {"slash", QStringLiteral("a/b"), false, false, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ToolArguments::isAllowed(c.value, Kind::Identifier), c.identifier) << c.name;
        EXPECT_EQ(ToolArguments::isAllowed(c.value, Kind::FileName), c.fileName) << c.name;
        EXPECT_EQ(ToolArguments::isAllowed(c.value, Kind::Value), c.value_) << c.name;
    }
}

TEST(ToolArguments, ListsAndFixedTablesNameTheRefusedValuePrintably)
{
    EXPECT_TRUE(ToolArguments::check(QStringList{QStringLiteral("a"), QStringLiteral("b")}, Kind::Identifier).ok());
    const auto checked = ToolArguments::check(QStringList{QStringLiteral("ok"), QStringLiteral("x\n-y")}, Kind::Identifier);
    ASSERT_FALSE(checked.ok());
    const QString why = checked.errorText();
    EXPECT_FALSE(why.contains(QLatin1Char('\n'))) << qPrintable(why);
    EXPECT_TRUE(why.contains(QStringLiteral("x\\x0a-y"))) << qPrintable(why);

    const QStringList table{QStringLiteral("all"), QStringLiteral("recommended")};
    EXPECT_TRUE(ToolArguments::checkOneOf(QStringLiteral("all"), table).ok());
    EXPECT_FALSE(ToolArguments::checkOneOf(QStringLiteral("ALL"), table).ok());
    EXPECT_FALSE(ToolArguments::checkOneOf(QStringLiteral("-all"), table).ok());
}

TEST(ToolArguments, BackupNames)
{
    const struct
    {
        QString name;
        bool plain;
    } cases[] = {
        {QStringLiteral("Before update"), true},
        {QStringLiteral("edit-1 2026.12"), true},   // a dot or dash inside is fine
        {QStringLiteral("Réglages été"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral(".hidden"), false},
        {QStringLiteral("-restore"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("../../etc"), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
        {QStringLiteral("line\nbreak"), false},
        {QStringLiteral("tab\there"), false},
        {QStringLiteral("del\x7f"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ToolArguments::isPlainBackupName(c.name), c.plain) << c.name.toStdString();
}

TEST(ToolArguments, KeyLists)
{
    const struct
    {
        QString keys;
        bool valid;
    } cases[] = {
        {QString(), true},   // nothing checked: the tool is run with the empty list
        {QStringLiteral("fcpPrefs,fcpBoris,stp"), true},
        {QStringLiteral("ct"), true},
        {QStringLiteral("-allfiles"), false},
        {QStringLiteral("stp,-restore"), false},
        {QStringLiteral("stp,,ct"), false},
        {QStringLiteral("stp,"), false},
        {QStringLiteral("stp ct"), false},
        {QStringLiteral("stp;rm"), false},
        {QStringLiteral("fcp/../x"), false},
        {QStringLiteral("stp\nct"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ToolArguments::isPreferenceKeyList(c.keys), c.valid) << c.keys.toStdString();
}

} // namespace
