/*
 * Turns QVariant trees into property-list bytes and files and back, and prints them in the old
 * brace-and-parenthesis text style. Writing goes from a QVariant through a tree of library nodes
 * to bytes, whose dates are then patched, and finally to a file that is replaced as a whole.
 * Reading goes the other way without the library: the leading bytes choose between the project's
 * own binary and XML readers. Updating a dictionary joins both paths under one lock and keeps the
 * form the file already had. Failures travel back as Result values, with the path or the key added
 * on the way up.
 */
#include "propertylist.h"

#include "plistreader.h"
#include "propertylistlock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace PropertyList {
namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01 00:00:00 UTC).
constexpr qint64 kAppleEpochOffset = 978307200;
// The dates the readers take back (about 250,000 years either side of 1970).
constexpr qint64 kMaxDateMSecs = qint64(8'000'000'000'000'000);

// Frees a node together with everything below it, so one PlistPtr at the root of a tree is enough.
// A null pointer never reaches it, as unique_ptr skips the deleter then.
struct PlistDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

/// The dates of a tree being written. The library holds a date's seconds in 32 bits (1933 to
/// 2069), so every date goes in as a stand-in, its index, and the bytes the library writes are
/// mended afterwards with the real time (see mendDates()).
struct DateStandIns
{
    QList<QDateTime> dates;
};

/// An integer node. The library makes every number it is given a signed 64-bit integer, so a
/// value of 2^63 and above would be written as a negative one; its own reader of the XML form
/// is the one public way to an unsigned node, which both writers keep unsigned (a 16-byte
/// integer in the binary form).
PlistPtr integerNode(quint64 value, bool isUnsigned)
{
    // A negative number arrives here as its two's complement bits, -1 as 2^64 - 1, and the library
    // reads them back as signed. That is why isUnsigned must be false for signed types: otherwise
    // -1 would take the XML route and be stored as 18446744073709551615.
    if (!isUnsigned || value <= quint64(std::numeric_limits<qint64>::max()))
        return PlistPtr(plist_new_uint(static_cast<uint64_t>(value)));
    const QByteArray xml = "<plist version=\"1.0\"><integer>" + QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    // The node stays null if the library cannot parse the text; fromVariant() turns that into a
    // failure.
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    return PlistPtr(node);
}

// Builds the node tree by recursion, adding one to depth for each list or dictionary. The caller
// owns the result. When a nested value fails, the half-built container is freed by its PlistPtr on
// return, with the children it has taken over.
Result<PlistPtr> fromVariant(const QVariant &value, int depth, DateStandIns &standIns)
{
    // The root is at depth 0. The same bound is handed to the readers in fromBytes(), and it also
    // keeps the recursion from exhausting the stack.
    if (depth > kMaxDepth)
        return Failure{QStringLiteral("The value is nested too deeply for a property list.")};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return PlistPtr(plist_new_bool(value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return integerNode(static_cast<quint64>(value.toLongLong()), false);
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        PlistPtr node = integerNode(value.toULongLong(), true);
        if (!node)
            return Failure{QStringLiteral("The integer %1 cannot be stored.").arg(value.toULongLong())};
        return node;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return PlistPtr(plist_new_real(value.toDouble()));
    case QMetaType::QString:
        return PlistPtr(plist_new_string(value.toString().toUtf8().constData()));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return PlistPtr(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid() || std::abs(date.toMSecsSinceEpoch()) > kMaxDateMSecs)
            return Failure{QStringLiteral("The date is outside the range a property list holds.")};
        // The date is added before its index is taken, so the first one gets 0 and is written as
        // 2001-01-01 00:00:00 UTC, the third gets 2 and is written as two seconds later. Equal
        // dates each get an index of their own.
        standIns.dates << date;
        return PlistPtr(plist_new_date(int32_t(standIns.dates.size() - 1), 0));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        PlistPtr array(plist_new_array());
        for (const QVariant &item : value.toList()) {
            auto converted = fromVariant(item, depth + 1, standIns);
            if (!converted)
                return converted.failure();
            // The array takes over the node, hence release(): keeping it in the PlistPtr as well
            // would free it twice.
            plist_array_append_item(array.get(), std::move(converted).value().release());
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        PlistPtr dict(plist_new_dict());
        // A hash becomes a sorted map here, so the same content gives its keys, and its date
        // indexes, in the same order each time.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            auto converted = fromVariant(it.value(), depth + 1, standIns);
            // Each dictionary level puts its key in front, so the message reads as a path from the
            // outermost key to the value at fault. Lists pass the failure on unchanged.
            if (!converted)
                return Failure{QStringLiteral("The value of \"%1\" cannot be stored: %2").arg(it.key(), converted.failure().what)};
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), std::move(converted).value().release());
        }
        return dict;
    }
    default:
        if (!value.isValid())
            return Failure{QStringLiteral("A property list cannot hold an empty value.")};
        return Failure{QStringLiteral("A property list cannot hold a value of type %1.").arg(QString::fromLatin1(value.typeName()))};
    }
}

