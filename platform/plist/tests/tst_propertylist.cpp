/*
 * Runs the property-list functions against real bytes and files: trees written in both forms and
 * read back, input built by hand, input that has to be refused, and whole files replaced or
 * updated by several writers. The parameterised tests run once for each Format and build on
 * everyKind() for data and expectSameTree() for comparison. The tests that touch files each make
 * their own TempRoot, so no state passes between tests and their order does not matter. The
 * multi-process test forks real writers, since a lock between processes cannot be shown from one
 * alone.
 */
#include "propertylist.h"
#include "propertylistlock.h"
#include "temproot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using PropertyList::Format;

namespace {

// Builds the tree that the file round trip and the bad-input cases share. It picks the awkward
// values of the kinds: text outside ASCII that also holds XML markup characters, an integer beyond
// 32 bits, bytes that are not text, and containers that are empty or nested.
QVariantMap everyKind()
{
    // The plain int 1 reads back as a qint64, which expectSameTree() accepts as the same kind.
    QVariantMap nested{{QStringLiteral("inner"), QVariantList{1, QStringLiteral("two"), 3.5}}};
    // The data entry passes its length, 10, because it starts with a NUL: taken as a C string it
    // would be empty. The entry "large" is 2^40 = 1099511627776, which a 32-bit integer would
    // lose.
    return {
        {QStringLiteral("string"), QStringLiteral("Grüße, 東京 & <tags>")},
        {QStringLiteral("empty string"), QString(QLatin1String(""))},
        {QStringLiteral("integer"), qint64(42)},
        {QStringLiteral("negative"), qint64(-17)},
        {QStringLiteral("large"), qint64(1) << 40},
        {QStringLiteral("real"), 0.25},
        {QStringLiteral("true"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("date"), QDateTime(QDate(2010, 5, 12), QTime(14, 3, 22), QTimeZone::utc())},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff binary", 10)},
        {QStringLiteral("array"), QVariantList{QStringLiteral("a"), qint64(2), QVariantMap{}}},
        {QStringLiteral("dictionary"), nested},
    };
}

// Compares trees by value, treating every integer kind alike.
void expectSameTree(const QVariant &expected, const QVariant &actual, const QString &where = QStringLiteral("/"))
{
    // Int and LongLong count as one kind. ULongLong falls to the default and stays a kind of its
    // own, so an unsigned 2^63 that came back signed is caught.
    const auto kind = [](const QVariant &v) {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            return int(QMetaType::LongLong);
        default:
            return v.typeId();
        }
    };
    // The kinds are compared before the values because QVariant compares numbers across types:
    // without this, 1 read back as 1.0 would pass. A failed ASSERT leaves this call alone, so the
    // caller's loop still goes on to the siblings, and `where` names the node, such as
    // "/dictionary/inner/2/".
    ASSERT_EQ(kind(expected), kind(actual)) << where.toStdString();
    if (expected.typeId() == QMetaType::QVariantMap) {
        const QVariantMap e = expected.toMap();
        const QVariantMap a = actual.toMap();
        // QVariantMap keeps its keys sorted, so the order of insertion plays no part. With equal
        // key lists, each lookup by key in the loop below finds an entry.
        ASSERT_EQ(e.keys(), a.keys()) << where.toStdString();
        for (auto it = e.cbegin(); it != e.cend(); ++it)
            expectSameTree(it.value(), a.value(it.key()), where + it.key() + u'/');
    } else if (expected.typeId() == QMetaType::QVariantList) {
        const QVariantList e = expected.toList();
        const QVariantList a = actual.toList();
        // Has to stop the call on a mismatch: the loop below indexes both lists by the expected
        // size.
        ASSERT_EQ(e.size(), a.size()) << where.toStdString();
        for (qsizetype i = 0; i < e.size(); ++i)
            expectSameTree(e[i], a[i], where + QString::number(i) + u'/');
    } else {
        // Leaves end the recursion. An int and a qint64 of the same number are equal here.
        EXPECT_EQ(expected, actual) << where.toStdString();
    }
}

// Holds no state; it exists so that GetParam() gives the form under test.
class PropertyListRoundTrip : public ::testing::TestWithParam<Format> {};

} // namespace

