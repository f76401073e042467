/*
 * Turns the bytes of an XML or binary property list into a tree of QVariant values. The caller
 * picks the format through readXml or readBinary, and each call builds a reader for a single
 * read(), since the value count and the first error stay in the reader. Both readers descend
 * recursively, limited by the caller's depth and by kMaxValues. A failing step returns false up
 * through the containers, and read() turns the stored reason into a Failure. The binary reader
 * checks the trailer first, because its later bounds checks rest on those numbers.
 */
#include "plistreader.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cmath>
#include <cstring>
#include <limits>

namespace PropertyList::detail {
namespace {

constexpr qint64 kAppleEpochOffset = 978307200;   // 2001-01-01 00:00:00 UTC in Unix seconds
// The limit matters for binary files, where many references can name one object: ten levels of
// arrays, each naming the next one ten times, would unfold into 10^10 values from a very small
// file.
constexpr qint64 kMaxValues = 4'000'000;          // values produced from one file, shared ones counted each time

/// An integer that is not negative: signed up to 2^63 - 1 (the common case, which callers read
/// as such), unsigned above it, so that a value written back stays the same.
QVariant integerValue(quint64 value)
{
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(value);
    return QVariant::fromValue(value);
}

QDateTime dateFromAppleSeconds(double seconds)
{
    // Zero seconds gives 978307200000 ms, the start of 2001 in UTC.
    const double ms = (seconds + double(kAppleEpochOffset)) * 1000.0;
    // Checked before llround, whose result is unspecified for NaN and for numbers that do not fit.
    // 1e13 seconds gives about 1e16 ms and is refused; the invalid date returned is what the
    // caller tests for.
    if (!std::isfinite(ms) || std::fabs(ms) > 8.0e15)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), QTimeZone::utc());
}

// XML ------------------------------------------------------------------------------------------

class XmlReader
{
public:
    XmlReader(const QByteArray &bytes, int maxDepth) : m_xml(bytes), m_maxDepth(maxDepth) {}

    Result<QVariant> read()
    {
        if (!nextElement())
            return failure(QStringLiteral("no value"));
        QVariant value;
        // The plist wrapper is optional: without it, the first element is itself taken as the
        // value.
        if (m_xml.name() == QLatin1String("plist")) {
            if (!nextElement())
                return failure(QStringLiteral("an empty plist element"));
        }
        if (!readValue(0, value))
            return failure(m_error);
        return value;
    }

private:
    Failure failure(const QString &why) const
    {
        // The parser's own message goes first, because a syntax error also makes the calling step
        // fail with a vaguer reason.
        const QString detail = m_xml.hasError() ? m_xml.errorString() : why;
        return Failure{QStringLiteral("The XML property list is damaged (line %1: %2).").arg(m_xml.lineNumber()).arg(detail)};
    }

