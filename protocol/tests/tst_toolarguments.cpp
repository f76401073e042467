// Values from a console that become a tool's arguments: what each kind lets through, the
// Settlewise backup names and key lists, and the ways a value becomes a tool argument.
#include "toolarguments.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using ToolArguments::Kind;

// One table drives the three kinds, so a row shows where they differ: "a/b" passes only as Value,
// and "Nightly backup.plist" fails only as Identifier, because of its space.
TEST(ToolArguments, EachKindRefusesOptionsLineBreaksAndWhatLeavesItsPlace)
{
    // The value begins with "a", so the rule on a leading "-" does not catch it; for FileName and
    // Value it is the control-character check alone that refuses it.
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("-rf");
    // The flags are the expected answers for Identifier, FileName and Value, in that order.
    // "../../etc/passwd" is expected to pass as Value because that kind looks only at emptiness, a
    // leading "-" and control characters; keeping a path within folders is the work of
    // ToolArgument::inside.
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
    // "x\n-y" begins with a letter, so it is the line break that refuses it. The list form of
    // check then names the value in its message, unlike the single-value form, which gives only
    // the reason.
    const auto checked = ToolArguments::check(QStringList{QStringLiteral("ok"), QStringLiteral("x\n-y")}, Kind::Identifier);
    ASSERT_FALSE(checked.ok());
    const QString why = checked.errorText();
    // A raw line break in the message would split the log entry it ends up in, so U+000A must
    // appear as the four visible characters \x0a.
    EXPECT_FALSE(why.contains(QLatin1Char('\n'))) << qPrintable(why);
    EXPECT_TRUE(why.contains(QStringLiteral("x\\x0a-y"))) << qPrintable(why);

    // Membership is exact and case-sensitive: "ALL" is refused beside "all". "-all" needs no rule
    // about options here, as it is simply not in the table.
    const QStringList table{QStringLiteral("all"), QStringLiteral("recommended")};
    EXPECT_TRUE(ToolArguments::checkOneOf(QStringLiteral("all"), table).ok());
    EXPECT_FALSE(ToolArguments::checkOneOf(QStringLiteral("ALL"), table).ok());
    EXPECT_FALSE(ToolArguments::checkOneOf(QStringLiteral("-all"), table).ok());
}

// These names follow stricter rules than Kind::FileName: ".hidden" passes there and is refused
// here. Accented letters pass, since the check excludes certain characters instead of listing the
// permitted ones; U+007F is refused because it counts as a control character although it lies
// above the printable ASCII range.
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

// "stp,-restore" shows that each key is examined and not just the start of the text. "stp,,ct" and
// "stp," leave an empty key between or after the commas, which makes the whole list invalid.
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

namespace {

// A tool argument is a literal of the program or a value that passed a check: each way in
// refuses what would read as an option or break the command line.
TEST(ToolArgument, EachWayInRefusesOptionsAndLineBreaks)
{
    // Each row builds its argument while the table is initialised. A null `text` differs from "":
    // the "empty allowed" row must succeed and give an empty argument, while a null one must fail.
    const struct
    {
        const char *name;
        Result<ToolArgument> argument;
        const char *text;   // nullptr: refused
    } cases[] = {
        {"checked value", ToolArgument::checked(QStringLiteral("fonts,icons"), ToolArguments::Kind::Value), "fonts,icons"},
        {"checked option", ToolArgument::checked(QStringLiteral("--all"), ToolArguments::Kind::Value), nullptr},
        {"checked line break", ToolArgument::checked(QStringLiteral("a\nb"), ToolArguments::Kind::Value), nullptr},
        {"empty allowed", ToolArgument::checkedOrEmpty(QString(), ToolArguments::Kind::Value), ""},
        {"empty option", ToolArgument::checkedOrEmpty(QStringLiteral("-x"), ToolArguments::Kind::Value), nullptr},
        {"listed", ToolArgument::oneOf(QStringLiteral("b"), {QStringLiteral("a"), QStringLiteral("b")}), "b"},
        {"not listed", ToolArgument::oneOf(QStringLiteral("-b"), {QStringLiteral("a"), QStringLiteral("b")}), nullptr},
        {"number", ToolArgument::number(7), "7"},
        {"negative number", ToolArgument::number(-1), nullptr},
        {"path", ToolArgument::path(QStringLiteral("/tmp/a b")), "/tmp/a b"},
        {"relative path", ToolArgument::path(QStringLiteral("-rf")), nullptr},
        {"path with a line break", ToolArgument::path(QStringLiteral("/tmp/a\n-rf")), nullptr},
        {"dictionary", ToolArgument::propertyListText(QVariantMap{{QStringLiteral("k"), QStringLiteral("-v\n")}}),
         "{\n    k = \"-v\\n\";\n}"},
        {"text as a property list", ToolArgument::propertyListText(QStringLiteral("-rf")), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be an assertion that ends the test, because value() is read below and a refused
        // argument has none. The trace set above names the row that failed.
        ASSERT_EQ(c.argument.ok(), c.text != nullptr) << c.argument.errorText().toStdString();
        if (c.text) {
            EXPECT_EQ(c.argument.value().text(), QString::fromUtf8(c.text));
        }
    }
    // The literal "-enable" becomes an argument by the implicit constructor, whereas the number
    // comes as a Result and must be unwrapped first.
    EXPECT_EQ(ToolArguments::texts({"-enable", ToolArgument::number(3).value()}), (QStringList{QStringLiteral("-enable"), QStringLiteral("3")}));
}

// A path confined to folders is checked when the command line is made and again when the tool
// starts: a folder of it swapped for a link in between is found then.
TEST(ToolArgument, AConfinedPathIsCheckedAgainBeforeTheToolStarts)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("plugins"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    // Only the folders are created, not Glow.fxplug itself, so the test also shows that inside()
    // accepts a path whose last part does not exist yet.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Vendor")) && QDir().mkpath(outside));
    const QString path = folder + QStringLiteral("/Vendor/Glow.fxplug");
    // The sibling folder "outside" is a real folder too; the path is refused for where it lies,
    // not for being absent.
    EXPECT_FALSE(ToolArgument::inside(outside + QStringLiteral("/Glow.fxplug"), {folder}).ok());
    const Result<ToolArgument> plugin = ToolArgument::inside(path, {folder});
    ASSERT_TRUE(plugin.ok()) << plugin.errorText().toStdString();
    // The argument carries its folders along with its text; recheck has nothing else from which to
    // repeat the test.
    EXPECT_EQ(plugin.value().confinedTo(), QStringList{folder});
    // A mixed command line: "-enable" carries no folders, so recheck passes over it and tests the
    // plug-in path alone.
    const ToolArgumentList command{"-enable", plugin.value()};
    EXPECT_TRUE(ToolArguments::recheck(command).ok());

    // Moving the folder away frees its name for the link made next. The argument itself is
    // untouched throughout; what changes is the disk beneath it.
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral("/Vendor"), folder + QStringLiteral("/Vendor.moved")));
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/Vendor")));
    // The text still begins with the permitted folder, so a mere comparison of prefixes would pass
    // it. The refusal depends on following the link at "Vendor", which now leads to "outside".
    EXPECT_FALSE(ToolArguments::recheck(command).ok());
}

} // namespace
