#include "remotemessage.h"

#include <QCborStreamReader>
#include <QDateTime>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>

namespace {

const QByteArray kMagic = QByteArrayLiteral("mdwk-remote");

// CBOR tags: 1 is the standard epoch date; the two reference tags are our own.
constexpr quint64 kTagEpochDate = 1;
constexpr quint64 kTagSenderObject = 40001;
constexpr quint64 kTagReceiverObject = 40002;
constexpr quint64 kTagLargeData = 40003;

// Dates beyond this many seconds from 1970 (about 300,000 years) are refused.
constexpr double kMaxEpochSeconds = 1e13;

// ---- writing ---------------------------------------------------------------------------------

class CborWriter
{
public:
    explicit CborWriter(QByteArray &out) : m_out(out) {}

    void head(quint8 major, quint64 value)
    {
        char bytes[9];
        const char first = char(major << 5);
        if (value < 24) {
            bytes[0] = char(first | char(value));
            m_out.append(bytes, 1);
        } else if (value <= 0xff) {
            bytes[0] = char(first | 24);
            bytes[1] = char(value);
            m_out.append(bytes, 2);
        } else if (value <= 0xffff) {
            bytes[0] = char(first | 25);
            qToBigEndian(quint16(value), bytes + 1);
            m_out.append(bytes, 3);
        } else if (value <= 0xffffffffULL) {
            bytes[0] = char(first | 26);
            qToBigEndian(quint32(value), bytes + 1);
            m_out.append(bytes, 5);
        } else {
            bytes[0] = char(first | 27);
            qToBigEndian(value, bytes + 1);
            m_out.append(bytes, 9);
        }
    }
    void unsignedInteger(quint64 value) { head(0, value); }
    void integer(qint64 value)
    {
        if (value >= 0)
            head(0, quint64(value));
        else
            head(1, quint64(-(value + 1)));
    }
    void bytes(const QByteArray &value)
    {
        head(2, quint64(value.size()));
        m_out.append(value);
    }
    void text(const QByteArray &utf8)
    {
        head(3, quint64(utf8.size()));
        m_out.append(utf8);
    }
    void array(qsizetype size) { head(4, quint64(size)); }
    void map(qsizetype size) { head(5, quint64(size)); }
    void tag(quint64 tag) { head(6, tag); }
    void boolean(bool value) { head(7, value ? 21 : 20); }
    void null() { head(7, 22); }
    void floating(double value)
    {
        char bytes[9];
        bytes[0] = char(0xfb);
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        qToBigEndian(bits, bytes + 1);
        m_out.append(bytes, 9);
    }

private:
    QByteArray &m_out;
};

// A rough size, so that large data is copied into the frame once instead of through regrowth.
qsizetype estimateSize(const QVariant &value, int depth = 0)
{
    if (depth > RemoteMessage::kMaxDepth)
        return 0;
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const qsizetype size = value.toByteArray().size();
        return size < RemoteMessage::kLargeData ? 9 + size : 9;
    }
    case QMetaType::QString:
        return 9 + value.toString().size() * 3;
    case QMetaType::QVariantList: {
        qsizetype total = 9;
        const QVariantList list = value.toList();
        for (const QVariant &item : list)
            total += estimateSize(item, depth + 1);
        return total;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        qsizetype total = 9;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            total += 9 + it.key().size() * 3 + estimateSize(it.value(), depth + 1);
        return total;
    }
    default:
        return 10;
    }
}

struct Encoder
{
    CborWriter writer;
    const RemoteMessage::Exporter &exporter;
    QString failure;
    QList<QByteArray> largeData;
    qint64 largeBytes = 0;

