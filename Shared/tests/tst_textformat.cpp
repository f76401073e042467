/*
 * Pins down how formatText() fills a printf-like template from a list of values, and how
 * formatTextOf() does the same with typed C++ arguments. One table drives the first test; the
 * other two cover a null C string and nested collections.
 */
#include "textformat.h"

#include <gtest/gtest.h>

TEST(FormatText, FormatsTheSpecifiersTheSystemUses)
{
    // Too few values give "(null)", and specifiers inside a value are not expanded again: "%@ %s
    // %d%" comes out as it went in.
    const struct { const char *format; QVariantList values; const char *expected; } cases[] = {
        {"Task %@ timed out. Terminating...", {QStringLiteral("/usr/bin/tool")}, "Task /usr/bin/tool timed out. Terminating..."},
        {"%@ - %@", {QStringLiteral("a"), QStringLiteral(" b ")}, "a -  b "},
        {"Exception in %s. %@ - %@.", {QStringLiteral("-[VSService connect:]"), QStringLiteral("N"), QStringLiteral("r")}, "Exception in -[VSService connect:]. N - r."},
        {"%i CPU(s), %0.2f GB RAM", {8, 23.4567}, "8 CPU(s), 23.46 GB RAM"},
        {"%d/%ld/%lu/%u/%qu", {-1, qint64(-2), 3u, 4u, 5u}, "-1/-2/3/4/5"},
        {"%x %X %03d %-3d|", {255, 255, 7, 7}, "ff FF 007 7  |"},
        {"100%% done", {}, "100% done"},
        {"%@ and %@", {QStringLiteral("one")}, "one and (null)"},
        {"value %@ literal", {QStringLiteral("%@ %s %d%")}, "value %@ %s %d% literal"},
        {"unknown %k stays", {}, "unknown %k stays"},
        {"%@", {QVariant(true)}, "1"},
        {"%@", {QVariant(qint64(-5))}, "-5"},
        {"trailing %", {}, "trailing %"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatText(QString::fromUtf8(c.format), c.values), QString::fromUtf8(c.expected)) << c.format;
}

TEST(FormatText, TypedValuesConvertThroughTheTemplate)
{
    const char *none = nullptr;
    EXPECT_EQ(formatTextOf(QStringLiteral("%@|%s|%i|%@"), QStringLiteral("q"), "c", 3, none), QStringLiteral("q|c|3|(null)"));
}

TEST(FormatText, CollectionsUseTheOldStyleText)
{
    // The list inside the map is indented one level deeper, and the text with a space is quoted
    // while the key is not.
    const QVariantMap map{{QStringLiteral("key"), QVariantList{1, QStringLiteral("two words")}}};
    EXPECT_EQ(formatTextOf(QStringLiteral("Setting paths to %@"), map),
              QStringLiteral("Setting paths to {\n    key = (\n        1,\n        \"two words\"\n    );\n}"));
}
