// The wire format alone: messages to frames and back, the frame assembler, and what the
// decoder refuses. Everything a peer sends passes through here first.
#include "frameassembler.h"
#include "remotemessage.h"
#include "temproot.h"

#include <QDateTime>
#include <QPoint>
#include <QRandomGenerator>
#include <QtEndian>

#include <cmath>

#include <gtest/gtest.h>

namespace {

QVariantList sampleValues()
{
    return {QVariant(),
            true,
            qint64(-5),
            std::numeric_limits<quint64>::max(),
            2.5,
            QStringLiteral("tëxt"),
            QByteArray("\0\1\2", 3),
            QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC),
            QVariantList{1, QVariantList{2, QVariantMap{{QStringLiteral("k"), QByteArray("v")}}}},
            QVariantMap{{QStringLiteral("a"), QVariantMap{}}, {QStringLiteral("b"), QVariantList{}}}};
}

std::vector<RemoteMessage> sampleMessages()
{
    RemoteMessage hello = RemoteMessage::hello(123456);
    hello.lowestVersion = 1;
    hello.highestVersion = 3;
    return {hello,
            RemoteMessage::request(7, 3, 2, "settlewiseLockSelected:", sampleValues()),
            RemoteMessage::request(0, 0, 0, "ping", {}),
            RemoteMessage::reply(7, QVariant(sampleValues())),
            RemoteMessage::raised(8, QStringLiteral("NSPortTimeoutException"), QStringLiteral("no réply")),
            RemoteMessage::query(9, 4, "fetchInitialConfiguration:"),
            RemoteMessage::release(4, 12)};
}

void expectSame(const RemoteMessage &a, const RemoteMessage &b)
{
    EXPECT_EQ(int(a.kind), int(b.kind));
    EXPECT_EQ(a.call, b.call);
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(a.selector, b.selector);
    EXPECT_EQ(a.arguments, b.arguments);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.reason, b.reason);
    EXPECT_EQ(a.count, b.count);
    if (a.kind == RemoteMessage::Kind::Request) {
        EXPECT_EQ(a.chain, b.chain);
    }
    if (a.kind == RemoteMessage::Kind::Hello) {
        EXPECT_EQ(a.lowestVersion, b.lowestVersion);
        EXPECT_EQ(a.highestVersion, b.highestVersion);
        EXPECT_EQ(a.maxFrameBytes, b.maxFrameBytes);
    }
}

TEST(RemoteMessage, EveryKindComesBackWholeHoweverTheBytesArrive)
{
    QByteArray stream;
    const auto messages = sampleMessages();
    for (const RemoteMessage &m : messages)
        stream += m.encode().value();
    // A frame bigger than the assembler's chunk, so that it takes the large-frame path.
    const RemoteMessage big = RemoteMessage::reply(1, QByteArray(3 * FrameAssembler::kChunkBytes + 5, 'b'));
    stream += big.encode().value();

    struct Case
    {
        const char *name;
        std::function<qsizetype()> nextStep;
    } cases[] = {
        {"whole", [] { return qsizetype(1) << 30; }},
        {"byteByByte", [] { return qsizetype(1); }},
        {"randomPieces", [] { return qsizetype(QRandomGenerator::global()->bounded(1, 70000)); }},
    };
    for (const Case &c : cases) {
        FrameAssembler assembler(1 << 20);
        QList<RemoteFrame> frames;
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype step = std::min(c.nextStep(), stream.size() - at);
            auto fed = assembler.feed(stream.constData() + at, step);
            ASSERT_TRUE(fed.ok()) << c.name;
            frames += fed.value();
            at += step;
        }
        EXPECT_FALSE(assembler.hasPartialFrame()) << c.name;
        ASSERT_EQ(frames.size(), qsizetype(messages.size() + 1)) << c.name;
        for (size_t i = 0; i < messages.size(); ++i) {
            auto decoded = RemoteMessage::decode(frames.at(qsizetype(i)));
            ASSERT_TRUE(decoded.ok()) << c.name << " " << i << ": " << decoded.errorText().toStdString();
            expectSame(decoded.value(), messages[i]);
        }
        EXPECT_EQ(RemoteMessage::decode(frames.last()).value().result, big.result) << c.name;
    }
}