    // Advances to the next start element; false at an end element, the end or an error.
    bool nextElement()
    {
        // Relies on each value having consumed its own end tag. An end element met here therefore
        // closes the surrounding container, and that is how the dict and array loops finish.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
            case QXmlStreamReader::Invalid:
                return false;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace()) {
                    // The container loops see only false, as at a normal end, so the stored reason
                    // is what tells them that the contents were bad.
                    m_error = QStringLiteral("text outside a value");
                    return false;
                }
                break;
            default:
                break;
            }
        }
        return false;
    }

    bool fail(const QString &why)
    {
        // The innermost failure is recorded first and keeps its reason while the outer containers
        // fail in turn.
        if (m_error.isEmpty())
            m_error = why;
        return false;
    }

    bool readText(QString &text)
    {
        // Leaves the parser on the element's end tag, as nextElement() expects. A child element
        // inside the text is an error.
        text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        return !m_xml.hasError() || fail(m_xml.errorString());
    }

    bool readValue(int depth, QVariant &value)
    {
        // The outermost value has depth 0, so a limit of 2 allows a value inside a container
        // inside a container.
        if (depth > m_maxDepth)
            return fail(QStringLiteral("nested too deeply"));
        // Containers count as well as their contents. Dictionary keys are read as text here and
        // are not counted, unlike in the binary reader.
        if (++m_values > kMaxValues)
            return fail(QStringLiteral("too many values"));
        // A view into the parser's data that reading on may invalidate, so every branch finishes
        // its comparisons before it moves the parser.
        const auto name = m_xml.name();
        QString text;
        if (name == QLatin1String("dict")) {
            QVariantMap map;
            while (nextElement()) {
                if (m_xml.name() != QLatin1String("key"))
                    return fail(QStringLiteral("a dictionary value without a key"));
                QString key;
                if (!readText(key))
                    return false;
                if (!nextElement())
                    return fail(QStringLiteral("a key without a value"));
                QVariant item;
                if (!readValue(depth + 1, item))
                    return false;
                // A repeated key replaces the earlier value. The map sorts by key, so the order in
                // the file is not kept.
                map.insert(key, item);
            }
            value = map;
            // nextElement() returns false both at the closing tag and on an error; only the former
            // may yield a complete map. If a reason is already stored, fail() keeps it.
            return !m_xml.hasError() && m_error.isEmpty() ? true : fail(m_xml.errorString());
        }
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (nextElement()) {
                QVariant item;
                if (!readValue(depth + 1, item))
                    return false;
                list.append(item);
            }
            value = list;
            return !m_xml.hasError() && m_error.isEmpty() ? true : fail(m_xml.errorString());
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            const bool truth = name == QLatin1String("true");
            if (!readText(text) || !text.trimmed().isEmpty())
                return fail(QStringLiteral("a boolean with contents"));
            value = truth;
            return true;
        }
        if (name == QLatin1String("string")) {
            if (!readText(text))
                return false;
            value = text;
            return true;
        }
        if (name == QLatin1String("integer")) {
            if (!readText(text))
                return false;
            text = text.trimmed();
            bool ok = false;
            // A minus sign selects the signed parser, which reaches down to -2^63. Other numbers
            // are parsed unsigned, so that values up to 2^64 - 1 get through to integerValue().
            if (text.startsWith(u'-')) {
                const qint64 number = text.toLongLong(&ok, 10);
                if (!ok)
                    return fail(QStringLiteral("a malformed integer"));
                value = number;
                return true;
            }
            // "0xFF" loses its prefix and "FF" is read as 255. A negative hexadecimal number goes
            // through the decimal branch above and is malformed.
            const bool hex = text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"));
            const quint64 number = hex ? text.mid(2).toULongLong(&ok, 16) : text.toULongLong(&ok, 10);
            if (!ok)
                return fail(QStringLiteral("a malformed integer"));
            value = integerValue(number);
            return true;
        }
        if (name == QLatin1String("real")) {
            if (!readText(text))
                return false;
            text = text.trimmed();
            bool ok = false;
            double number = text.toDouble(&ok);
            if (!ok) {
                const QString lower = text.toLower();
                if (lower == QLatin1String("nan"))
                    number = std::numeric_limits<double>::quiet_NaN(), ok = true;
                else if (lower == QLatin1String("inf") || lower == QLatin1String("+inf") || lower == QLatin1String("infinity"))
                    number = std::numeric_limits<double>::infinity(), ok = true;
                else if (lower == QLatin1String("-inf") || lower == QLatin1String("-infinity"))
                    number = -std::numeric_limits<double>::infinity(), ok = true;
            }
            if (!ok)
                return fail(QStringLiteral("a malformed real"));
            value = number;
            return true;
        }
        if (name == QLatin1String("date")) {
            if (!readText(text))
                return false;
            QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            if (!date.isValid())
                return fail(QStringLiteral("a malformed date"));
            // Text without a zone is read as local time; the conversion gives callers UTC in
            // either case, as the binary reader does.
            value = date.toUTC();
            return true;
        }
        if (name == QLatin1String("data")) {
            if (!readText(text))
                return false;
            QByteArray compact = text.toLatin1();
            // Data is usually wrapped and indented, and the strict decoder below would stop at the
            // first blank. Other foreign characters stay in and make the decoding fail.
            compact.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
            auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return fail(QStringLiteral("malformed data"));
            // An empty element gives an empty array that is not null, so it stays distinct from a
            // missing value.
            value = decoded.decoded.isNull() ? QByteArray("") : decoded.decoded;
            return true;
        }
        return fail(QStringLiteral("an unknown element <%1>").arg(name.toString()));
    }

    QXmlStreamReader m_xml;
    int m_maxDepth;
    qint64 m_values = 0;
    QString m_error;
};

// Binary ---------------------------------------------------------------------------------------