// Only guesses from the first byte that is not white space; whether the text is well formed is
// left to readXml(). Empty or blank input gives false.
bool looksLikeXml(const QByteArray &bytes)
{
    // A UTF-16 byte-order mark (either order) says the encoding, as XML allows; the XML reader
    // decodes it.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    for (const char c : bytes) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '<' || c == '\xEF';   // a tag, or a UTF-8 byte-order mark
    }
    return false;
}

// Gives the text bare if it holds only ASCII letters, digits and the characters in plain,
// otherwise in double quotes. An empty text needs the quotes, or nothing would show between "="
// and ";".
QString quoted(const QString &text)
{
    static const QString plain = QStringLiteral("_$+/:.-");
    bool needsQuotes = text.isEmpty();
    for (const QChar c : text) {
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || plain.contains(c)))) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes)
        return text;
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    // Must come after the loop above: the backslashes added here start escapes such as \n, and
    // doubling them would turn a line break into a backslash followed by the letter n.
    out = escapedControlCharacters(out);
    return out + u'"';
}

// Appends to out without indenting its own first line, since the caller has already placed the
// cursor after "key = " or the inner indent. For a dictionary with a = [1, 2] the lines are "{",
// "a = (" at 4 spaces, "1," and "2" at 8, ");" at 4, and "}". Entries of a dictionary all end in
// ";", while the last item of a list has no comma.
void writeOldStyle(const QVariant &value, int depth, QString &out)
{
    const QString indent(depth * 4, u' ');
    const QString inner((depth + 1) * 4, u' ');
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap map = value.toMap();
        if (map.isEmpty()) {
            out += QStringLiteral("{}");
            return;
        }
        out += QStringLiteral("{\n");
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out += inner + quoted(it.key()) + QStringLiteral(" = ");
            writeOldStyle(it.value(), depth + 1, out);
            out += QStringLiteral(";\n");
        }
        out += indent + u'}';
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            out += QStringLiteral("()");
            return;
        }
        out += QStringLiteral("(\n");
        for (qsizetype i = 0; i < list.size(); ++i) {
            out += inner;
            writeOldStyle(list.at(i), depth + 1, out);
            out += i + 1 < list.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += indent + u')';
        return;
    }
    case QMetaType::QByteArray:
        out += u'<' + QString::fromLatin1(value.toByteArray().toHex()) + u'>';
        return;
    case QMetaType::Bool:
        out += value.toBool() ? u'1' : u'0';
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        // Seventeen significant digits are enough to tell any two doubles apart, at the price of
        // 0.1 showing as 0.10000000000000001.
        out += QString::number(value.toDouble(), 'g', 17);
        return;
    case QMetaType::QDateTime:
        // Converted to UTC first, because the +0000 is fixed text. The spaces make quoted() add
        // quotes, and fractions of a second are dropped.
        out += quoted(value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
        return;
    default:
        if (!value.isValid()) {
            out += QStringLiteral("\"\"");
            return;
        }
        // Integers come through here too and stay bare, as digits and "-" need no quotes.
        out += quoted(value.toString());
    }
}

} // namespace