TEST(RemoteMessage, FramesOverTheLimitAreRefusedBeforeTheyAreRead)
{
    const QByteArray payload = RemoteMessage::reply(1, QByteArray(1000, 'x')).encode().value().mid(4);
    const qint64 size = payload.size();
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian(quint32(size), header.data());

    FrameAssembler atLimit(size);
    const QByteArray whole = header + payload;
    auto fed = atLimit.feed(whole.constData(), whole.size());
    ASSERT_TRUE(fed.ok());
    EXPECT_EQ(fed.value().size(), 1);

    FrameAssembler belowLimit(size - 1);
    EXPECT_FALSE(belowLimit.feed(whole.constData(), 8).ok()) << "refused on the lengths alone";

    // The sender refuses the same frame against the peer's limit.
    EXPECT_TRUE(RemoteMessage::reply(1, QByteArray(1000, 'x')).encode({}, size).ok());
    EXPECT_FALSE(RemoteMessage::reply(1, QByteArray(1000, 'x')).encode({}, size - 1).ok());
}

TEST(RemoteMessage, ValuesThatCannotCrossAreRefusedByName)
{
    QVariant deep = QVariantList{};
    for (int i = 0; i < RemoteMessage::kMaxDepth + 5; ++i)
        deep = QVariantList{deep};
    struct Case
    {
        const char *name;
        QVariant value;
        const char *mentions;
    } cases[] = {
        {"point", QVariant::fromValue(QPoint(1, 2)), "QPoint"},
        {"invalidDate", QDateTime(), "date"},
        {"tooDeep", deep, "deeper"},
        {"pointInsideADictionary", QVariantMap{{QStringLiteral("p"), QVariant::fromValue(QPoint())}}, "QPoint"},
    };
    for (const Case &c : cases) {
        const auto encoded = RemoteMessage::request(1, 1, 0, "echo:", {c.value}).encode();
        ASSERT_FALSE(encoded.ok()) << c.name;
        EXPECT_TRUE(encoded.errorText().contains(QLatin1String(c.mentions))) << encoded.errorText().toStdString();
    }
}

TEST(RemoteMessage, ReferencesTravelOnlyThroughTheConnectionsHooks)
{
    // The connection turns its objects into references and back; here a point stands in.
    const RemoteMessage::Exporter exporter = [](const QVariant &v) -> std::optional<RemoteReference> {
        if (v.typeId() != QMetaType::QPoint)
            return std::nullopt;
        const QPoint p = v.toPoint();
        return RemoteReference{p.x() ? RemoteReference::Owner::Receiver : RemoteReference::Owner::Sender, quint64(p.y())};
    };
    const RemoteMessage::Resolver resolver = [](const RemoteReference &r) -> Result<QVariant> {
        if (r.id == 99)
            return Failure{QStringLiteral("no object 99")};
        return QVariant(QStringLiteral("%1/%2").arg(r.owner == RemoteReference::Owner::Sender ? "sender" : "receiver").arg(r.id));
    };
    const QByteArray frame = RemoteMessage::request(1, 1, 0, "a:b:", {QPoint(0, 5), QVariantMap{{QStringLiteral("x"), QPoint(1, 6)}}})
                                 .encode(exporter)
                                 .value();
    const auto decoded = RemoteMessage::decode(frame.mid(4), resolver);
    ASSERT_TRUE(decoded.ok()) << decoded.errorText().toStdString();
    EXPECT_EQ(decoded.value().arguments,
              (QVariantList{QStringLiteral("sender/5"), QVariantMap{{QStringLiteral("x"), QStringLiteral("receiver/6")}}}));
    EXPECT_FALSE(RemoteMessage::decode(frame.mid(4)).ok()) << "no resolver, no references";
    const QByteArray unknown = RemoteMessage::request(1, 1, 0, "a:", {QPoint(0, 99)}).encode(exporter).value();
    EXPECT_FALSE(RemoteMessage::decode(unknown.mid(4), resolver).ok());
}

TEST(RemoteMessage, LargeDataTravelsBesideTheMessageUncopied)
{
    const QByteArray large(RemoteMessage::kLargeData, 'L');
    const QByteArray small(RemoteMessage::kLargeData - 1, 's');
    const auto pieces = RemoteMessage::request(1, 1, 0, "a:b:c:", {large, small, large}).encodePieces();
    ASSERT_TRUE(pieces.ok());
    // Lengths, the two large values as they are, the message with the small one inside.
    ASSERT_EQ(pieces.value().size(), 4);
    EXPECT_EQ(pieces.value().at(1).constData(), large.constData()) << "shared, not copied";
    EXPECT_LT(pieces.value().at(3).size(), small.size() + 64);

    QByteArray stream;
    for (const QByteArray &piece : pieces.value())
        stream += piece;
    FrameAssembler assembler(1 << 20);
    const auto frames = assembler.feed(stream.constData(), stream.size());
    ASSERT_TRUE(frames.ok());
    ASSERT_EQ(frames.value().size(), 1);
    EXPECT_EQ(frames.value().first().data.size(), 2 * large.size());
    const auto decoded = RemoteMessage::decode(frames.value().first());
    ASSERT_TRUE(decoded.ok()) << decoded.errorText().toStdString();
    EXPECT_EQ(decoded.value().arguments, (QVariantList{large, small, large}));

    // One large value is the received buffer itself.
    const QByteArray single = RemoteMessage::reply(1, large).encode().value();
    const auto one = FrameAssembler(1 << 20).feed(single.constData(), single.size());
    ASSERT_TRUE(one.ok());
    const RemoteFrame &frame = one.value().first();
    EXPECT_EQ(RemoteMessage::decode(frame).value().result.toByteArray().constData(), frame.data.constData());
}

