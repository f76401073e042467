/*
 * Turns one RemoteMessage into a length-prefixed frame and back, with the fields as a CBOR array.
 * A frame is a four-byte payload length, a four-byte data length, the large data values end to
 * end, and then the CBOR; both lengths are big-endian. Encoding sizes a buffer from an estimate,
 * writes the CBOR eight bytes in and fills the two lengths last, while large values are set aside
 * and named in the CBOR by size alone. Decoding walks the CBOR once, takes those values from the
 * data part in the same order, and stops at the first error, which becomes the failure's text.
 */
#include "remotemessage.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>
#include <new>
#include <string>

namespace {

// Second field of a greeting; message() refuses a greeting that carries another text here.
const QByteArray kMagic = QByteArrayLiteral("mdwk-remote");

// CBOR tags: 1 is the standard epoch date; the two reference tags are our own.
constexpr quint64 kTagEpochDate = 1;
// Each reference tag is followed by an unsigned object id. "Sender" and "receiver" are meant from
// the side that wrote the message, and the decoder hands the owner to the resolver without
// swapping it.
constexpr quint64 kTagSenderObject = 40001;
constexpr quint64 kTagReceiverObject = 40002;
// Followed by a byte count only. The bytes lie in the frame's data part, so the order of these
// tags in the CBOR must match the order of the data there.
constexpr quint64 kTagLargeData = 40003;

// What the thread's encoding buffer may keep between messages.
constexpr size_t kScratchKept = 1024 * 1024;

// Dates beyond this many seconds from 1970 (about 300,000 years) are refused.
constexpr double kMaxEpochSeconds = 1e13;

// ---- writing ---------------------------------------------------------------------------------

// Writes straight into the frame's buffer: the buffer is sized ahead (see encodeInto()) and
// only grows when a message outruns its estimate, so a head is a compare and a store or two.
class CborWriter
{
public:
    /// Writes into `out` from byte `from` on; `out` may already be larger (room ahead).
    CborWriter(std::string &out, size_t from)
        : m_out(out), m_at(out.data() + from), m_limit(out.data() + out.size())
    {}

    /// Cuts the buffer to what was written.
    void finish() { m_out.resize(written()); }

    // The initial byte holds the major type in its top three bits and, for arguments below 24, the
    // argument itself in the low five: an array of 5 is 4 << 5 | 5 = 0x85.
    Q_ALWAYS_INLINE void head(quint8 major, quint64 value)
    {
        // Nine bytes is the longest head there is, one byte and a 64-bit argument, so wideHead()
        // can store without checking again.
        room(9);
        const char first = char(major << 5);
        if (value < 24) [[likely]] {
            *m_at++ = char(first | char(value));
            return;
        }
        wideHead(first, value);
    }
    void unsignedInteger(quint64 value) { head(0, value); }
    void integer(qint64 value)
    {
        // CBOR stores a negative number as n where the value is -1 - n, so -500 goes out as 499.
        // Adding 1 before negating keeps the lowest qint64 from overflowing.
        if (value >= 0)
            head(0, quint64(value));
        else
            head(1, quint64(-(value + 1)));
    }
    void bytes(const QByteArray &value) { stretch(2, value.constData(), value.size()); }
    void text(const QByteArray &utf8) { stretch(3, utf8.constData(), utf8.size()); }
    /// A text from UTF-16: ASCII is narrowed in place, anything else goes through the encoder.
    void text(const QString &value)
    {
        // Written on the guess that the text is ASCII, where UTF-16 units and UTF-8 bytes are
        // equal in number, so the head can go out before the characters are looked at.
        const qsizetype size = value.size();
        // Kept as an offset, not a pointer, because head() and room() may move the buffer.
        const size_t start = written();
        head(3, quint64(size));
        room(size_t(size));
        const QChar *from = value.constData();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = from[i].unicode();
            if (c >= 0x80) {
                // The head has to be written again too, as the byte count differs: "é" is one
                // UTF-16 unit but two bytes of UTF-8.
                m_at = m_out.data() + start;   // back to before the head
                text(value.toUtf8());
                return;
            }
            m_at[i] = char(c);
        }
        // The loop stores ahead of m_at without moving it, so the position advances only once the
        // whole text has proved to be ASCII.
        m_at += size;
    }
    void array(qsizetype size) { head(4, quint64(size)); }
    void map(qsizetype size) { head(5, quint64(size)); }
    void tag(quint64 tag) { head(6, tag); }
    // In major type 7 the arguments 20, 21 and 22 stand for false, true and null.
    void boolean(bool value) { head(7, value ? 21 : 20); }
    void null() { head(7, 22); }
    void floating(double value)
    {
        // Doubles go out at full width, whatever the value: 0xfb is major type 7 with the code 27
        // for eight bytes, followed by the bits in big-endian order.
        room(9);
        m_at[0] = char(0xfb);
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        qToBigEndian(bits, m_at + 1);
        m_at += 9;
    }

private:
    // Counted from the start of m_out, so it includes the bytes before the `from` the writer was
    // made with.
    size_t written() const { return size_t(m_at - m_out.data()); }
    // Makes sure `more` bytes fit at m_at.
    Q_ALWAYS_INLINE void room(size_t more)
    {
        if (size_t(m_limit - m_at) < more) [[unlikely]]
            grow(more);
    }
    // At least doubles the buffer, so that a message far beyond its estimate costs few regrowths:
    // with 95 of 100 bytes used and 9 wanted, it becomes 200. The resize may move the bytes, which
    // is why both pointers are worked out again from the offset.
    Q_NEVER_INLINE void grow(size_t more)
    {
        const size_t used = written();
        m_out.resize(std::max(used + more, 2 * m_out.size()));
        m_at = m_out.data() + used;
        m_limit = m_out.data() + m_out.size();
    }

    // Takes the narrowest of the four widths that holds the value; head() has already made room
    // and dealt with values below 24. For major type 0, 500 is 0x01f4 and becomes 0x19 0x01 0xf4.
    Q_NEVER_INLINE void wideHead(char first, quint64 value)
    {
        if (value <= 0xff) {
            m_at[0] = char(first | 24);
            m_at[1] = char(value);
            m_at += 2;
        } else if (value <= 0xffff) {
            m_at[0] = char(first | 25);
            qToBigEndian(quint16(value), m_at + 1);
            m_at += 3;
        } else if (value <= 0xffffffffULL) {
            m_at[0] = char(first | 26);
            qToBigEndian(quint32(value), m_at + 1);
            m_at += 5;
        } else {
            m_at[0] = char(first | 27);
            qToBigEndian(value, m_at + 1);
            m_at += 9;
        }
    }
    // A head and its bytes.
    void stretch(quint8 major, const char *data, qsizetype size)
    {
        head(major, quint64(size));
        if (size == 0)
            return;
        room(size_t(size));
        std::memcpy(m_at, data, size_t(size));
        m_at += size;
    }