namespace {

// Does not check bounds: at + size must lie within bytes, and size must be at most 8 or the top
// bytes are shifted out. The cast to quint8 stops bytes of 0x80 and above from being sign-extended
// over the earlier ones. The bytes 01 02 give 258.
quint64 readBigEndian(const QByteArray &bytes, qint64 at, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

/// Puts the real dates where the library wrote their stand-ins. In XML every <date> element is a
/// date (texts have their "<" escaped); in the binary form the offset table names each object, and
/// a date object is the marker 0x33 and a big-endian double.
Result<void> mendDates(QByteArray &bytes, Format format, const DateStandIns &standIns)
{
    if (standIns.dates.isEmpty())
        return {};
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(kAppleEpochOffset, QTimeZone::utc());
    // Maps the seconds read back from the output to the date with that index. Anything outside the
    // list gives nullopt, which the callers report as a failed write; the XML branch passes -1 for
    // a text that is no date.
    auto standInAt = [&](qint64 seconds) -> std::optional<QDateTime> {
        if (seconds < 0 || seconds >= standIns.dates.size())
            return std::nullopt;
        return standIns.dates.at(qsizetype(seconds));
    };
    const Failure broken{QStringLiteral("The property list could not be written.")};
    if (format == Format::Xml) {
        QByteArray out;
        qsizetype from = 0;
        for (qsizetype open = bytes.indexOf("<date>"); open >= 0; open = bytes.indexOf("<date>", from)) {
            const qsizetype start = open + 6;
            const qsizetype close = bytes.indexOf("</date>", start);
            if (close < 0)
                return broken;
            const QDateTime written = QDateTime::fromString(QString::fromLatin1(bytes.mid(start, close - start)), Qt::ISODate);
            const auto date = standInAt(written.isValid() ? epoch.secsTo(written) : -1);
            if (!date)
                return broken;
            const QDateTime utc = date->toUTC();
            // Checked after the change to UTC, which can move a date near New Year into another
            // year. The text form has exactly four digits for the year; the binary form has no
            // such bound.
            if (utc.date().year() < 1 || utc.date().year() > 9999)
                return Failure{QStringLiteral("The date is outside the range an XML property list holds.")};
            // Copies everything up to and including the opening tag, then the real date in whole
            // seconds. Searching goes on from the closing tag, which is copied with the next
            // stretch or with the rest after the loop.
            out += bytes.mid(from, start - from) + utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1();
            from = close;
        }
        bytes = out + bytes.mid(from);
        return {};
    }
    // Binary: the trailer's last 32 bytes give the offsets' size, the object count and where the
    // offset table lies.
    if (bytes.size() < 40)
        return broken;
    const qint64 trailer = bytes.size() - 32;
    const int offsetSize = quint8(bytes.at(trailer + 6));
    const quint64 objects = readBigEndian(bytes, trailer + 8, 8);
    const quint64 table = readBigEndian(bytes, trailer + 24, 8);
    // The table must start before the trailer, tested first so that the subtraction cannot wrap.
    // Dividing instead of multiplying keeps a huge object count from overflowing: with the trailer
    // at 100, the table at 90 and 2-byte offsets, at most 5 objects fit.
    if (offsetSize < 1 || offsetSize > 8 || table > quint64(trailer) || objects > (quint64(trailer) - table) / quint64(offsetSize))
        return broken;
    for (quint64 i = 0; i < objects; ++i) {
        const quint64 at = readBigEndian(bytes, qint64(table + i * quint64(offsetSize)), offsetSize);
        // A date takes 9 bytes, marker and double, and objects lie before the table. Objects with
        // another marker are left as they are.
        if (at + 9 > table || quint8(bytes.at(qint64(at))) != 0x33)
            continue;
        double written = 0;
        const quint64 raw = readBigEndian(bytes, qint64(at + 1), 8);
        std::memcpy(&written, &raw, sizeof written);
        const auto date = standInAt(qint64(written));
        if (!date || double(qint64(written)) != written)
            return broken;
        // Subtracted in whole milliseconds before dividing, so the binary form keeps fractions:
        // half past the first second of 2001 becomes 1.5, and the Unix epoch -978307200.
        const double seconds = double(date->toMSecsSinceEpoch() - kAppleEpochOffset * 1000) / 1000.0;
        quint64 real = 0;
        std::memcpy(&real, &seconds, sizeof real);
        // Highest byte first, over the old eight bytes. The length does not change, so the offset
        // table stays right.
        for (int b = 0; b < 8; ++b)
            bytes[qint64(at + 1 + quint64(b))] = char((real >> (56 - 8 * b)) & 0xff);
    }
    return {};
}

} // namespace

bool isBinary(const QByteArray &bytes)
{
    return bytes.startsWith("bplist00");
}

// Picks the reader from the leading bytes alone; no file name is involved. The binary mark is
// tested first, since looksLikeXml() would refuse it.
Result<QVariant> fromBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return Failure{QStringLiteral("The property list is empty.")};
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        return Failure{QStringLiteral("The property list is too large.")};
    if (isBinary(bytes))
        return detail::readBinary(bytes, kMaxDepth);
    if (!looksLikeXml(bytes))
        return Failure{QStringLiteral("The data is not a property list.")};
    return detail::readXml(bytes, kMaxDepth);
}

Result<QVariant> readFile(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{QStringLiteral("Unable to read %1: %2").arg(path, file.errorString()), int(file.error())};
    const auto tooLarge = [&] { return Failure{QStringLiteral("%1 is too large to be a property list.").arg(path)}; };
    // An early way out only. The size can be reported too small or grow while reading, so the loop
    // below counts the bytes it really gets.
    if (file.size() > maxBytes)
        return tooLarge();
    // In pieces, to at most one byte past the bound: QIODevice::read(n) would make a buffer of n
    // bytes first, the whole bound, for every file however small.
    QByteArray bytes;
    bytes.reserve(qsizetype(std::min(file.size(), maxBytes)));
    char piece[16 * 1024];
    for (;;) {
        // With a bound of 10 at most 11 bytes are read, and the eleventh proves the file too
        // large. The request is at least 1 on every round, so a result of 0 can only mean the end
        // of the file.
        const qint64 n = file.read(piece, std::min<qint64>(qint64(sizeof piece), maxBytes + 1 - bytes.size()));
        if (n < 0)
            return Failure{QStringLiteral("Unable to read %1: %2").arg(path, file.errorString()), int(file.error())};
        if (n == 0)
            break;
        bytes.append(piece, qsizetype(n));
        if (bytes.size() > maxBytes)
            return tooLarge();
    }
    auto parsed = fromBytes(bytes);
    if (!parsed)
        return Failure{path + QStringLiteral(": ") + parsed.failure().what};
    return parsed;
}