    void data(const QByteArray &value)
    {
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

    bool value(const QVariant &v, int depth)
    {
        if (depth > RemoteMessage::kMaxDepth)
            return fail(QStringLiteral("values nested deeper than %1 levels").arg(RemoteMessage::kMaxDepth));
        switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            writer.null();
            return true;
        case QMetaType::Bool:
            writer.boolean(v.toBool());
            return true;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::SChar:
        case QMetaType::Char:
            writer.integer(v.toLongLong());
            return true;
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
            writer.text(v.toString().toUtf8());
            return true;
        case QMetaType::QByteArray:
            data(v.toByteArray());
            return true;
        case QMetaType::QDateTime: {
            const QDateTime date = v.toDateTime();
            if (!date.isValid())
                return fail(QStringLiteral("an invalid date"));
            writer.tag(kTagEpochDate);
            writer.floating(double(date.toMSecsSinceEpoch()) / 1000.0);
            return true;
        }
        case QMetaType::QStringList: {
            const QStringList list = v.toStringList();
            writer.array(list.size());
            for (const QString &item : list)
                writer.text(item.toUtf8());
            return true;
        }
        case QMetaType::QVariantList: {
            const QVariantList list = v.toList();
            writer.array(list.size());
            for (const QVariant &item : list) {
                if (!value(item, depth + 1))
                    return false;
            }
            return true;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            writer.map(map.size());
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                writer.text(it.key().toUtf8());
                if (!value(it.value(), depth + 1))
                    return false;
            }
            return true;
        }
        case QMetaType::QVariantHash: {
            const QVariantHash hash = v.toHash();
            writer.map(hash.size());
            for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
                writer.text(it.key().toUtf8());
                if (!value(it.value(), depth + 1))
                    return false;
            }
            return true;
        }
        default:
            break;
        }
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

class Decoder
{
public:
    Decoder(const QByteArray &cbor, const QByteArray &data, const RemoteMessage::Resolver &resolver)
        : m_reader(cbor), m_size(cbor.size()), m_data(data), m_resolver(resolver),
          m_budget(RemoteMessage::kDecodedFloor + RemoteMessage::kDecodedPerWireByte * m_size)
    {}

    Failure failure() const
    {
        return Failure{m_failure.isEmpty() ? QStringLiteral("malformed message") : m_failure};
    }
    bool fail(const QString &why)
    {
        if (m_failure.isEmpty())
            m_failure = why;
        return false;
    }
    /// Counts `bytes` more of memory the decoded values take. A byte on the wire can become
    /// dozens in memory (a null in a list is a whole QVariant): what one message may take is
    /// bounded by its wire size, not only the wire size itself.
    bool charge(qint64 bytes)
    {
        m_spent += bytes;
        if (m_spent <= m_budget)
            return true;
        return fail(QStringLiteral("a message that decodes to more than %1 bytes").arg(m_budget));
    }

    bool readerOk()
    {
        if (m_reader.lastError() != QCborError::NoError)
            return fail(QStringLiteral("malformed CBOR: %1").arg(m_reader.lastError().toString()));
        return true;
    }

    bool unsignedInteger(quint64 *out)
    {
        if (!readerOk() || !m_reader.isUnsignedInteger())
            return fail(QStringLiteral("an unsigned integer was expected"));
        *out = m_reader.toUnsignedInteger();
        m_reader.next();
        return readerOk();
    }

    bool text(QString *out)
    {
        if (!readerOk() || !m_reader.isString())
            return fail(QStringLiteral("a text was expected"));
        out->clear();
        auto chunk = m_reader.readString();
        while (chunk.status == QCborStreamReader::Ok) {
            if (!charge(qint64(chunk.data.size()) * 2))
                return false;
            out->append(chunk.data);
            chunk = m_reader.readString();
        }
        if (chunk.status == QCborStreamReader::Error)
            return fail(QStringLiteral("malformed text"));
        return readerOk();
    }

    bool bytes(QByteArray *out)
    {
        out->clear();
        auto chunk = m_reader.readByteArray();
        while (chunk.status == QCborStreamReader::Ok) {
            if (!charge(chunk.data.size()))
                return false;
            out->append(chunk.data);
            chunk = m_reader.readByteArray();
        }
        if (chunk.status == QCborStreamReader::Error)
            return fail(QStringLiteral("malformed data"));
        return readerOk();
    }