    // Belongs to the caller and must outlive the writer. Nothing else may resize it while the
    // writer is in use, or m_at and m_limit would point into freed memory.
    std::string &m_out;
    char *m_at;      // the next byte to write
    char *m_limit;   // the end of m_out's bytes
};

// A rough size, so that large data is copied into the frame once instead of through regrowth.
qsizetype estimateSize(const QVariant &value, int depth)
{
    // The encoder refuses such a message anyway; stopping here bounds the recursion before it gets
    // that far.
    if (depth > RemoteMessage::kMaxDepth)
        return 0;
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        // Data of kLargeData bytes or more stays out of the buffer, where just its tag and size
        // are written.
        const qsizetype size = static_cast<const QByteArray *>(value.constData())->size();
        return size < RemoteMessage::kLargeData ? 9 + size : 9;
    }
    case QMetaType::QString:
        // Nine for the widest head, and three bytes for each UTF-16 unit: no unit needs more in
        // UTF-8, since a surrogate pair is two units and takes four bytes.
        return 9 + static_cast<const QString *>(value.constData())->size() * 3;
    case QMetaType::QVariantList: {
        qsizetype total = 9;
        for (const QVariant &item : *static_cast<const QVariantList *>(value.constData()))
            total += estimateSize(item, depth + 1);
        return total;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap &map = *static_cast<const QVariantMap *>(value.constData());
        qsizetype total = 9;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            total += 9 + it.key().size() * 3 + estimateSize(it.value(), depth + 1);
        return total;
    }
    default:
        // Enough for the widest plain value, a date: one byte of tag and nine of double. String
        // lists, hashes and object references land here too and may need more; the writer then
        // grows.
        return 10;
    }
}

// The same, without a call for the values whose size is fixed.
inline qsizetype estimateOf(const QVariant &value)
{
    // Starts at depth 1, the depth at which encodeInto() hands arguments and results to the
    // encoder.
    switch (value.typeId()) {
    case QMetaType::QByteArray:
    case QMetaType::QString:
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
        return estimateSize(value, 1);
    default:
        return 10;
    }
}

// The state of one message being written. Values go through value(), which recurses into
// containers, and whatever is too large for the CBOR collects in largeData. After a failure the
// buffer holds part of a message and must not be sent.
struct Encoder
{
    CborWriter writer;
    // Held by reference, so it must outlive the encoder; it may be empty, and then no value can be
    // passed as an object reference.
    const RemoteMessage::Exporter &exporter;
    QString failure;
    // In the order of their tags in the CBOR, which is the order the decoder takes them in. The
    // entries share the callers' bytes instead of copying them.
    QList<QByteArray> largeData;
    qint64 largeBytes = 0;

    void data(const QByteArray &value)
    {
        // A value of exactly kLargeData bytes already travels outside the CBOR; estimateSize()
        // draws the line at the same place.
        if (value.size() < RemoteMessage::kLargeData) {
            writer.bytes(value);
            return;
        }
        writer.tag(kTagLargeData);
        writer.unsignedInteger(quint64(value.size()));
        largeData.append(value);
        largeBytes += value.size();
    }

    bool fail(const QString &why)
    {
        if (failure.isEmpty())
            failure = why;
        return false;
    }

    // Writes one value and, for containers, everything below it. Returns false with `failure` set;
    // callers must then stop, as a container head already written promises items that will not
    // follow.
    bool value(const QVariant &v, int depth)
    {
        if (depth > RemoteMessage::kMaxDepth)
            return fail(QStringLiteral("values nested deeper than %1 levels").arg(RemoteMessage::kMaxDepth));
        switch (v.typeId()) {
        // A variant without a type and a null pointer become the same CBOR null, and both are read
        // back as a variant without a type.
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            writer.null();
            return true;
        // The common plain types are read in place, without a conversion.
        case QMetaType::Bool:
            // Reading through the raw pointer is right only because the case label has matched the
            // exact stored type. A case added here needs a cast to that very type.
            writer.boolean(*static_cast<const bool *>(v.constData()));
            return true;
        case QMetaType::Int:
            writer.integer(*static_cast<const int *>(v.constData()));
            return true;
        case QMetaType::LongLong:
            writer.integer(*static_cast<const qlonglong *>(v.constData()));
            return true;
        // The width is not carried over: whatever signed type goes in, the other side gets a
        // qint64.
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::SChar:
        case QMetaType::Char:
            writer.integer(v.toLongLong());
            return true;
        // Read back as a qint64 when the value fits one, and as a quint64 above that.
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar:
            writer.unsignedInteger(v.toULongLong());
            return true;
        case QMetaType::Double:
        case QMetaType::Float:
            writer.floating(v.toDouble());
            return true;
        case QMetaType::QString:
            writer.text(*static_cast<const QString *>(v.constData()));
            return true;
        case QMetaType::QByteArray:
            data(*static_cast<const QByteArray *>(v.constData()));
            return true;
        // Only the moment is carried, as seconds from 1970: 1500 ms goes out as 1.5. The time zone
        // is lost, and the reader gets a date in UTC.
        case QMetaType::QDateTime: {
            const QDateTime date = v.toDateTime();
            if (!date.isValid())
                return fail(QStringLiteral("an invalid date"));
            writer.tag(kTagEpochDate);
            writer.floating(double(date.toMSecsSinceEpoch()) / 1000.0);
            return true;
        }
        // Arrives as a plain list of text values, since the wire has no separate form for a string
        // list.
        case QMetaType::QStringList: {
            const QStringList list = v.toStringList();
            writer.array(list.size());
            for (const QString &item : list)
                writer.text(item);
            return true;
        }
        case QMetaType::QVariantList: {
            const QVariantList &list = *static_cast<const QVariantList *>(v.constData());
            writer.array(list.size());
            for (const QVariant &item : list) {
                // The items count one level deeper than their list, so the check at the top of
                // value() bounds the recursion. The failure is already recorded further down.
                if (!value(item, depth + 1))
                    return false;
            }
            return true;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap &map = *static_cast<const QVariantMap *>(v.constData());
            writer.map(map.size());
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                writer.text(it.key());
                if (!value(it.value(), depth + 1))
                    return false;
            }
            return true;
        }
        // Written in the hash's own, unspecified order, and read back as a QVariantMap because the
        // wire knows one kind of dictionary.
        case QMetaType::QVariantHash: {
            const QVariantHash hash = v.toHash();
            writer.map(hash.size());
            for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
                writer.text(it.key());
                if (!value(it.value(), depth + 1))
                    return false;
            }
            return true;
        }
        default:
            break;
        }
        // Asked last, so an exporter sees just the types without a form of their own above. An
        // empty result means it does not know the value either, and the message fails.
        if (exporter) {
            if (const auto reference = exporter(v)) {
                writer.tag(reference->owner == RemoteReference::Owner::Sender ? kTagSenderObject
                                                                               : kTagReceiverObject);
                writer.unsignedInteger(reference->id);
                return true;
            }
        }
        return fail(QStringLiteral("a value of type %1 cannot be passed")
                        .arg(QString::fromLatin1(v.metaType().name() ? v.metaType().name() : "unknown")));
    }
};