TEST(RemoteMessage, WhatAMessageDecodesToIsBoundedLikeItsBytes)
{
    // A reply ("830201") whose value is a container of `count` items of `item`'s bytes each.
    auto reply = [](const char *head, quint32 count, const QByteArray &item) -> QByteArray {
        QByteArray payload = QByteArray::fromHex("830201") + QByteArray::fromHex(head);
        for (int shift = 24; shift >= 0; shift -= 8)
            payload += char((count >> shift) & 0xff);
        return QByteArray(4, '\0') + payload + item.repeated(count);
    };
    const struct { const char *name; QByteArray payload; bool allowed; } cases[] = {
        {"a list of 2 Mi nulls", reply("9a", 2u << 20, QByteArray::fromHex("f6")), false},
        {"a dictionary of 1 Mi empty keys", reply("ba", 1u << 20, QByteArray::fromHex("60f6")), false},
        {"an indefinite list of nulls", QByteArray(4, '\0') + QByteArray::fromHex("8302019f") + QByteArray(2 << 20, char(0xf6)) + QByteArray::fromHex("ff"), false},
        {"a list of 512 Ki small numbers", reply("9a", 512u << 10, QByteArray::fromHex("07")), true},
        {"a text of 2 MiB", reply("7a", 2u << 20, "a"), true},
        {"a data value of 40 MiB inside the message", reply("5a", 40u << 20, "a"), true},
        // A text takes two bytes a character: 40 MiB of it would hold the message's memory at
        // three times its size.
        {"a text of 40 MiB", reply("7a", 40u << 20, "a"), false},
    };
    for (const auto &c : cases) {
        const Result<RemoteMessage> decoded = RemoteMessage::decode(c.payload);
        EXPECT_EQ(decoded.ok(), c.allowed) << c.name << ": " << decoded.errorText().toStdString();
        if (!c.allowed) {
            EXPECT_TRUE(decoded.errorText().startsWith(QLatin1String("a message that decodes to more than"))) << c.name;
        }
    }
}

TEST(RemoteMessage, EncodingsOtherWritersUseAreRead)
{
    // A reply ("830201") whose result is written in forms this side's writer never uses but a
    // peer's may: each reads as the value a plain encoding would.
    const struct { const char *name; const char *hex; QVariant expected; } cases[] = {
        {"an integer wider than needed", "1b0000000000000017", qint64(23)},
        {"a negative integer in two bytes", "3903e7", qint64(-1000)},
        {"the smallest integer", "3b7fffffffffffffff", std::numeric_limits<qint64>::min()},
        {"a half float", "f93e00", 1.5},
        {"a subnormal half float", "f90001", std::ldexp(1.0, -24)},
        {"a half float infinity", "f9fc00", -std::numeric_limits<double>::infinity()},
        {"a single float", "fa3fc00000", 1.5},
        {"a text in chunks", "7f6161626262ff", QStringLiteral("abb")},
        {"data in chunks", "5f41614162ff", QByteArray("ab")},
        {"texts beyond ASCII", "82" "62c3a9" "64f09f9880", QVariantList{QStringLiteral("é"), QString::fromUtf8("\xf0\x9f\x98\x80")}},
        {"an indefinite list", "9f01029fffff", QVariantList{1, 2, QVariantList{}}},
        {"an indefinite dictionary", "bf616101ff", QVariantMap{{QStringLiteral("a"), 1}}},
        {"a date in a single float", "c1fa4e6e6b28", QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC)},
        {"a date as an integer", "c11a3b9aca00", QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC)},
    };
    for (const auto &c : cases) {
        const auto decoded = RemoteMessage::decode(RemoteFrame{QByteArray(), QByteArray::fromHex("830201") + QByteArray::fromHex(c.hex)});
        ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.errorText().toStdString();
        EXPECT_EQ(decoded.value().result, c.expected) << c.name;
        // And it is written back in the plain form, which reads the same.
        const auto again = RemoteMessage::decode(decoded.value().encode().value().mid(4));
        ASSERT_TRUE(again.ok()) << c.name;
        EXPECT_EQ(again.value().result, c.expected) << c.name;
    }
}