    bool value(QVariant *out, int depth)
    {
        if (!readerOk())
            return false;
        if (depth > RemoteMessage::kMaxDepth)
            return fail(QStringLiteral("values nested deeper than %1 levels").arg(RemoteMessage::kMaxDepth));
        if (!charge(qint64(sizeof(QVariant))))
            return false;
        switch (m_reader.type()) {
        case QCborStreamReader::UnsignedInteger: {
            const quint64 v = m_reader.toUnsignedInteger();
            *out = v <= quint64(std::numeric_limits<qint64>::max()) ? QVariant(qint64(v)) : QVariant(v);
            m_reader.next();
            return readerOk();
        }
        case QCborStreamReader::NegativeInteger: {
            // The wire holds -1 - n; Qt hands out n + 1.
            const quint64 magnitude = quint64(m_reader.toNegativeInteger());
            if (magnitude == 0 || magnitude > quint64(std::numeric_limits<qint64>::max()) + 1)
                return fail(QStringLiteral("an integer out of range"));
            *out = QVariant(qint64(0 - magnitude));
            m_reader.next();
            return readerOk();
        }
        case QCborStreamReader::ByteArray: {
            QByteArray data;
            if (!bytes(&data))
                return false;
            *out = QVariant(data);
            return true;
        }
        case QCborStreamReader::String: {
            QString string;
            if (!text(&string))
                return false;
            *out = QVariant(string);
            return true;
        }
        case QCborStreamReader::Array:
            return array(out, depth);
        case QCborStreamReader::Map:
            return map(out, depth);
        case QCborStreamReader::Tag:
            return tagged(out, depth);
        case QCborStreamReader::SimpleType:
            switch (m_reader.toSimpleType()) {
            case QCborSimpleType::False:
                *out = QVariant(false);
                break;
            case QCborSimpleType::True:
                *out = QVariant(true);
                break;
            case QCborSimpleType::Null:
                *out = QVariant();
                break;
            default:
                return fail(QStringLiteral("an unsupported simple value"));
            }
            m_reader.next();
            return readerOk();
        case QCborStreamReader::Float16:
            *out = QVariant(double(m_reader.toFloat16()));
            m_reader.next();
            return readerOk();
        case QCborStreamReader::Float:
            *out = QVariant(double(m_reader.toFloat()));
            m_reader.next();
            return readerOk();
        case QCborStreamReader::Double:
            *out = QVariant(m_reader.toDouble());
            m_reader.next();
            return readerOk();
        case QCborStreamReader::Invalid:
            break;
        }
        return fail(QStringLiteral("malformed value"));
    }

    bool array(QVariant *out, int depth)
    {
        QVariantList list;
        if (m_reader.isLengthKnown()) {
            // Never trust a declared length further than the bytes that could hold it, nor the
            // memory the message may still take.
            const quint64 declared = m_reader.length();
            const quint64 affordable = quint64(std::max<qint64>(m_budget - m_spent, 0)) / sizeof(QVariant);
            list.reserve(qsizetype(std::min({declared, quint64(m_size), affordable})));
        }
        if (!m_reader.enterContainer())
            return fail(QStringLiteral("malformed array"));
        while (m_reader.lastError() == QCborError::NoError && m_reader.hasNext()) {
            QVariant item;
            if (!value(&item, depth + 1))
                return false;
            list.append(std::move(item));
        }
        if (!readerOk() || !m_reader.leaveContainer())
            return fail(QStringLiteral("malformed array"));
        *out = QVariant(std::move(list));
        return readerOk();
    }

    bool map(QVariant *out, int depth)
    {
        QVariantMap map;
        if (!m_reader.enterContainer())
            return fail(QStringLiteral("malformed dictionary"));
        while (m_reader.lastError() == QCborError::NoError && m_reader.hasNext()) {
            if (!m_reader.isString())
                return fail(QStringLiteral("a dictionary key that is not a text"));
            QString key;
            if (!text(&key))
                return false;
            if (!m_reader.hasNext())
                return fail(QStringLiteral("a dictionary key without a value"));
            QVariant item;
            if (!charge(kMapEntryBytes) || !value(&item, depth + 1))
                return false;
            map.insert(key, std::move(item));
        }
        if (!readerOk() || !m_reader.leaveContainer())
            return fail(QStringLiteral("malformed dictionary"));
        *out = QVariant(std::move(map));
        return readerOk();
    }