// ---- reading ---------------------------------------------------------------------------------

// Sets a decoded value in place: no temporary variant to move in and destroy after. The
// decoder's variants are fresh, without a type, so there is nothing to let go of first.
template <typename T>
void put(QVariant *out, T &&value)
{
    // Constructing over a variant that still holds a value would skip its destructor and leak what
    // it owns.
    if (out->isValid())
        out->~QVariant();
    new (out) QVariant(std::forward<T>(value));
}

// Reads CBOR straight from the received bytes: no copy of the message, no reader object of its
// own, and texts checked and converted in one pass. Definite and indefinite lengths, every
// integer width and the three float widths are read; what the message format does not use
// (other simple values, unknown tags) is refused by the decoder below.
class Decoder
{
public:
    // Copies nothing: the bytes behind `cbor`, `data` and the resolver must all outlive the
    // decoder. The memory budget grows with the CBOR alone; large data is not in m_size and its
    // bytes are not charged, as they have arrived in full already.
    Decoder(QByteArrayView cbor, const QByteArray &data, const RemoteMessage::Resolver &resolver,
            bool borrowSelector)
        : m_at(reinterpret_cast<const uchar *>(cbor.data())), m_end(m_at + cbor.size()),
          m_size(cbor.size()), m_data(data), m_resolver(resolver), m_borrowSelector(borrowSelector),
          m_budget(RemoteMessage::kDecodedFloor + RemoteMessage::kDecodedPerWireByte * m_size)
    {}

    Failure failure() const
    {
        return Failure{m_failure.isEmpty() ? QStringLiteral("malformed message") : m_failure};
    }
    bool fail(const QString &why)
    {
        // The first reason wins, so callers further out may add a vaguer one without harm: a
        // message cut off before its kind is reported as truncated, not as "a message without a
        // kind".
        if (m_failure.isEmpty())
            m_failure = why;
        return false;
    }
    bool truncated() { return fail(QStringLiteral("malformed CBOR: the message ends inside a value")); }
    /// Counts `bytes` more of memory the decoded values take. A byte on the wire can become
    /// dozens in memory (a null in a list is a whole QVariant): what one message may take is
    /// bounded by its wire size, not only the wire size itself.
    bool charge(qint64 bytes)
    {
        // Called before the memory is taken wherever the size is known by then, so a message over
        // its budget fails before the allocation.
        m_spent += bytes;
        if (m_spent <= m_budget)
            return true;
        return fail(QStringLiteral("a message that decodes to more than %1 bytes").arg(m_budget));
    }

    // One item's initial byte and argument. `indefinite` for the lengths that say "until break".
    struct Head
    {
        // The top three bits of the initial byte.
        quint8 major = 0;
        // The low five bits: the argument itself below 24, the width of what follows from 24 to
        // 27, and 31 for an indefinite length or a break.
        quint8 info = 0;
        // The argument, or for floats their raw bits, which floating() interprets.
        quint64 value = 0;
        bool indefinite = false;
    };

    // A container being read: how many items are left, or until the break byte.
    struct Container
    {
        bool indefinite = false;
        // Items in an array, pairs in a dictionary; without meaning while `indefinite` is set.
        quint64 left = 0;
    };

    // Looks without moving, so the reader for that type can still take the whole head itself.
    bool peekMajor(quint8 *major)
    {
        if (m_at >= m_end)
            return truncated();
        *major = quint8(*m_at >> 5);
        return true;
    }

    // Reads past the initial byte and its argument, leaving m_at at the content. False means that
    // the failure is recorded and reading must stop.
    bool head(Head *h)
    {
        if (m_at >= m_end) [[unlikely]]
            return truncated();
        const quint8 first = *m_at++;
        h->major = quint8(first >> 5);
        h->info = quint8(first & 0x1f);
        h->indefinite = false;
        if (h->info < 24) [[likely]] {
            h->value = h->info;
            return true;
        }
        return wideHead(h);
    }
    // The rest of head(): an argument in the following bytes, an indefinite length or an error.
    Q_NEVER_INLINE bool wideHead(Head *h)
    {
        if (h->info <= 27) {
            // The codes 24, 25, 26 and 27 mean 1, 2, 4 and 8 bytes.
            const qsizetype width = qsizetype(1) << (h->info - 24);
            if (m_end - m_at < width)
                return truncated();
            // Gathers the big-endian bytes one at a time, which needs no alignment. An argument
            // written wider than necessary is accepted.
            quint64 v = 0;
            for (qsizetype i = 0; i < width; ++i)
                v = (v << 8) | m_at[i];
            m_at += width;
            h->value = v;
            // CBOR declares this form malformed, so that false, for one, has a single spelling:
            // 0xf4 and not 0xf8 0x14.
            if (h->major == 7 && h->info == 24 && v < 32)
                return fail(QStringLiteral("malformed CBOR: a simple value in two bytes below 32"));
            return true;
        }
        // Only data, texts, arrays and dictionaries may run until a break; for integers and tags
        // the code 31 is reserved.
        if (h->info == 31 && (h->major == 2 || h->major == 3 || h->major == 4 || h->major == 5)) {
            h->indefinite = true;
            return true;
        }
        // Reached when a break stands where an item is due, for example 0xff inside an array that
        // declared two items and has given one.
        if (h->info == 31 && h->major == 7)
            return fail(QStringLiteral("malformed CBOR: a break outside an open container"));
        return fail(QStringLiteral("malformed CBOR: a reserved length"));
    }

    // Tells through `more` whether an item follows, and returns false only when the bytes run out.
    // The break byte is seen but left in place for leave() to take.
    bool hasNext(Container &c, bool *more)
    {
        if (!c.indefinite) [[likely]] {
            *more = c.left > 0;
            return true;
        }
        if (m_at >= m_end)
            return truncated();
        *more = *m_at != 0xff;
        return true;
    }
    void took(Container &c)
    {
        if (!c.indefinite)
            --c.left;
    }
    // Reads the container's items with `item` (which reads one) and then its end.
    template <typename ReadItem>
    bool eachItem(Container &c, ReadItem &&item)
    {
        // The item is counted after it has been read. message() does not use this loop, because
        // its fields differ in type; it steps with next(), which counts a field beforehand.
        for (;;) {
            bool more = false;
            if (!hasNext(c, &more))
                return false;
            if (!more)
                return leave(c);
            if (!item())
                return false;
            took(c);
        }
    }
    // Ends a container: a definite one must have no items left, an indefinite one must stand at
    // its break byte, which is consumed here.
    bool leave(Container &c)
    {
        if (!c.indefinite)
            return c.left == 0 || fail(QStringLiteral("malformed CBOR: a container left early"));
        if (m_at >= m_end || *m_at != 0xff)
            return truncated();
        ++m_at;
        return true;
    }