TEST(RemoteMessage, TextsAndValuesOfAnySizeAreWrittenWhole)
{
    // Texts are written from UTF-16 straight into the frame, with ASCII narrowed in place and
    // anything else handed to the UTF-8 encoder; and the frame's buffer is sized ahead from an
    // estimate that some values (string lists, hashes) outgrow.
    QStringList manyTexts;
    QVariantList manyTextsRead;
    QVariantHash hash;
    QVariantMap hashRead;
    for (int i = 0; i < 3000; ++i) {
        const QString text = QStringLiteral("text number %1 ").arg(i).repeated(i % 7) + (i % 5 ? QString() : QStringLiteral("ü"));
        manyTexts.append(text);
        manyTextsRead.append(text);
        hash.insert(QStringLiteral("key %1").arg(i), i);
        hashRead.insert(QStringLiteral("key %1").arg(i), qint64(i));
    }
    const struct { const char *name; QVariant value; QVariant read; const char *wire; } cases[] = {
        {"ASCII", QStringLiteral("plain"), {}, "65706c61696e"},
        {"the empty text", QString(), {}, "60"},
        {"ASCII, then beyond", QStringLiteral("abcé"), {}, "65616263c3a9"},
        {"beyond ASCII at once", QStringLiteral("éa"), {}, "63c3a961"},
        {"a surrogate pair", QString::fromUtf8("a\xf0\x9f\x98\x80"), {}, "6561f09f9880"},
        {"a long text that turns late", QString(QString(100, QLatin1Char('a')) + QStringLiteral("ß")), {}, nullptr},
        {"a list of 3000 texts", manyTexts, manyTextsRead, nullptr},
        {"a hash of 3000 entries", hash, hashRead, nullptr},
    };
    for (const auto &c : cases) {
        const auto encoded = RemoteMessage::reply(7, c.value).encode();
        ASSERT_TRUE(encoded.ok()) << c.name;
        if (c.wire) {
            EXPECT_EQ(encoded.value().mid(8).toHex(), QByteArray("830207") + c.wire) << c.name;
        }
        const auto decoded = RemoteMessage::decode(encoded.value().mid(4));
        ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.errorText().toStdString();
        EXPECT_EQ(decoded.value().result, c.read.isValid() ? c.read : c.value) << c.name;
    }

    // The exception's name and reason take the same path.
    const auto raised = RemoteMessage::decode(
        RemoteMessage::raised(3, QStringLiteral("NSGenericException"), QStringLiteral("nö")).encode().value().mid(4));
    ASSERT_TRUE(raised.ok());
    EXPECT_EQ(raised.value().reason, QStringLiteral("nö"));
}

TEST(RemoteMessage, ASelectorOutlivesTheBytesItWasReadFrom)
{
    // A request [1, 1, 1, 0, selector, [1]]. The connection's reader may leave a selector in
    // one piece where it lies; everything else must own its bytes.
    const struct { const char *name; const char *selectorHex; bool borrow; } cases[] = {
        {"one piece, copied", "656563686f3a", false},
        {"in chunks, borrowed", "7f62656363686f3aff", true},
        {"in chunks, copied", "7f62656363686f3aff", false},
    };
    for (const auto &c : cases) {
        QByteArray cbor = QByteArray::fromHex(QByteArray("8601010100") + c.selectorHex + "8101");
        RemoteMessage message;
        const Result<void> decoded = RemoteMessage::decodeInto(&message, cbor, QByteArray(), {}, c.borrow);
        ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.errorText().toStdString();
        cbor.fill('x');
        EXPECT_EQ(message.selector, QByteArray("echo:")) << c.name;
        EXPECT_EQ(message.arguments, QVariantList{qint64(1)}) << c.name;
    }
}