    bool tagged(QVariant *out, int depth)
    {
        Q_UNUSED(depth);
        const quint64 tag = quint64(m_reader.toTag());
        m_reader.next();
        if (!readerOk())
            return false;
        if (tag == kTagEpochDate) {
            double seconds = 0;
            if (m_reader.isUnsignedInteger() || m_reader.isNegativeInteger()) {
                QVariant number;
                if (!value(&number, depth + 1))
                    return false;
                seconds = number.toDouble();
            } else if (m_reader.isDouble()) {
                seconds = m_reader.toDouble();
                m_reader.next();
            } else if (m_reader.isFloat()) {
                seconds = double(m_reader.toFloat());
                m_reader.next();
            } else {
                return fail(QStringLiteral("a date that is not a number"));
            }
            if (!readerOk())
                return false;
            if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxEpochSeconds)
                return fail(QStringLiteral("a date out of range"));
            *out = QVariant(QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0), Qt::UTC));
            return true;
        }
        if (tag == kTagLargeData) {
            quint64 size = 0;
            if (!unsignedInteger(&size))
                return false;
            if (size > quint64(m_data.size() - m_dataTaken))
                return fail(QStringLiteral("a data value beyond the frame's data"));
            // The common case, one large value, takes the received buffer itself.
            *out = QVariant(m_dataTaken == 0 && qsizetype(size) == m_data.size()
                                ? m_data
                                : m_data.mid(m_dataTaken, qsizetype(size)));
            m_dataTaken += qsizetype(size);
            return true;
        }
        if (tag == kTagSenderObject || tag == kTagReceiverObject) {
            quint64 id = 0;
            if (!unsignedInteger(&id))
                return false;
            if (!m_resolver)
                return fail(QStringLiteral("an object reference where none can be taken"));
            const RemoteReference reference{tag == kTagSenderObject ? RemoteReference::Owner::Sender
                                                                     : RemoteReference::Owner::Receiver,
                                            id};
            auto resolved = m_resolver(reference);
            if (!resolved.ok())
                return fail(resolved.failure().what);
            *out = std::move(resolved).value();
            return true;
        }
        return fail(QStringLiteral("an unsupported tag %1").arg(tag));
    }

    bool message(RemoteMessage *m)
    {
        if (!m_reader.isArray())
            return fail(QStringLiteral("a message must be an array"));
        if (!m_reader.enterContainer())
            return fail(QStringLiteral("malformed message"));
        quint64 kind = 0;
        if (!m_reader.hasNext() || !unsignedInteger(&kind))
            return fail(QStringLiteral("a message without a kind"));
        bool ok = false;
        switch (kind) {
        case quint64(RemoteMessage::Kind::Hello): {
            m->kind = RemoteMessage::Kind::Hello;
            QString magic;
            quint64 lowest = 0, highest = 0, limit = 0;
            ok = next() && text(&magic) && next() && unsignedInteger(&lowest) && next()
                 && unsignedInteger(&highest) && next() && unsignedInteger(&limit);
            if (ok && magic.toUtf8() != kMagic)
                return fail(QStringLiteral("not a remote-objects peer"));
            if (ok && (lowest > highest || highest > 0xffffffffULL
                       || limit > quint64(std::numeric_limits<qint64>::max())))
                return fail(QStringLiteral("a malformed greeting"));
            m->lowestVersion = quint32(lowest);
            m->highestVersion = quint32(highest);
            m->maxFrameBytes = qint64(limit);
            break;
        }
        case quint64(RemoteMessage::Kind::Request): {
            m->kind = RemoteMessage::Kind::Request;
            QString selector;
            ok = next() && unsignedInteger(&m->call) && next() && unsignedInteger(&m->chain) && next()
                 && unsignedInteger(&m->target) && next() && text(&selector) && next();
            if (ok) {
                if (!m_reader.isArray())
                    return fail(QStringLiteral("arguments must be an array"));
                QVariant arguments;
                ok = array(&arguments, 0);   // arguments count from depth 1, as when written
                m->arguments = arguments.toList();
            }
            m->selector = selector.toUtf8();
            break;
        }
        case quint64(RemoteMessage::Kind::Reply):
            m->kind = RemoteMessage::Kind::Reply;
            ok = next() && unsignedInteger(&m->call) && next() && value(&m->result, 1);
            break;
        case quint64(RemoteMessage::Kind::Raised):
            m->kind = RemoteMessage::Kind::Raised;
            ok = next() && unsignedInteger(&m->call) && next() && text(&m->name) && next() && text(&m->reason);
            break;
        case quint64(RemoteMessage::Kind::Query): {
            m->kind = RemoteMessage::Kind::Query;
            QString selector;
            ok = next() && unsignedInteger(&m->call) && next() && unsignedInteger(&m->target) && next()
                 && text(&selector);
            m->selector = selector.toUtf8();
            break;
        }
        case quint64(RemoteMessage::Kind::Release):
            m->kind = RemoteMessage::Kind::Release;
            ok = next() && unsignedInteger(&m->target) && next() && unsignedInteger(&m->count);
            break;
        default:
            return fail(QStringLiteral("an unknown message kind %1").arg(kind));
        }
        if (!ok)
            return false;
        if (m_reader.hasNext())
            return fail(QStringLiteral("a message with extra fields"));
        if (!m_reader.leaveContainer() || !readerOk())
            return fail(QStringLiteral("malformed message"));
        if (m_reader.currentOffset() != m_size)
            return fail(QStringLiteral("bytes after the message"));
        if (m_dataTaken != m_data.size())
            return fail(QStringLiteral("data the message does not name"));
        return true;
    }