    bool unsignedInteger(quint64 *out)
    {
        // Major type 0 in its shortest forms; everything else (and every error) below.
        if (m_at < m_end) [[likely]] {
            // An initial byte below 0x20 is major type 0, so comparing the whole byte with 24, 25
            // and 26 checks type and width at once.
            const uchar first = *m_at;
            if (first < 24) {
                *out = first;
                ++m_at;
                return true;
            }
            // Wants the initial byte and one more. When the argument is cut off, control falls
            // through to the general reader, which reports it.
            if (first == 24 && m_end - m_at > 1) {
                *out = m_at[1];
                m_at += 2;
                return true;
            }
            if (first == 25 && m_end - m_at > 2) {
                *out = qFromBigEndian<quint16>(m_at + 1);
                m_at += 3;
                return true;
            }
            if (first == 26 && m_end - m_at > 4) {
                *out = qFromBigEndian<quint32>(m_at + 1);
                m_at += 5;
                return true;
            }
        }
        // Takes what is left: eight-byte arguments, other types and truncated input.
        return wideUnsignedInteger(out);
    }
    Q_NEVER_INLINE bool wideUnsignedInteger(quint64 *out)
    {
        quint8 major = 0;
        if (!peekMajor(&major))
            return false;
        // Checked before the head is read, so a wrong type is named as such instead of having its
        // argument taken for a number.
        if (major != 0)
            return fail(QStringLiteral("an unsigned integer was expected"));
        Head h;
        if (!head(&h))
            return false;
        *out = h.value;
        return true;
    }

    // A definite stretch of `size` bytes at the read position, checked against what is left.
    bool span(quint64 size, const uchar **at)
    {
        // Compared as unsigned before any cast: a declared size of 2^63 would turn negative as a
        // qsizetype and pass a signed comparison.
        if (size > quint64(m_end - m_at))
            return truncated();
        *at = m_at;
        m_at += qsizetype(size);
        return true;
    }