// The folders "deep/folder" do not exist beforehand, so the write also shows that writeFile()
// makes missing parents.
TEST_P(PropertyListRoundTrip, EveryKindOfValueReadsBackEqualThroughAFile)
{
    TempRoot root;
    const QString path = root.path() + QStringLiteral("/deep/folder/values.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, everyKind(), GetParam()).ok());

    // The reader accepts both forms, so a file written in the wrong one would still read back
    // equal. The bytes themselves have to be looked at.
    EXPECT_EQ(PropertyList::isBinary(TempRoot::readFile(path)), GetParam() == Format::Binary);
    const auto back = PropertyList::readDictionary(path);
    ASSERT_TRUE(back.ok()) << back.errorText().toStdString();
    expectSameTree(everyKind(), back.value());
}

// Goes through bytes, not a file, since just the conversion of dates is at stake.
TEST_P(PropertyListRoundTrip, DatesReadBackOverTheWholeRangeTheFormatHolds)
{
    const bool binary = GetParam() == Format::Binary;
    auto utc = [](int year, int month, int day, QTime time = QTime(0, 0)) { return QDateTime(QDate(year, month, day), time, QTimeZone::utc()); };
    // The XML form keeps whole seconds, the binary one fractions too.
    const QTime withFraction(20, 17, 40, binary ? 500 : 0);
    // The years 1 and 4001 lie 2000 years either side of 2001, where the binary form counts from.
    // 1901-12-13 00:00 falls before the smallest signed 32-bit Unix time, and 2038-01-19 03:14:08
    // is one second past the largest, 2^31 - 1. The 1969 date is negative in Unix time and carries
    // the half second in the binary run. The last date stands twice, so equal values must both
    // come back.
    const QVariantList dates{utc(2099, 1, 1), utc(1, 1, 1), utc(4001, 1, 1), utc(1969, 7, 20, withFraction), utc(1901, 12, 13),
                             utc(2038, 1, 19, QTime(3, 14, 8)), utc(2010, 5, 12, QTime(14, 3, 22)), utc(2010, 5, 12, QTime(14, 3, 22))};
    // The text looks like a date element of the XML form but has to stay a string, so the writer
    // must escape it and the reader must not take it for a date.
    const QVariantMap tree{{QStringLiteral("dates"), dates},
                           {QStringLiteral("lastUpdate"), utc(2099, 1, 1)},
                           {QStringLiteral("text"), QStringLiteral("<date>2001-01-01T00:00:00Z</date>")}};
    const auto bytes = PropertyList::toBytes(tree, GetParam());
    ASSERT_TRUE(bytes.ok()) << bytes.errorText().toStdString();
    const auto back = PropertyList::fromBytes(bytes.value());
    ASSERT_TRUE(back.ok()) << back.errorText().toStdString();
    expectSameTree(tree, back.value());

    // Past what the form holds, the write fails; it never writes another date.
    const QDateTime tooFar = binary ? QDateTime::fromMSecsSinceEpoch(qint64(9e15), QTimeZone::utc()) : utc(10000, 1, 1);
    // The XML case is the first day whose year needs five digits. The binary case, 9e15 ms, lies
    // some 285,000 years after 1970.
    EXPECT_FALSE(PropertyList::toBytes(QVariantMap{{QStringLiteral("date"), tooFar}}, GetParam()).ok());
}

// Both forms hold the whole signed and unsigned 64-bit range: an unsigned value of 2^63 and above
// stays unsigned through a read and a write, so a read-modify-write leaves the number as it was.
TEST_P(PropertyListRoundTrip, IntegersKeepTheirSignOverThe64BitRange)
{
    const quint64 top = std::numeric_limits<quint64>::max();
    // The values sit on both sides of the point where the type changes: 2^63 - 1 still fits a
    // qint64, while 2^63 needs a quint64 and would turn into the smallest negative number if read
    // as signed.
    const QVariantList numbers{qint64(std::numeric_limits<qint64>::min()), qint64(-1), qint64(0),
                               qint64(std::numeric_limits<qint64>::max()), QVariant::fromValue(quint64(1) << 63),
                               QVariant::fromValue(top)};
    const QVariantMap tree{{QStringLiteral("numbers"), numbers}};
    const auto bytes = PropertyList::toBytes(tree, GetParam());
    ASSERT_TRUE(bytes.ok()) << bytes.errorText().toStdString();
    const auto back = PropertyList::fromBytes(bytes.value());
    ASSERT_TRUE(back.ok()) << back.errorText().toStdString();
    expectSameTree(tree, back.value());
    // Written again, the file says the same.
    EXPECT_EQ(PropertyList::toBytes(back.value(), GetParam()).value(), bytes.value());
}

// The lambda names the runs "Xml" and "Binary" in the test output in place of indexes. GoogleTest
// allows just letters, digits and underscores in such names.
INSTANTIATE_TEST_SUITE_P(Formats, PropertyListRoundTrip, ::testing::Values(Format::Xml, Format::Binary),
                         [](const auto &info) { return info.param == Format::Xml ? "Xml" : "Binary"; });

// Covers what our own writer's output may not show: a declaration, a DOCTYPE, tab indentation,
// several elements on one line, and a dictionary inside an array.
TEST(PropertyList, ReadsAHandWrittenXmlFile)
{
    // The text starts right after the opening parenthesis because an XML declaration has to be the
    // very first thing in a document.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>VSTasks</key>
	<array>
		<dict>
			<key>id</key><string>repair</string>
			<key>command</key><string>-repair ### -all</string>
			<key>root</key><integer>1</integer>
		</dict>
	</array>
	<key>SUCheckAtStartup</key><false/>
</dict>
</plist>
)";
    const auto parsed = PropertyList::fromBytes(xml);
    ASSERT_TRUE(parsed.ok()) << parsed.errorText().toStdString();
    const QVariantMap map = parsed.value().toMap();
    // Compared as a QVariant, not through toBool(): a missing key would give false there too,
    // while an invalid QVariant does not equal QVariant(false).
    EXPECT_EQ(map.value(QStringLiteral("SUCheckAtStartup")), QVariant(false));
    // value(0) of an empty list gives an invalid QVariant and so an empty map. A lost array thus
    // shows as failed comparisons below, not as an index out of range.
    const QVariantMap task = map.value(QStringLiteral("VSTasks")).toList().value(0).toMap();
    EXPECT_EQ(task.value(QStringLiteral("command")).toString(), QStringLiteral("-repair ### -all"));
    EXPECT_EQ(task.value(QStringLiteral("root")).toLongLong(), 1);
}