Result<QVariantMap> readDictionary(const QString &path, qint64 maxBytes)
{
    auto parsed = readFile(path, maxBytes);
    if (!parsed)
        return parsed.failure();
    // A list or a single value at the root is a valid property list but is refused here, so
    // callers can tell it from an empty dictionary.
    if (parsed.value().typeId() != QMetaType::QVariantMap)
        return Failure{QStringLiteral("%1 does not hold a dictionary.").arg(path)};
    return parsed.value().toMap();
}

Result<QByteArray> toBytes(const QVariant &value, Format format)
{
    DateStandIns standIns;
    auto node = fromVariant(value, 0, standIns);
    if (!node)
        return node.failure();
    char *out = nullptr;
    uint32_t length = 0;
    if (format == Format::Binary)
        plist_to_bin(node.value().get(), &out, &length);
    else
        plist_to_xml(node.value().get(), &out, &length);
    if (!out)
        return Failure{QStringLiteral("The property list could not be written.")};
    // Copies the library's buffer, which can then be given back with the free function that
    // belongs to the form.
    QByteArray bytes(out, qsizetype(length));
    if (format == Format::Binary)
        plist_to_bin_free(out);
    else
        plist_to_xml_free(out);
    // Without this step every date in the output would be a moment shortly after the start of
    // 2001.
    if (auto mended = mendDates(bytes, format, standIns); !mended)
        return mended.failure();
    return bytes;
}

Result<void> writeFile(const QString &path, const QVariant &value, Format format)
{
    // Converted before the disk is touched, so a value that cannot be stored neither creates a
    // folder nor changes the file.
    auto bytes = toBytes(value, format);
    if (!bytes)
        return bytes.failure();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return Failure{QStringLiteral("Unable to create folder %1.").arg(folder)};
    // Writes to a temporary file that takes the place of the old one in commit(). On any earlier
    // return the old content stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Failure{QStringLiteral("Unable to write %1: %2").arg(path, file.errorString()), int(file.error())};
    if (file.write(bytes.value()) != bytes.value().size() || !file.commit())
        return Failure{QStringLiteral("Unable to write %1: %2").arg(path, file.errorString()), int(file.error())};
    return {};
}

Result<void> updateDictionary(const QString &path, const std::function<bool(QVariantMap &)> &change,
                              Format newFileFormat, Unreadable unreadable)
{
    // Held until the function returns, over reading, change and writing together; otherwise a
    // change made by another holder between the two would be lost.
    const PropertyListLock lock(path);
    Format format = newFileFormat;
    QFile existing(path);
    // An existing file keeps its form, and newFileFormat counts only if the file cannot be opened.
    // Eight bytes are just the length of the mark isBinary() looks for. An empty file counts as
    // XML.
    if (existing.open(QIODevice::ReadOnly))
        format = isBinary(existing.read(8)) ? Format::Binary : Format::Xml;
    existing.close();
    const Result<QVariantMap> stored = readDictionary(path);
    // A missing or empty file has nothing to lose, so even with Refuse it starts as an empty
    // dictionary.
    if (!stored && unreadable == Unreadable::Refuse && QFileInfo(path).size() > 0)
        return stored.failure();   // writing over it would lose what it holds
    QVariantMap dictionary = stored ? stored.value() : QVariantMap();
    // When change returns false nothing is written, not even a missing file, and the call still
    // succeeds.
    if (!change(dictionary))
        return {};
    return writeFile(path, dictionary, format);
}

// Makes text fit on one line by spelling out control characters and the Unicode line and paragraph
// separators. Backslashes already present are left alone, so a caller who needs the result to be
// unambiguous must double them first, as quoted() does.
QString escapedControlCharacters(const QString &text)
{
    const auto isControl = [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    };
    if (std::none_of(text.begin(), text.end(), isControl))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default:
            // Four hexadecimal digits, padded with zeros: the escape character 0x1B becomes
            // \U001b. Halves of a surrogate pair are not in the control category and pass through
            // unchanged.
            if (isControl(c))
                out += QStringLiteral("\\U%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

// For showing to people or comparing: fromBytes() does not take the dictionary and list forms
// back, as they start with "{" or "(". There is no line break at the end.
QString toOldStyleText(const QVariant &value)
{
    QString out;
    writeOldStyle(value, 0, out);
    return out;
}

} // namespace PropertyList