    /// Checks that [at, at + size) is UTF-8 (no overlong forms, no surrogates, nothing past
    /// U+10FFFF) and counts its UTF-16 code units.
    static bool validUtf8(const uchar *at, qsizetype size, qsizetype *units)
    {
        const uchar *const end = at + size;
        qsizetype count = 0;
        while (at < end) {
            const uchar c = *at;
            // ASCII is one byte and one UTF-16 unit.
            if (c < 0x80) {
                ++at;
                ++count;
                continue;
            }
            int extra = 0;
            char32_t cp = 0;
            // The smallest code point that needs this many bytes; a result below it is an overlong
            // form.
            char32_t lowest = 0;
            if ((c & 0xe0) == 0xc0) {
                extra = 1;
                cp = c & 0x1f;
                lowest = 0x80;
            } else if ((c & 0xf0) == 0xe0) {
                extra = 2;
                cp = c & 0x0f;
                lowest = 0x800;
            } else if ((c & 0xf8) == 0xf0) {
                extra = 3;
                cp = c & 0x07;
                lowest = 0x10000;
            } else {
                // A continuation byte where a character should start, or a lead byte of 0xf8 and
                // above.
                return false;
            }
            // The character takes extra + 1 bytes: 0xe2 with two bytes left has extra = 2, and 2
            // <= 2 refuses it before at[2] is read.
            if (end - at <= extra)
                return false;
            for (int i = 1; i <= extra; ++i) {
                if ((at[i] & 0xc0) != 0x80)
                    return false;
                cp = (cp << 6) | (at[i] & 0x3f);
            }
            // 0xc0 0xaf works out to 0x2f, below the 0x80 that two bytes must reach, and is
            // refused. 0xe2 0x82 0xac gives 0x20ac and passes as one unit.
            if (cp < lowest || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
                return false;
            at += extra + 1;
            // Code points from U+10000 on become a surrogate pair in UTF-16.
            count += cp >= 0x10000 ? 2 : 1;
        }
        *units = count;
        return true;
    }

    /// A text's chunks, each handed to `take(at, size)` once checked; `major` 3 for texts
    /// (checked as UTF-8, charged two bytes a UTF-16 unit), 2 for data (charged a byte a byte).
    template <typename Take>
    bool chunks(quint8 major, const QString &what, Take take)
    {
        Head h;
        if (!head(&h))
            return false;
        if (h.major != major)
            return fail(QStringLiteral("%1 was expected").arg(what));
        // Reads one stretch in a fixed order: bounds, then UTF-8, then the charge, and `take`
        // last, so nothing is copied for a stretch that is refused.
        auto one = [&](quint64 size) {
            const uchar *at = nullptr;
            if (!span(size, &at))
                return false;
            qint64 cost = qint64(size);
            if (major == 3) {
                qsizetype units = 0;
                if (!validUtf8(at, qsizetype(size), &units))
                    return fail(QStringLiteral("malformed CBOR: a text that is not UTF-8"));
                // What the text takes as a QString: "€" is three bytes on the wire but one unit,
                // charged as two.
                cost = qint64(units) * 2;
            }
            if (!charge(cost))
                return false;
            take(reinterpret_cast<const char *>(at), qsizetype(size));
            return true;
        };
        if (!h.indefinite)
            return one(h.value);
        for (;;) {
            if (m_at >= m_end)
                return truncated();
            if (*m_at == 0xff) {
                ++m_at;
                return true;
            }
            Head part;
            if (!head(&part))
                return false;
            // Chunks must have a definite length and the type of the whole. Each is checked as
            // UTF-8 by itself, so a character split between two chunks is refused.
            if (part.major != major || part.indefinite)
                return fail(QStringLiteral("malformed CBOR: a chunk of another type"));
            if (!one(part.value))
                return false;
        }
    }

    bool text(QString *out)
    {
        out->clear();
        return chunks(3, QStringLiteral("a text"), [out](const char *at, qsizetype size) {
            // The first chunk is assigned instead of appended, so a text in one piece is converted
            // and stored once.
            if (out->isEmpty())
                *out = QString::fromUtf8(at, size);
            else
                out->append(QString::fromUtf8(at, size));
        });
    }
    /// A text kept as its UTF-8 bytes (selectors, the greeting's name).
    /// `borrow`: a text in one piece stays where it lies (QByteArray::fromRawData).
    bool utf8(QByteArray *out, bool borrow = false)
    {
        // The usual form, one short definite text, without the general reader.
        if (m_at < m_end && (*m_at & 0xe0) == 0x60 && (*m_at & 0x1f) < 24) {
            // Initial bytes 0x60 to 0x77 hold a text's length, up to 23, in their low five bits.
            const qsizetype size = *m_at & 0x1f;
            const uchar *at = m_at + 1;
            qsizetype units = 0;
            if (m_end - at >= size && validUtf8(at, size, &units)) {
                // m_at has not moved yet. On the paths that fall through, the general reader
                // therefore starts again at the head, and nothing has been charged twice.
                if (!charge(qint64(units) * 2))
                    return false;
                m_at = at + size;
                *out = borrow ? QByteArray::fromRawData(reinterpret_cast<const char *>(at), size)
                              : QByteArray(reinterpret_cast<const char *>(at), size);
                return true;
            }
            // Truncated or not UTF-8: the general reader says which.
        }
        // Leaves the array null, which the lambda takes as the sign that no chunk has come yet.
        out->clear();
        return chunks(3, QStringLiteral("a text"), [out, borrow](const char *at, qsizetype size) {
            if (!out->isNull())
                out->append(at, size);   // a later chunk: a borrowed first one is copied here
            else
                *out = borrow ? QByteArray::fromRawData(at, size) : QByteArray(at, size);
        });
    }
    bool bytes(QByteArray *out)
    {
        out->clear();
        return chunks(2, QStringLiteral("data"), [out](const char *at, qsizetype size) { out->append(at, size); });
    }

    // Widens a 16-bit float, which has one sign bit, five exponent bits and ten mantissa bits.
    // 0x3c00 has exponent 15 and mantissa 0, so 1024 * 2^(15 - 25) = 1; 0xc000 has exponent 16 and
    // the sign, which gives -2. Exponent 0 marks the subnormals, without the implied 1024.
    static double halfToDouble(quint16 half)
    {
        const int exponent = (half >> 10) & 0x1f;
        const int mantissa = half & 0x3ff;
        double v;
        if (exponent == 0)
            v = std::ldexp(double(mantissa), -24);
        else if (exponent == 31) {
            // Infinity, or a NaN with its sign and payload kept, as a float widens.
            const quint64 bits = (quint64(half & 0x8000) << 48) | 0x7ff0000000000000ULL | (quint64(mantissa) << 42);
            // Bit 15 went to bit 63 and the ten mantissa bits to the top of the double's 52.
            // Returning from here matters, as the sign is already in the bits and would be applied
            // again below.
            std::memcpy(&v, &bits, sizeof v);
            return v;
        } else
            v = std::ldexp(double(mantissa + 1024), exponent - 25);
        return (half & 0x8000) ? -v : v;
    }

    /// The next item as a number, for a date: false when it is none.
    bool number(const Head &h, double *out)
    {
        switch (h.major) {
        case 0:
            *out = double(h.value);
            return true;
        case 1:
            *out = -1.0 - double(h.value);
            return true;
        case 7:
            return h.info != 25 && floating(h, out);   // a date is a single or double float
        default:
            return false;
        }
    }
    // Interprets the raw bits of a major type 7 head. False for the other codes, with `out`
    // untouched; value() then goes on to the simple values, and number() refuses the date.
    static bool floating(const Head &h, double *out)
    {
        switch (h.info) {
        case 25:
            *out = halfToDouble(quint16(h.value));
            return true;
        case 26: {
            const quint32 bits = quint32(h.value);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            *out = double(f);
            return true;
        }
        case 27: {
            const quint64 bits = h.value;
            std::memcpy(out, &bits, sizeof *out);
            return true;
        }
        default:
            return false;
        }
    }

    // Reads one value of any type into `out`, recursing through array(), map() and tagged().
    // Containers pass depth + 1 to their items, so hostile nesting ends at kMaxDepth instead of
    // exhausting the stack.
    bool value(QVariant *out, int depth)
    {
        if (depth > RemoteMessage::kMaxDepth)
            return fail(QStringLiteral("values nested deeper than %1 levels").arg(RemoteMessage::kMaxDepth));
        // Charged for every value, nulls included. Texts, data and dictionary entries add their
        // own cost on top.
        if (!charge(qint64(sizeof(QVariant))))
            return false;
        // Below 24 the initial byte is the integer itself, with major type 0.
        if (m_at < m_end && *m_at < 24) {   // the commonest value: a small integer
            put(out, qint64(*m_at++));
            return true;
        }
        quint8 major = 0;
        if (!peekMajor(&major))
            return false;
        // These four types read their own head, so the type has only been peeked at. The remaining
        // ones share the head() call further down.
        switch (major) {
        case 2: {
            QByteArray data;
            if (!bytes(&data))
                return false;
            put(out, std::move(data));
            return true;
        }
        case 3: {
            QString string;
            if (!text(&string))
                return false;
            put(out, std::move(string));
            return true;
        }
        case 4:
            return array(out, depth);
        case 5:
            return map(out, depth);
        default:
            break;
        }
        Head h;
        if (!head(&h))
            return false;
        switch (h.major) {
        case 0:
            // A qint64 wherever it fits, so callers meet one integer type; just the values from
            // 2^63 up become a quint64.
            if (h.value <= quint64(std::numeric_limits<qint64>::max()))
                put(out, qint64(h.value));
            else
                put(out, h.value);
            return true;
        case 1:
            // The wire holds -1 - n.
            if (h.value > quint64(std::numeric_limits<qint64>::max()))
                return fail(QStringLiteral("an integer out of range"));
            // 499 on the wire is -500. The check before lets n reach 2^63 - 1, which is exactly
            // the lowest qint64.
            put(out, qint64(-1 - qint64(h.value)));
            return true;
        case 6:
            return tagged(h.value, out, depth);
        default:
            break;
        }
        // Major type 7: simple values and floats.
        double number = 0;
        // Floats are sorted out by their width code first, because their raw bits could equal 20,
        // 21 or 22 and be mistaken for a simple value.
        if (floating(h, &number)) {
            put(out, number);
            return true;
        }
        switch (h.value) {
        case 20:
            put(out, false);
            return true;
        case 21:
            put(out, true);
            return true;
        case 22:
            *out = QVariant();
            return true;
        default:
            return fail(QStringLiteral("an unsupported simple value"));
        }
    }

    // Reads a container's head without checking its type, so callers must have peeked at the major
    // type first. `declared` is 0 for an indefinite length, which makes items() skip its
    // reservation.
    bool enter(Container *c, quint64 *declared)
    {
        Head h;
        if (!head(&h))
            return false;
        c->indefinite = h.indefinite;
        c->left = h.value;
        *declared = h.indefinite ? 0 : h.value;
        return true;
    }

    bool array(QVariant *out, int depth)
    {
        QVariantList list;
        if (!items(&list, depth))
            return false;
        put(out, std::move(list));
        return true;
    }

    // Appends the items of an array to `list`. Used directly for a request's arguments, which need
    // no variant around the list.
    bool items(QVariantList *list, int depth)
    {
        Container c;
        quint64 declared = 0;
        if (!enter(&c, &declared))
            return false;
        if (declared > 0) {
            // Never trust a declared length further than the bytes that could hold it, nor the
            // memory the message may still take.
            const quint64 affordable = quint64(std::max<qint64>(m_budget - m_spent, 0)) / sizeof(QVariant);
            // An item takes at least one byte, so an array that declares four billion items with
            // ten bytes left reserves ten at most.
            list->reserve(qsizetype(std::min({declared, quint64(m_end - m_at), affordable})));
        }
        // Each item is read into its place in the list.
        return eachItem(c, [&] { return value(&list->emplaceBack(), depth + 1); });
    }

    bool map(QVariant *out, int depth)
    {
        QVariantMap map;
        Container c;
        quint64 declared = 0;
        if (!enter(&c, &declared))
            return false;
        const bool read = eachItem(c, [&] {
            quint8 major = 0;
            if (!peekMajor(&major))
                return false;
            // A key must be a text, because a QVariantMap has QString keys.
            if (major != 3)
                return fail(QStringLiteral("a dictionary key that is not a text"));
            QString key;
            if (!text(&key))
                return false;
            // The key was the last thing before the end of the message or the break, so the pair
            // is incomplete.
            if (m_at >= m_end || (c.indefinite && *m_at == 0xff))
                return fail(QStringLiteral("a dictionary key without a value"));
            QVariant item;
            // The entry's fixed cost comes before its value is read; the key's characters were
            // charged by text() already.
            if (!charge(kMapEntryBytes) || !value(&item, depth + 1))
                return false;
            // A key that appears twice keeps its later value.
            map.insert(key, std::move(item));
            return true;
        });
        if (!read)
            return false;
        put(out, std::move(map));
        return true;
    }

    // Reads what follows a tag whose head has just been taken. Large data and object references
    // need an unsigned integer next, a date needs a number.
    bool tagged(quint64 tag, QVariant *out, int depth)
    {
        if (tag == kTagEpochDate) {
            Head h;
            double seconds = 0;
            if (!peekAny() || !head(&h))
                return false;
            if (h.indefinite || !number(h, &seconds))
                return fail(QStringLiteral("a date that is not a number"));
            // The same range as for plain negative integers in value().
            if (h.major == 1 && h.value > quint64(std::numeric_limits<qint64>::max()))
                return fail(QStringLiteral("an integer out of range"));
            // Refuses NaN and the infinities too. The bound keeps the milliseconds below at 1e16
            // or less, well inside a qint64, so the rounding cannot overflow.
            if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxEpochSeconds)
                return fail(QStringLiteral("a date out of range"));
            Q_UNUSED(depth);
            // Rounding, not truncating, brings back the millisecond that the sender's division by
            // 1000 may have left a hair short.
            put(out, QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0), Qt::UTC));
            return true;
        }
        if (tag == kTagLargeData) {
            quint64 size = 0;
            if (!unsignedInteger(&size))
                return false;
            // m_dataTaken does not pass m_data.size(), so the difference is not negative and the
            // cast is sound.
            if (size > quint64(m_data.size() - m_dataTaken))
                return fail(QStringLiteral("a data value beyond the frame's data"));
            // The common case, one large value, takes the received buffer itself.
            *out = QVariant(m_dataTaken == 0 && qsizetype(size) == m_data.size()
                                ? m_data
                                : m_data.mid(m_dataTaken, qsizetype(size)));
            // The next large value starts here: values are found by their order, not by an offset
            // on the wire.
            m_dataTaken += qsizetype(size);
            return true;
        }
        if (tag == kTagSenderObject || tag == kTagReceiverObject) {
            quint64 id = 0;
            if (!unsignedInteger(&id))
                return false;
            // A decoder without a resolver accepts plain values only.
            if (!m_resolver)
                return fail(QStringLiteral("an object reference where none can be taken"));
            const RemoteReference reference{tag == kTagSenderObject ? RemoteReference::Owner::Sender
                                                                     : RemoteReference::Owner::Receiver,
                                            id};
            // Runs in the middle of decoding, so a later part of the same message can still fail
            // after the resolver has been called.
            auto resolved = m_resolver(reference);
            // The resolver's text becomes the decoder's failure; a code it may have set is not
            // passed on.
            if (!resolved.ok())
                return fail(resolved.failure().what);
            *out = std::move(resolved).value();
            return true;
        }
        return fail(QStringLiteral("an unsupported tag %1").arg(tag));
    }

    // Reads the whole message: an array whose first field is the kind, followed by that kind's
    // fields in the order encodeInto() writes them. Fields are stored as they are read, so after a
    // failure `m` is partly filled and must not be used.
    bool message(RemoteMessage *m)
    {
        quint8 major = 0;
        if (!peekMajor(&major) || major != 4)
            return fail(QStringLiteral("a message must be an array"));
        Container c;
        quint64 declared = 0;
        if (!enter(&c, &declared))
            return false;
        // next() works through this pointer. It refers to a local variable and is good only until
        // message() returns.
        m_message = &c;
        quint64 kind = 0;
        if (!next() || !unsignedInteger(&kind))
            return fail(QStringLiteral("a message without a kind"));
        bool ok = false;
        switch (kind) {
        case quint64(RemoteMessage::Kind::Hello): {
            m->kind = RemoteMessage::Kind::Hello;
            QByteArray magic;
            quint64 lowest = 0, highest = 0, limit = 0;
            // Each field is a next(), which makes sure there is one, and then its reader; && stops
            // at the first failure, whose reason is then recorded.
            ok = next() && utf8(&magic) && next() && unsignedInteger(&lowest) && next()
                 && unsignedInteger(&highest) && next() && unsignedInteger(&limit);
            if (ok && magic != kMagic)
                return fail(QStringLiteral("not a remote-objects peer"));
            // With highest limited to 32 bits and lowest not above it, the two casts below lose
            // nothing.
            if (ok && (lowest > highest || highest > 0xffffffffULL
                       || limit > quint64(std::numeric_limits<qint64>::max())))
                return fail(QStringLiteral("a malformed greeting"));
            m->lowestVersion = quint32(lowest);
            m->highestVersion = quint32(highest);
            m->maxFrameBytes = qint64(limit);
            break;
        }
        case quint64(RemoteMessage::Kind::Request):
            m->kind = RemoteMessage::Kind::Request;
            // The last next() accounts for the argument array itself, whose items are read
            // separately.
            ok = next() && unsignedInteger(&m->call) && next() && unsignedInteger(&m->chain) && next()
                 && unsignedInteger(&m->target) && next() && utf8(&m->selector, m_borrowSelector) && next();
            if (ok) {
                if (!peekMajor(&major))
                    return false;
                if (major != 4)
                    return fail(QStringLiteral("arguments must be an array"));
                ok = items(&m->arguments, 0);   // arguments count from depth 1, as when written
            }
            break;
        case quint64(RemoteMessage::Kind::Reply):
            m->kind = RemoteMessage::Kind::Reply;
            // Depth 1, as when the result was written, so both ends agree on which nesting is too
            // deep.
            ok = next() && unsignedInteger(&m->call) && next() && value(&m->result, 1);
            break;
        case quint64(RemoteMessage::Kind::Raised):
            m->kind = RemoteMessage::Kind::Raised;
            ok = next() && unsignedInteger(&m->call) && next() && text(&m->name) && next() && text(&m->reason);
            break;
        case quint64(RemoteMessage::Kind::Query):
            m->kind = RemoteMessage::Kind::Query;
            ok = next() && unsignedInteger(&m->call) && next() && unsignedInteger(&m->target) && next()
                 && utf8(&m->selector, m_borrowSelector);
            break;
        case quint64(RemoteMessage::Kind::Release):
            m->kind = RemoteMessage::Kind::Release;
            ok = next() && unsignedInteger(&m->target) && next() && unsignedInteger(&m->count);
            break;
        default:
            return fail(QStringLiteral("an unknown message kind %1").arg(kind));
        }
        if (!ok)
            return false;
        // The array must end right after the kind's last field; an extra field is an error, not
        // something to skip.
        bool more = false;
        if (!hasNext(c, &more))
            return false;
        if (more)
            return fail(QStringLiteral("a message with extra fields"));
        if (!leave(c))
            return fail(QStringLiteral("malformed message"));
        // The CBOR part holds one item and nothing after it.
        if (m_at != m_end)
            return fail(QStringLiteral("bytes after the message"));
        // Every byte of the data part must have been claimed by a large data tag. tagged() refuses
        // claims beyond the end, so the two checks together make the sizes agree exactly.
        if (m_dataTaken != m_data.size())
            return fail(QStringLiteral("data the message does not name"));
        return true;
    }