TEST(RemoteMessage, MalformedPayloadsAreFailuresNeverCrashes)
{
    const QByteArray request = RemoteMessage::request(1, 1, 0, "echo:", {1}).encode().value().mid(8);
    QByteArray deep = QByteArray::fromHex("860101010065") + "echo:";
    deep += QByteArray(300, char(0x81)) + QByteArray(1, char(0x01));
    struct Case
    {
        const char *name;
        QByteArray payload;
    } cases[] = {
        {"empty", QByteArray()},
        {"notAnArray", QByteArray::fromHex("01")},
        {"emptyArray", QByteArray::fromHex("80")},
        {"unknownKind", QByteArray::fromHex("8109")},
        {"kindNotANumber", QByteArray::fromHex("8161")},
        {"missingFields", QByteArray::fromHex("830201")},
        {"extraFields", QByteArray::fromHex("8402010100")},
        {"bytesAfterTheMessage", request + "x"},
        {"truncated", request.left(request.size() - 1)},
        {"argumentsNotAnArray", QByteArray::fromHex("860101010065") + "echo:" + QByteArray::fromHex("01")},
        {"selectorNotText", QByteArray::fromHex("8601010100") + QByteArray::fromHex("4565") + "cho:" + QByteArray::fromHex("80")},
        {"dictionaryKeyNotText", QByteArray::fromHex("830201a10101")},
        {"unsupportedTag", QByteArray::fromHex("830201c24101")},
        {"undefinedValue", QByteArray::fromHex("830201f7")},
        {"invalidUtf8", QByteArray::fromHex("83020162c328")},
        {"hugeDeclaredArray", QByteArray::fromHex("8302019bffffffffffffffff")},
        {"hugeDeclaredText", QByteArray::fromHex("8302017bffffffffffffffff")},
        {"negativeOutOfRange", QByteArray::fromHex("8302013bffffffffffffffff")},
        {"dateOutOfRange", QByteArray::fromHex("830201c1fb7fefffffffffffff")},
        {"dateNotANumber", QByteArray::fromHex("830201c16161")},
        {"nestedTooDeep", deep},
        {"indefiniteArrayNeverEnds", QByteArray::fromHex("8302019f0101")},
        {"greetingOfAnotherProtocol", QByteArray::fromHex("850065") + "hello" + QByteArray::fromHex("010100")},
        {"greetingVersionsBackwards", QByteArray::fromHex("85006b") + "mdwk-remote" + QByteArray::fromHex("030100")},
        {"overlongUtf8", QByteArray::fromHex("830201" "62c080")},
        {"surrogateInUtf8", QByteArray::fromHex("830201" "63eda080")},
        {"beyondUnicode", QByteArray::fromHex("830201" "64f4908080")},
        {"truncatedUtf8", QByteArray::fromHex("830201" "62e282")},
        {"dataChunkInAText", QByteArray::fromHex("830201" "7f4161ff")},
        {"indefiniteChunkInAText", QByteArray::fromHex("830201" "7f7f6161ffff")},
        {"textChunkNeverEnds", QByteArray::fromHex("830201" "7f6161")},
        {"breakOutsideAContainer", QByteArray::fromHex("830201ff")},
        {"breakInsideADefiniteArray", QByteArray::fromHex("830201" "82ff01")},
        {"reservedLength", QByteArray::fromHex("8302011c")},
        {"indefiniteInteger", QByteArray::fromHex("8302011f")},
        {"simpleValueBelow32InTwoBytes", QByteArray::fromHex("830201f814")},
        {"truncatedInteger", QByteArray::fromHex("8302011a0001")},
        {"dictionaryValueMissing", QByteArray::fromHex("830201" "bf6161ff")},
    };
    for (const Case &c : cases) {
        const auto decoded = RemoteMessage::decode(RemoteFrame{QByteArray(), c.payload});
        EXPECT_FALSE(decoded.ok()) << c.name;
    }
    // Large data the message does not name, or names beyond what came.
    const QByteArray namesData = QByteArray::fromHex("830201d99c4303");   // [2, 1, data of 3 bytes]
    EXPECT_FALSE(RemoteMessage::decode(RemoteFrame{QByteArray("abcd"), request}).ok());
    EXPECT_FALSE(RemoteMessage::decode(RemoteFrame{QByteArray("ab"), namesData}).ok());
    EXPECT_FALSE(RemoteMessage::decode(RemoteFrame{QByteArray("abcd"), namesData}).ok());
    EXPECT_FALSE(RemoteMessage::decode(QByteArray::fromHex("000000ff") + request).ok()) << "data longer than the frame";
    // The same payloads, well-formed, are read: the cases above fail for their fault alone.
    EXPECT_TRUE(RemoteMessage::decode(RemoteFrame{QByteArray(), request}).ok());
    EXPECT_EQ(RemoteMessage::decode(RemoteFrame{QByteArray("abc"), namesData}).value().result, QVariant(QByteArray("abc")));
    EXPECT_TRUE(RemoteMessage::decode(RemoteFrame{QByteArray(), QByteArray::fromHex("830201c1fb41d954fc40000000")}).ok())
        << "a date";
}

} // namespace