private:
    // Whether another field follows inside the message array.
    bool next()
    {
        if (!readerOk())
            return false;
        if (!m_reader.hasNext())
            return fail(QStringLiteral("a message with missing fields"));
        return true;
    }

    // A dictionary entry's node and key beside its value (what QMap takes, roughly).
    static constexpr qint64 kMapEntryBytes = 64;

    QCborStreamReader m_reader;
    qint64 m_size;
    const QByteArray &m_data;
    qsizetype m_dataTaken = 0;
    const RemoteMessage::Resolver &m_resolver;
    QString m_failure;
    const qint64 m_budget;    // what the decoded values may take in memory
    qint64 m_spent = 0;
};

} // namespace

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

Result<QList<QByteArray>> RemoteMessage::encodePieces(const Exporter &exporter, qint64 frameLimit) const
{
    QByteArray frame;
    qsizetype estimate = 64 + selector.size() + name.size() * 3 + reason.size() * 3;
    if (kind == Kind::Request) {
        for (const QVariant &argument : arguments)
            estimate += estimateSize(argument);
    } else if (kind == Kind::Reply) {
        estimate += estimateSize(result);
    }
    frame.reserve(estimate);
    frame.append(8, '\0');   // the two lengths, filled in below

    Encoder encoder{CborWriter(frame), exporter, {}, {}, 0};
    CborWriter &w = encoder.writer;
    bool ok = true;
    switch (kind) {
    case Kind::Hello:
        w.array(5);
        w.unsignedInteger(quint64(kind));
        w.text(kMagic);
        w.unsignedInteger(lowestVersion);
        w.unsignedInteger(highestVersion);
        w.unsignedInteger(quint64(std::max<qint64>(maxFrameBytes, 0)));  // ours, in the greeting
        break;
    case Kind::Request:
        w.array(6);
        w.unsignedInteger(quint64(kind));
        w.unsignedInteger(call);
        w.unsignedInteger(chain);
        w.unsignedInteger(target);
        w.text(selector);
        w.array(arguments.size());
        for (const QVariant &argument : arguments) {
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
        w.text(name.toUtf8());
        w.text(reason.toUtf8());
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
    const qint64 payload = frame.size() - 4 + encoder.largeBytes;
    if (payload > std::numeric_limits<quint32>::max() || (frameLimit >= 0 && payload > frameLimit))
        return Failure{QStringLiteral("a message of %1 bytes is over the limit of %2 bytes")
                           .arg(payload)
                           .arg(frameLimit >= 0 ? frameLimit : qint64(std::numeric_limits<quint32>::max()))};
    qToBigEndian(quint32(payload), frame.data());
    qToBigEndian(quint32(encoder.largeBytes), frame.data() + 4);
    if (encoder.largeData.isEmpty())
        return QList<QByteArray>{frame};
    // The large data goes between the lengths and the CBOR, straight from the callers' buffers.
    QList<QByteArray> pieces{frame.left(8)};
    pieces += encoder.largeData;
    pieces.append(frame.mid(8));
    return pieces;
}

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
    Decoder decoder(frame.cbor, frame.data, resolver);
    RemoteMessage m;
    if (!decoder.message(&m))
        return decoder.failure();
    return m;
}

Result<RemoteMessage> RemoteMessage::decode(const QByteArray &payload, const Resolver &resolver)
{
    if (payload.size() < 4)
        return Failure{QStringLiteral("a frame too short for its data length")};
    const quint32 dataBytes = qFromBigEndian<quint32>(payload.constData());
    if (qint64(dataBytes) > payload.size() - 4)
        return Failure{QStringLiteral("a frame whose data is longer than the frame")};
    return decode(RemoteFrame{payload.mid(4, dataBytes), payload.mid(4 + dataBytes)}, resolver);
}