private:
    bool peekAny()
    {
        return m_at < m_end || truncated();
    }

    // Whether another field follows inside the message array; the one before it counts as
    // read from here on.
    bool next()
    {
        if (!m_message->indefinite && m_message->left > 0) [[likely]] {
            --m_message->left;
            return true;
        }
        return slowNext();
    }
    // Handles indefinite arrays, and definite ones that have run out, where it records the missing
    // field.
    Q_NEVER_INLINE bool slowNext()
    {
        bool more = false;
        if (!hasNext(*m_message, &more))
            return false;
        if (!more)
            return fail(QStringLiteral("a message with missing fields"));
        took(*m_message);
        return true;
    }

    // A dictionary entry's node and key beside its value (what QMap takes, roughly).
    static constexpr qint64 kMapEntryBytes = 64;

    // Stays at or before m_end: it moves only over bytes whose presence has been checked.
    const uchar *m_at;
    const uchar *const m_end;
    qint64 m_size;
    const QByteArray &m_data;
    // How many bytes of m_data have been handed out, counted from its start.
    qsizetype m_dataTaken = 0;
    const RemoteMessage::Resolver &m_resolver;
    const bool m_borrowSelector;
    Container *m_message = nullptr;
    // Empty until the first failure; fail() relies on that.
    QString m_failure;
    // Must stay declared after m_size, since members are initialised in the order of declaration
    // and the budget is worked out from it.
    const qint64 m_budget;    // what the decoded values may take in memory
    qint64 m_spent = 0;
};
} // namespace