// The round trip above cannot show how numbers from other writers are read, so the XML and the
// 16-byte binary integers here are built by hand.
TEST(PropertyList, UnsignedIntegersWrittenByOthersReadAsTheyAre)
{
    const quint64 top = std::numeric_limits<quint64>::max();
    const auto xml = PropertyList::fromBytes(
        "<plist version=\"1.0\"><array><integer>18446744073709551615</integer><integer>0x8000000000000000</integer>"
        "<integer>-9223372036854775808</integer></array></plist>");
    ASSERT_TRUE(xml.ok()) << xml.errorText().toStdString();
    // The second number is written in hexadecimal, 0x8000000000000000 = 2^63, and must come back
    // unsigned like the decimal 2^64 - 1 before it. The third is the smallest qint64 and stays
    // signed.
    EXPECT_EQ(xml.value().toList(), (QVariantList{QVariant::fromValue(top), QVariant::fromValue(quint64(1) << 63),
                                                  qint64(std::numeric_limits<qint64>::min())}));
    EXPECT_TRUE(PropertyList::toBytes(xml.value(), Format::Xml).value().contains("<integer>18446744073709551615</integer>"));

    // The binary form's 16-byte integers: the high half zero (an unsigned value), all ones before
    // a negative low half (a negative one written wide), anything else beyond 64 bits.
    const auto binaryInteger = [](const QByteArray &sixteen) {
        // Builds the smallest binary list, a single integer. The header takes bytes 0 to 7, the
        // marker and its 16 bytes take 8 to 24, the offset table is the one byte at 25, and the
        // 32-byte trailer follows.
        QByteArray bytes = "bplist00";
        // In the marker 0x14 the high half, 1, says integer and the low half, 4, gives the length
        // as a power of two: 2^4 = 16 bytes.
        bytes += '\x14' + sixteen;   // the object at offset 8
        bytes += '\x08';              // the offset table: one 1-byte offset
        QByteArray trailer(32, '\0');
        trailer[6] = 1;                // offset size
        trailer[7] = 1;                // reference size
        // The trailer's counts are 8-byte big-endian numbers, so 15 is the lowest byte of the
        // object count. Bytes 16 to 23, the index of the top object, stay 0 and name the only
        // object.
        trailer[15] = 1;               // one object
        // The size is 26 here, table included, so this stores 25, the position of the table's one
        // byte.
        trailer[31] = char(bytes.size() - 1);   // where the offset table lies
        return PropertyList::fromBytes(bytes + trailer);
    };
    const QByteArray zeros(8, '\0');
    const QByteArray ones(8, '\xff');
    const auto unsignedTop = binaryInteger(zeros + ones);
    ASSERT_TRUE(unsignedTop.ok()) << unsignedTop.errorText().toStdString();
    EXPECT_EQ(unsignedTop.value(), QVariant::fromValue(top));
    // The low half ends in 0xfb, which is -5 in two's complement; the high half of ones just
    // extends the sign.
    const auto wideNegative = binaryInteger(ones + QByteArray::fromHex("fffffffffffffffb"));
    ASSERT_TRUE(wideNegative.ok()) << wideNegative.errorText().toStdString();
    EXPECT_EQ(wideNegative.value(), QVariant(qint64(-5)));
    // A small number written wide still comes back as an ordinary signed one.
    EXPECT_EQ(binaryInteger(zeros + QByteArray::fromHex("0000000000000007")).value(), QVariant(qint64(7)));
    // A high half of 1 over a zero low half is 2^64, one more than a quint64 holds, so the read
    // must fail and not wrap round to 0.
    EXPECT_FALSE(binaryInteger(QByteArray::fromHex("0000000000000001") + zeros).ok());
}