class BinaryReader
{
public:
    // Keeps a bare pointer into the bytes without owning them, so the array must outlive the
    // reader; readBinary() uses the reader up within one call.
    BinaryReader(const QByteArray &bytes, int maxDepth)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData())), m_size(quint64(bytes.size())), m_maxDepth(maxDepth)
    {}

    Result<QVariant> read()
    {
        // 40 bytes are the least that hold the 8-byte header and the 32-byte trailer, and the size
        // is tested before the header is compared. Seven characters are compared, leaving the last
        // version digit open.
        if (m_size < 8 + 32 || std::memcmp(m_data, "bplist0", 7) != 0)
            return damaged(QStringLiteral("too short"));
        // The trailer holds the two widths in bytes 6 and 7, then three 8-byte numbers: the object
        // count, the index of the outermost object and the position of the offset table.
        const uchar *trailer = m_data + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        const quint64 count = bigEndian(trailer + 8, 8);
        const quint64 top = bigEndian(trailer + 16, 8);
        const quint64 tableOffset = bigEndian(trailer + 24, 8);
        // Must come before the next check, which divides by the offset width. A width over 8 would
        // not fit in the 64 bits that bigEndian() returns.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return damaged(QStringLiteral("bad trailer sizes"));
        const quint64 tableEnd = m_size - 32;
        // Dividing avoids the overflow that count times width could cause. In a 100-byte file the
        // table may reach to byte 68; if it starts at 60 with 1-byte offsets, at most 8 objects
        // are accepted.
        if (count == 0 || top >= count || tableOffset < 8 || tableOffset > tableEnd
            || count > (tableEnd - tableOffset) / m_offsetSize)
            return damaged(QStringLiteral("bad offset table"));
        m_count = count;
        m_tableOffset = tableOffset;
        // Objects must end where the table begins, so has() keeps object reads out of the table
        // and the trailer.
        m_objectsEnd = tableOffset;
        QVariant value;
        if (!readObject(top, 0, value))
            return damaged(m_error);
        return value;
    }

