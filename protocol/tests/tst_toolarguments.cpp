// What the console may put on a Settlewise command line: backup names and key lists.
#include "toolarguments.h"

#include <gtest/gtest.h>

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