// The declaration says UTF-16 but not which byte order, so the reader has to learn it from the
// first two bytes.
TEST(PropertyList, ReadsUtf16XmlByItsByteOrderMark)
{
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                        "\t<key>name</key><string>Grüße, 東京</string>\n\t<key>count</key><integer>3</integer>\n"
                                        "</dict>\n</plist>\n");
    const QVariantMap expected{{QStringLiteral("name"), QStringLiteral("Grüße, 東京")}, {QStringLiteral("count"), qint64(3)}};
    for (const bool littleEndian : {true, false}) {
        // The mark is U+FEFF: its bytes stand as ff fe in little-endian order and as fe ff in
        // big-endian order.
        QByteArray bytes = littleEndian ? QByteArray("\xff\xfe") : QByteArray("\xfe\xff");
        for (const QChar c : text) {
            // Each UTF-16 unit is split by hand, so the bytes do not depend on the machine's own
            // order. '<' is U+003C and becomes 3c 00 or 00 3c; 東 is U+6771 and becomes 71 67 or 67
            // 71.
            const char low = char(c.unicode() & 0xff);
            const char high = char(c.unicode() >> 8);
            bytes += littleEndian ? low : high;
            bytes += littleEndian ? high : low;
        }
        const auto parsed = PropertyList::fromBytes(bytes);
        ASSERT_TRUE(parsed.ok()) << (littleEndian ? "little-endian: " : "big-endian: ") << parsed.errorText().toStdString();
        expectSameTree(expected, parsed.value());
    }
}

// Each case has to come back as a Failure; a crash would end the whole test program and so show as
// well.
TEST(PropertyList, BadInputIsAFailureNeverACrash)
{
    const QByteArray good = PropertyList::toBytes(everyKind(), Format::Binary).value();
    const QByteArray goodXml = PropertyList::toBytes(everyKind(), Format::Xml).value();
    // 20000 open arrays lie far beyond kMaxDepth, which is 256. A reader that recursed for each
    // level without that bound could use up its stack.
    QByteArray deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<array>";
    // The damaged trailer loses its last 8 bytes, which give the position of the offset table.
    // Filled with 0xff, they point far past the end of the data.
    const struct { const char *name; QByteArray bytes; } cases[] = {
        {"empty", QByteArray()},
        {"plain text", "just some words"},
        {"binary magic only", "bplist00"},
        {"truncated binary", good.left(good.size() / 2)},
        {"binary with a damaged trailer", good.left(good.size() - 8) + QByteArray(8, '\xff')},
        {"truncated xml", goodXml.left(goodXml.size() / 2)},
        {"xml with an unknown tag", "<plist><frobnicate/></plist>"},
        {"deeply nested xml", "<plist>" + deep},
    };
    for (const auto &c : cases) {
        const auto parsed = PropertyList::fromBytes(c.bytes);
        EXPECT_FALSE(parsed.ok()) << c.name;
    }
}