// Leaves the version range at the message's defaults. Like the other makers below, it sets just
// the fields of its own kind, the ones encodeInto() writes.
RemoteMessage RemoteMessage::hello(qint64 maxFrameBytes)
{
    RemoteMessage m;
    m.kind = Kind::Hello;
    m.maxFrameBytes = maxFrameBytes;
    return m;
}

RemoteMessage RemoteMessage::request(quint64 call, quint64 chain, quint64 target, QByteArray selector,
                                     QVariantList arguments)
{
    RemoteMessage m;
    m.kind = Kind::Request;
    m.call = call;
    m.chain = chain;
    m.target = target;
    m.selector = std::move(selector);
    m.arguments = std::move(arguments);
    return m;
}

RemoteMessage RemoteMessage::reply(quint64 call, QVariant result)
{
    RemoteMessage m;
    m.kind = Kind::Reply;
    m.call = call;
    m.result = std::move(result);
    return m;
}

RemoteMessage RemoteMessage::raised(quint64 call, QString name, QString reason)
{
    RemoteMessage m;
    m.kind = Kind::Raised;
    m.call = call;
    m.name = std::move(name);
    m.reason = std::move(reason);
    return m;
}

RemoteMessage RemoteMessage::query(quint64 call, quint64 target, QByteArray selector)
{
    RemoteMessage m;
    m.kind = Kind::Query;
    m.call = call;
    m.target = target;
    m.selector = std::move(selector);
    return m;
}

RemoteMessage RemoteMessage::release(quint64 target, quint64 count)
{
    RemoteMessage m;
    m.kind = Kind::Release;
    m.target = target;
    m.count = count;
    return m;
}

namespace {
// An encoding buffer that lives as long as its thread, so that ordinary messages need no
// allocation of their own, and a mark that a FrameScratch holds it.
struct ThreadScratch
{
    std::string bytes;
    bool inUse = false;
};
thread_local ThreadScratch t_scratch;
} // namespace

// Lends out the thread's buffer, or this object's own when the thread's is taken. That happens
// when a second scratch is made while the first still lives, for instance if an exporter encodes a
// message itself; sharing would overwrite the outer frame.
FrameScratch::FrameScratch()
{
    ThreadScratch &thread = t_scratch;
    if (thread.inUse) {
        m_bytes = &m_own;
        return;
    }
    thread.inUse = true;
    m_bytes = &thread.bytes;
    // Set only when the thread's buffer was taken, which is how the destructor knows whether there
    // is something to give back.
    m_threadInUse = &thread.inUse;
}

// Gives the buffer back to the thread it came from. The flag is a plain bool of that thread, so a
// scratch has to be destroyed on the thread that made it.
FrameScratch::~FrameScratch()
{
    if (!m_threadInUse)
        return;
    *m_threadInUse = false;
    // Swapping with an empty string frees the memory, whereas clear() would keep the capacity.
    if (m_bytes->capacity() > kScratchKept)
        std::string().swap(*m_bytes);   // one large message does not pin its memory
}

Result<QList<QByteArray>> RemoteMessage::encodePieces(const Exporter &exporter, qint64 frameLimit) const
{
    // Written into a buffer of the thread's and copied once into the frame.
    FrameScratch scratch;
    auto pieces = encodeInto(scratch.bytes(), exporter, frameLimit);
    // An empty list means that the whole frame is in the scratch buffer, so it has to be copied
    // before the scratch is given back. Other lists do not refer to the scratch.
    if (pieces.ok() && pieces.value().isEmpty())
        return QList<QByteArray>{QByteArray(scratch.bytes().data(), qsizetype(scratch.bytes().size()))};
    return pieces;
}