private:
    Failure damaged(const QString &why) const
    {
        return Failure{QStringLiteral("The binary property list is damaged (%1).").arg(why)};
    }

    bool fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = why;
        return false;
    }

    static quint64 bigEndian(const uchar *p, unsigned width)
    {
        // Bytes 01 02 with width 2 give 0x0102, or 258. The caller must have checked that the
        // bytes are there.
        quint64 value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    bool has(quint64 offset, quint64 length) const
    {
        // Written as a subtraction because offset + length could wrap around for a huge length.
        // With the end at 100 and offset 90, a length of 10 passes and 11 does not.
        return offset <= m_objectsEnd && length <= m_objectsEnd - offset;
    }

    bool offsetOf(quint64 index, quint64 &offset)
    {
        if (index >= m_count)
            return fail(QStringLiteral("a reference out of range"));
        // The index is below the count that read() checked against the table's size, so this entry
        // lies inside the file.
        offset = bigEndian(m_data + m_tableOffset + index * m_offsetSize, m_offsetSize);
        // The lower bound keeps out the header. The upper one guarantees at least one byte, which
        // is why readObject() fetches the marker without asking has().
        if (offset < 8 || offset >= m_objectsEnd)
            return fail(QStringLiteral("an object offset out of range"));
        return true;
    }

    // The length of a container or string: the marker's low nibble, or an integer that follows.
    bool lengthAt(quint64 &cursor, uchar marker, quint64 &length)
    {
        // Marker 0x53 gives 3 directly. For 0x5F the bytes 10 14 follow: a 1-byte integer with
        // value 20, and the cursor ends just after it, on the first byte of the contents.
        length = marker & 0x0f;
        if (length != 0x0f)
            return true;
        if (!has(cursor, 1))
            return fail(QStringLiteral("a truncated length"));
        const uchar intMarker = m_data[cursor++];
        // Only the integer markers 0x10 to 0x13 are accepted, for widths of 1, 2, 4 and 8 bytes.
        if ((intMarker & 0xf0) != 0x10 || (intMarker & 0x0f) > 3)
            return fail(QStringLiteral("a malformed length"));
        const unsigned width = 1u << (intMarker & 0x0f);
        if (!has(cursor, width))
            return fail(QStringLiteral("a truncated length"));
        length = bigEndian(m_data + cursor, width);
        cursor += width;
        return true;
    }

    bool readObject(quint64 index, int depth, QVariant &value)
    {
        if (depth > m_maxDepth)
            return fail(QStringLiteral("nested too deeply"));
        // Counts every visit, keys included, so an object reached through several references is
        // charged each time.
        if (++m_values > kMaxValues)
            return fail(QStringLiteral("too many values"));
        quint64 cursor = 0;
        if (!offsetOf(index, cursor))
            return false;
        // The high half of the marker selects the type, the low half gives a width, a length or a
        // variant. From here on the cursor stands on the byte after the marker.
        const uchar marker = m_data[cursor++];
        const unsigned low = marker & 0x0f;
        switch (marker & 0xf0) {
        case 0x00:
            if (marker == 0x08 || marker == 0x09) {
                value = marker == 0x09;
                return true;
            }
            return fail(QStringLiteral("an unsupported simple value"));
        case 0x10: {
            if (low > 4)
                return fail(QStringLiteral("an integer too wide"));
            const unsigned width = 1u << low;
            if (!has(cursor, width))
                return fail(QStringLiteral("a truncated integer"));
            // A single byte FF therefore gives 255, while eight of them give -1.
            if (width < 16) {
                // 8-byte integers are signed, narrower ones unsigned.
                value = qint64(bigEndian(m_data + cursor, width));
                return true;
            }
            // 16 bytes hold an unsigned 64-bit value (the high half zero), or a negative one
            // written wide (the high half all ones); anything wider has no 64-bit value.
            const quint64 high = bigEndian(m_data + cursor, 8);
            // This name hides the marker's low half until the end of the case.
            const quint64 low = bigEndian(m_data + cursor + 8, 8);
            // A low half of 2^63 stays positive through integerValue(). With the high half all
            // ones, the low half needs its top bit set too; otherwise the number lies below -2^63
            // and is refused.
            if (high == 0)
                value = integerValue(low);
            else if (high == ~quint64(0) && qint64(low) < 0)
                value = qint64(low);
            else
                return fail(QStringLiteral("an integer beyond 64 bits"));
            return true;
        }
        case 0x20: {
            if (low != 2 && low != 3)
                return fail(QStringLiteral("a real of unsupported width"));
            const unsigned width = 1u << low;
            if (!has(cursor, width))
                return fail(QStringLiteral("a truncated real"));
            const quint64 bits = bigEndian(m_data + cursor, width);
            if (width == 4) {
                float f;
                // Narrowed to 32 bits before the copy, so that the right four bytes are taken
                // whatever the machine's byte order.
                const quint32 b32 = quint32(bits);
                std::memcpy(&f, &b32, 4);
                value = double(f);
            } else {
                double d;
                std::memcpy(&d, &bits, 8);
                value = d;
            }
            return true;
        }
        case 0x30: {
            if (marker != 0x33 || !has(cursor, 8))
                return fail(QStringLiteral("a malformed date"));
            const quint64 bits = bigEndian(m_data + cursor, 8);
            double seconds;
            std::memcpy(&seconds, &bits, 8);
            const QDateTime date = dateFromAppleSeconds(seconds);
            // Also catches NaN and infinite seconds, for which the conversion returns an invalid
            // date.
            if (!date.isValid())
                return fail(QStringLiteral("a date out of range"));
            value = date;
            return true;
        }
        case 0x40: {
            quint64 length = 0;
            if (!lengthAt(cursor, marker, length))
                return false;
            if (!has(cursor, length))
                return fail(QStringLiteral("truncated data"));
            // Copies the bytes, so the value does not depend on the input array. Empty data is not
            // null, as in the XML reader.
            value = length ? QByteArray(reinterpret_cast<const char *>(m_data + cursor), qsizetype(length)) : QByteArray("");
            return true;
        }
        case 0x50:
        case 0x70: {   // ASCII, and UTF-8 as newer writers produce
            quint64 length = 0;
            if (!lengthAt(cursor, marker, length))
                return false;
            if (!has(cursor, length))
                return fail(QStringLiteral("a truncated string"));
            const char *text = reinterpret_cast<const char *>(m_data + cursor);
            // The length counts bytes for both kinds, so a UTF-8 string can have fewer characters
            // than its length says.
            value = (marker & 0xf0) == 0x50 ? QString::fromLatin1(text, qsizetype(length))
                                            : QString::fromUtf8(text, qsizetype(length));
            return true;
        }
        case 0x60: {
            quint64 length = 0;
            if (!lengthAt(cursor, marker, length))
                return false;
            // The length counts 16-bit units here. Comparing it with the file size first keeps the
            // doubling from wrapping: 2^63 times 2 would become 0 and pass has().
            if (length > m_size || !has(cursor, length * 2))
                return fail(QStringLiteral("a truncated string"));
            QString text(qsizetype(length), Qt::Uninitialized);
            for (quint64 i = 0; i < length; ++i)
                text[qsizetype(i)] = QChar(char16_t(bigEndian(m_data + cursor + 2 * i, 2)));
            value = text;
            return true;
        }
        case 0x80: {
            const unsigned width = low + 1;
            if (width > 8 || !has(cursor, width))
                return fail(QStringLiteral("a malformed identifier"));
            // An identifier comes out as a plain integer: marker 0x80 takes one byte, 0x83 four.
            value = qint64(bigEndian(m_data + cursor, width));
            return true;
        }
        case 0xa0:
        case 0xd0: {
            const bool isDict = (marker & 0xf0) == 0xd0;
            quint64 length = 0;
            if (!lengthAt(cursor, marker, length))
                return false;
            // A dictionary stores all key references first and then all value references: with two
            // entries, 0 and 1 are keys, 2 and 3 their values.
            const quint64 refs = isDict ? length * 2 : length;
            // The first test bounds the length by the object count, which the file size bounds in
            // turn, so the products cannot overflow in has(). A doubling that wrapped above
            // belongs to a length refused here.
            if (length > m_count * 2 || !has(cursor, refs * m_refSize))
                return fail(QStringLiteral("a truncated container"));
            // Only containers still being read are in the set, so two neighbours may share one
            // container, but a container may not appear inside itself.
            if (m_open.contains(index))
                return fail(QStringLiteral("a container that contains itself"));
            m_open.insert(index);
            // Needs no check of its own, since has() covered the whole run of references;
            // readObject() checks the index it yields.
            auto refAt = [&](quint64 i) { return bigEndian(m_data + cursor + i * m_refSize, m_refSize); };
            bool ok = true;
            if (isDict) {
                QVariantMap map;
                for (quint64 i = 0; ok && i < length; ++i) {
                    QVariant key;
                    QVariant item;
                    ok = readObject(refAt(i), depth + 1, key);
                    // Any object can be referenced as a key, and toString() would quietly convert
                    // a number, so the type is checked first.
                    if (ok && key.typeId() != QMetaType::QString)
                        ok = fail(QStringLiteral("a dictionary key that is not a string"));
                    if (ok)
                        ok = readObject(refAt(length + i), depth + 1, item);
                    if (ok)
                        map.insert(key.toString(), item);
                }
                value = map;
            } else {
                QVariantList list;
                // The capped reservation keeps a large stated length from claiming much memory
                // before any item has been read; longer lists grow as they fill.
                list.reserve(qsizetype(std::min<quint64>(length, 4096)));
                for (quint64 i = 0; ok && i < length; ++i) {
                    QVariant item;
                    ok = readObject(refAt(i), depth + 1, item);
                    if (ok)
                        list.append(item);
                }
                value = list;
            }
            // Reached after a failed item as well, so the set again holds just the enclosing
            // containers. The value may then be incomplete, and the false result tells callers to
            // drop it.
            m_open.remove(index);
            return ok;
        }
        default:
            return fail(QStringLiteral("an unknown object type"));
        }
    }

    const uchar *m_data;
    quint64 m_size;
    int m_maxDepth;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_tableOffset = 0;
    // Equal to the table's position; zero until read() has checked the trailer, so has() accepts
    // no byte before that.
    quint64 m_objectsEnd = 0;
    qint64 m_values = 0;
    QSet<quint64> m_open;   // containers being read: a reference back to one is a cycle
    QString m_error;
};

} // namespace

Result<QVariant> readXml(const QByteArray &bytes, int maxDepth)
{
    return XmlReader(bytes, maxDepth).read();
}

Result<QVariant> readBinary(const QByteArray &bytes, int maxDepth)
{
    return BinaryReader(bytes, maxDepth).read();
}

} // namespace PropertyList::detail