TEST(PropertyList, FileFailuresAreReported)
{
    TempRoot root;
    EXPECT_FALSE(PropertyList::readFile(root.path() + QStringLiteral("/missing.plist")).ok());

    const QString big = root.writeFile(QStringLiteral("big.plist"), QByteArray(2048, ' '));
    EXPECT_FALSE(PropertyList::readFile(big, 1024).ok());

    // A list is a valid top level for writeFile(), so this write succeeds; readDictionary() is the
    // one that must refuse it.
    const QString array = root.path() + QStringLiteral("/array.plist");
    ASSERT_TRUE(PropertyList::writeFile(array, QVariantList{1, 2}).ok());
    EXPECT_FALSE(PropertyList::readDictionary(array).ok());

    // The invalid value sits inside a dictionary, so the failure has to come up from the nested
    // value to the caller.
    EXPECT_FALSE(PropertyList::toBytes(QVariantMap{{QStringLiteral("null"), QVariant()}}).ok());
}

// A file whose size is not known beforehand (a pipe) is read to its end, and up to the bound only.
TEST(PropertyList, AFileOfUnknownSizeIsReadWithinTheBound)
{
    // A complete list on its own. The second case adds 4096 spaces to it, so its first 1024 bytes
    // could still hold a whole list: a reader that cut the input at the bound and parsed the rest
    // would wrongly succeed.
    const QByteArray small = PropertyList::toBytes(QVariantMap{{QStringLiteral("a"), 1}}).value();
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool readable;
    } cases[] = {
        {"a list within the bound", small, true},
        {"more than the bound", small + QByteArray(4096, ' '), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        const QString pipe = root.path() + QStringLiteral("/pipe.plist");
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // Opening a pipe for writing waits until someone opens it for reading, so the writer needs
        // a thread of its own; in this thread it would wait for a reader that never comes.
        std::thread writer([&] {
            QFile out(pipe);
            if (out.open(QIODevice::WriteOnly))
                out.write(c.bytes);   // a reader that stops early leaves the rest unwritten
        });
        const auto read = PropertyList::readFile(pipe, 1024);
        // Relies on readFile() having opened the pipe, since the writer would otherwise still be
        // waiting in its open. The thread must be joined before it goes out of scope, as the
        // destructor of a joinable std::thread ends the program.
        writer.join();
        EXPECT_EQ(read.ok(), c.readable) << (read.ok() ? QString() : read.errorText()).toStdString();
    }
}

TEST(PropertyList, ReplacingAFileLeavesNoStagingFilesBehind)
{
    TempRoot root;
    const QString path = root.path() + QStringLiteral("/prefs.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("a"), 1}}).ok());
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("b"), 2}}).ok());
    // The second write replaces the dictionary and does not merge into it, so "a" is gone.
    EXPECT_EQ(PropertyList::readDictionary(path).value(), (QVariantMap{{QStringLiteral("b"), qint64(2)}}));
    // The list is alone in the folder, which also shows that a plain writeFile() leaves no ".lock"
    // file; the lock belongs to updateDictionary().
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList{QStringLiteral("prefs.plist")});
}

// Several processes rewrite one file whole, each its own key and a shared count, as the pane and
// the agent do with the client preferences: under the lock no update is lost.
TEST(PropertyList, WritersInSeveralProcessesLoseNoneOfEachOthersKeys)
{
    TempRoot root;
    const QString path = root.path() + QStringLiteral("/Preferences/shared.plist");
    // Three writers with eight updates each make 24 updates, so the count must end at 24 and the
    // dictionary must hold 25 keys: one for each update, and "count".
    constexpr int kWriters = 3;
    constexpr int kUpdates = 8;
    QList<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child reports through its exit status, since a test failure recorded in its copy
            // of memory would not reach the parent. It leaves by _exit(), so it does not run on
            // into the parent's half of the test.
            bool ok = true;
            for (int update = 0; update < kUpdates; ++update) {
                // `ok` stands after the call, so that a failed update does not short-circuit the
                // later ones.
                ok = PropertyList::updateDictionary(path, [&](QVariantMap &values) {
                         // This read and write is what the lock has to cover: if two writers both
                         // read 5, both write 6 and one update is lost. The key below, unique to
                         // writer and update, shows which one went missing.
                         values.insert(QStringLiteral("count"), values.value(QStringLiteral("count")).toLongLong() + 1);
                         values.insert(QStringLiteral("writer %1 update %2").arg(writer).arg(update), true);
                         return true;
                     }).ok() && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        writers << pid;
    }
    for (const pid_t pid : writers) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Both conditions count: a child killed by a signal has no exit status to trust.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto written = PropertyList::readDictionary(path);
    ASSERT_TRUE(written.ok()) << written.errorText().toStdString();
    EXPECT_EQ(written->value(QStringLiteral("count")).toLongLong(), kWriters * kUpdates);
    EXPECT_EQ(written->size(), 1 + kWriters * kUpdates);
    // The lock file stays after the lock is released. If it were removed, one process could hold
    // the lock on the deleted file while another created and locked a new one.
    EXPECT_TRUE(QFileInfo::exists(PropertyListLock::lockPathFor(path)));
}