// Returns an empty list when the frame is complete in `frame`. Otherwise the pieces must be sent
// in order: the two lengths, each large value, then the CBOR; `frame` alone would then lack the
// data. A negative frameLimit leaves just the limit of the 32-bit length.
Result<QList<QByteArray>> RemoteMessage::encodeInto(std::string &frame, const Exporter &exporter,
                                                    qint64 frameLimit) const
{
    // Room for the two lengths (filled in below) and the estimated message, written in place.
    qsizetype estimate = 8 + 64 + selector.size() + name.size() * 3 + reason.size() * 3;
    if (kind == Kind::Request) {
        for (const QVariant &argument : arguments)
            estimate += estimateOf(argument);
    } else if (kind == Kind::Reply) {
        estimate += estimateOf(result);
    }
    // Emptied first, so that a reallocation in resize() has no old bytes to copy.
    frame.clear();
    frame.resize(size_t(estimate));

    // The writer starts behind the two lengths, whose values are known only at the end.
    Encoder encoder{CborWriter(frame, 8), exporter, {}, {}, 0};
    CborWriter &w = encoder.writer;
    bool ok = true;
    switch (kind) {
    case Kind::Hello:
        // The count includes the kind and must match the fields written below, because the decoder
        // refuses both missing and extra ones.
        w.array(5);
        w.unsignedInteger(quint64(kind));
        w.text(kMagic);
        w.unsignedInteger(lowestVersion);
        w.unsignedInteger(highestVersion);
        // A negative limit cast to quint64 would be enormous, and the peer would refuse it as a
        // malformed greeting; it goes out as 0.
        w.unsignedInteger(quint64(std::max<qint64>(maxFrameBytes, 0)));  // ours, in the greeting
        break;
    case Kind::Request:
        w.array(6);
        w.unsignedInteger(quint64(kind));
        w.unsignedInteger(call);
        w.unsignedInteger(chain);
        w.unsignedInteger(target);
        // Taken as UTF-8 without a check here; the receiving decoder refuses a selector that is
        // not.
        w.text(selector);
        w.array(arguments.size());
        for (const QVariant &argument : arguments) {
            // The break leaves just the loop, so `ok` carries the failure to the check after the
            // switch.
            if (!(ok = encoder.value(argument, 1)))
                break;
        }
        break;
    case Kind::Reply:
        w.array(3);
        w.unsignedInteger(quint64(kind));
        w.unsignedInteger(call);
        ok = encoder.value(result, 1);
        break;
    case Kind::Raised:
        w.array(4);
        w.unsignedInteger(quint64(kind));
        w.unsignedInteger(call);
        w.text(name);
        w.text(reason);
        break;
    case Kind::Query:
        w.array(4);
        w.unsignedInteger(quint64(kind));
        w.unsignedInteger(call);
        w.unsignedInteger(target);
        w.text(selector);
        break;
    case Kind::Release:
        w.array(3);
        w.unsignedInteger(quint64(kind));
        w.unsignedInteger(target);
        w.unsignedInteger(count);
        break;
    }
    if (!ok)
        return Failure{encoder.failure};
    // Until now the buffer still has its estimated size; the lengths and the copies below need the
    // real one.
    w.finish();
    // The payload is everything after the first length, hence minus 4. With 20 bytes of CBOR and
    // 100,000 of large data the frame is 28 bytes, and the payload 24 + 100,000 = 100,024.
    const qint64 payload = qint64(frame.size()) - 4 + encoder.largeBytes;
    if (payload > std::numeric_limits<quint32>::max() || (frameLimit >= 0 && payload > frameLimit))
        return Failure{QStringLiteral("a message of %1 bytes is over the limit of %2 bytes")
                           .arg(payload)
                           .arg(frameLimit >= 0 ? frameLimit : qint64(std::numeric_limits<quint32>::max()))};
    qToBigEndian(quint32(payload), frame.data());
    // Fits in 32 bits, because it is part of the payload that has just been checked.
    qToBigEndian(quint32(encoder.largeBytes), frame.data() + 4);
    if (encoder.largeData.isEmpty())
        return QList<QByteArray>();   // whole in `frame`
    // The large data goes between the lengths and the CBOR, straight from the callers' buffers.
    QList<QByteArray> pieces{QByteArray(frame.data(), 8)};
    pieces += encoder.largeData;
    // A copy, as is the piece with the lengths, so the list stays valid when `frame` is reused.
    pieces.append(QByteArray(frame.data() + 8, qsizetype(frame.size()) - 8));
    return pieces;
}

// The frame in one array. With large data this copies every piece once more, which encodePieces()
// spares its callers.
Result<QByteArray> RemoteMessage::encode(const Exporter &exporter, qint64 frameLimit) const
{
    auto pieces = encodePieces(exporter, frameLimit);
    if (!pieces.ok())
        return pieces.failure();
    if (pieces.value().size() == 1)
        return pieces.value().first();
    QByteArray frame;
    for (const QByteArray &piece : pieces.value())
        frame += piece;
    return frame;
}

Result<RemoteMessage> RemoteMessage::decode(const RemoteFrame &frame, const Resolver &resolver)
{
    return decodeFrom(frame.cbor, frame.data, resolver);
}

Result<RemoteMessage> RemoteMessage::decodeFrom(QByteArrayView cbor, const QByteArray &data, const Resolver &resolver)
{
    RemoteMessage m;
    // No borrowing here: the message is returned and may outlive the bytes it was read from.
    if (const Result<void> decoded = decodeInto(&m, cbor, data, resolver, false); !decoded.ok())
        return decoded.failure();
    return m;
}

// Decodes into a message the caller owns. Arguments are appended to m->arguments, so that list
// should come in empty, and fields of other kinds keep what they held. With borrowSelector,
// m->selector may point into `cbor` and is good only as long as those bytes are.
Result<void> RemoteMessage::decodeInto(RemoteMessage *m, QByteArrayView cbor, const QByteArray &data,
                                       const Resolver &resolver, bool borrowSelector)
{
    Decoder decoder(cbor, data, resolver, borrowSelector);
    if (!decoder.message(m))
        return decoder.failure();
    return {};
}

// Takes a frame without its first length: the data length, the data and the CBOR.
Result<RemoteMessage> RemoteMessage::decode(const QByteArray &payload, const Resolver &resolver)
{
    if (payload.size() < 4)
        return Failure{QStringLiteral("a frame too short for its data length")};
    const quint32 dataBytes = qFromBigEndian<quint32>(payload.constData());
    // Compared in 64 bits, where a data length near the 32-bit maximum stays positive; this also
    // keeps the slice below in range.
    if (qint64(dataBytes) > payload.size() - 4)
        return Failure{QStringLiteral("a frame whose data is longer than the frame")};
    // With a payload of 50 bytes and a data length of 10, the data is bytes 4 to 13 and the CBOR
    // the 36 bytes from 14 on.
    return decodeFrom(QByteArrayView(payload).sliced(4 + qsizetype(dataBytes)), payload.mid(4, dataBytes), resolver);
}