TEST(PropertyList, AnUpdateKeepsTheFilesFormAndWritesNothingWhenAsked)
{
    TempRoot root;
    const QString binary = root.path() + QStringLiteral("/binary.plist");
    ASSERT_TRUE(PropertyList::writeFile(binary, QVariantMap{{QStringLiteral("a"), 1}}, Format::Binary).ok());
    // No format is passed, and the default for new files is Xml, so the binary result below shows
    // that the existing form wins.
    ASSERT_TRUE(PropertyList::updateDictionary(binary, [](QVariantMap &values) {
                    values.insert(QStringLiteral("b"), 2);
                    return true;
                }).ok());
    EXPECT_TRUE(PropertyList::isBinary(TempRoot::readFile(binary)));
    EXPECT_EQ(PropertyList::readDictionary(binary).value(),
              (QVariantMap{{QStringLiteral("a"), qint64(1)}, {QStringLiteral("b"), qint64(2)}}));

    const QString fresh = root.path() + QStringLiteral("/fresh.plist");
    // Declining to write counts as success, and it must not leave a new, empty list behind.
    ASSERT_TRUE(PropertyList::updateDictionary(fresh, [](QVariantMap &) { return false; }).ok());
    EXPECT_FALSE(QFileInfo::exists(fresh));
    // The file still does not exist, so here the format passed for new files decides.
    ASSERT_TRUE(PropertyList::updateDictionary(fresh, [](QVariantMap &values) {
                    values.insert(QStringLiteral("c"), 3);
                    return true;
                }, Format::Binary).ok());
    EXPECT_TRUE(PropertyList::isBinary(TempRoot::readFile(fresh)));

    // An unreadable file starts again from nothing.
    const QString broken = root.writeFile(QStringLiteral("broken.plist"), "not a property list");
    // Relies on the default, Unreadable::StartEmpty; with Refuse the broken file would stay and
    // the call would fail.
    ASSERT_TRUE(PropertyList::updateDictionary(broken, [](QVariantMap &values) {
                    values.insert(QStringLiteral("d"), 4);
                    return true;
                }).ok());
    EXPECT_EQ(PropertyList::readDictionary(broken).value(), (QVariantMap{{QStringLiteral("d"), qint64(4)}}));
}

// Shows where quotes are needed: the space in "Final Cut Pro" and in "Media 1" calls for them,
// while /Users/Shared stands bare. In the last text, NUL, 0x01 and 0x7f become escapes, but é
// (U+00E9) lies above the C1 range and stays as it is.
TEST(PropertyList, OldStyleTextOfNestedDictionaries)
{
    const QVariantMap paths{
        {QStringLiteral("Final Cut Pro"), QVariantMap{{QStringLiteral("cacheFolder"), QStringLiteral("/Volumes/Media 1/Cache")},
                                                      {QStringLiteral("renderFolder"), QStringLiteral("/Users/Shared")}}},
        {QStringLiteral("Motion"), QVariantMap{}},
    };
    EXPECT_EQ(PropertyList::toOldStyleText(paths),
              QStringLiteral("{\n"
                             "    \"Final Cut Pro\" = {\n"
                             "        cacheFolder = \"/Volumes/Media 1/Cache\";\n"
                             "        renderFolder = /Users/Shared;\n"
                             "    };\n"
                             "    Motion = {};\n"
                             "}"));
    // A quote inside a string is escaped with a backslash, and data keeps two hex digits for a
    // byte, so 1 is written 01.
    EXPECT_EQ(PropertyList::toOldStyleText(QVariantList{QStringLiteral("say \"hi\""), 1, QByteArray("\x01\x02")}),
              QStringLiteral("(\n    \"say \\\"hi\\\"\",\n    1,\n    <0102>\n)"));
    // Control characters are escaped, so the text stays one whole command-line argument.
    EXPECT_EQ(PropertyList::toOldStyleText(QString(QStringLiteral("/a") + QChar(0) + QStringLiteral("b\x01\x7f\u00e9"))),
              QStringLiteral("\"/a\\U0000b\\U0001\\U007f\u00e9\""));
}
