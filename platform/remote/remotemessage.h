#pragma once

#include "result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>

/// An object passed by reference, as the wire names it: an entry of the sender's table of
/// objects it serves, or an entry of the receiver's (a proxy passed back to where it came from).
struct RemoteReference
{
    enum class Owner : quint8 { Sender, Receiver };
    Owner owner = Owner::Sender;
    quint64 id = 0;
};

/// One frame as it arrives: the large data values it carries, back to back, and the CBOR that
/// describes the message.
struct RemoteFrame
{
    QByteArray data;
    QByteArray cbor;
};

/// One message of the remote protocol, exactly as one frame carries it. On the wire a frame is
/// a 4-byte big-endian length L and L bytes: a 4-byte big-endian length D, D bytes of large data
/// values, then the message in CBOR: an array whose first element is the kind. Values are
/// property-list values (null, bool, integer, double, string, data, date, array, dictionary
/// with string keys) and references. A data value of kLargeData bytes or more travels in the
/// data part (the CBOR names its length), so that it is written from the sender's buffer and
/// read into the receiver's without another copy.
struct RemoteMessage
{
    enum class Kind : quint8 {
        Hello = 0,    // [0, "mdwk-remote", lowest version, highest version, largest frame]
        Request = 1,  // [1, call, chain, target, selector, [arguments]]; call 0 = one-way
        Reply = 2,    // [2, call, result]
        Raised = 3,   // [3, call, exception name, reason]
        Query = 4,    // [4, call, target, selector]: does the target respond? Answered by Reply;
                      // an empty selector asks for the target's selectors (a list of texts).
        Release = 5,  // [5, target, count]: the sender dropped `count` receipts of a reference
    };
    static constexpr quint32 kVersion = 1;

    Kind kind = Kind::Hello;
    quint64 call = 0;
    quint64 chain = 0;
    quint64 target = 0;
    QByteArray selector;
    QVariantList arguments;
    QVariant result;
    QString name;
    QString reason;
    quint64 count = 0;
    quint32 lowestVersion = kVersion;
    quint32 highestVersion = kVersion;
    qint64 maxFrameBytes = 0;

    static RemoteMessage hello(qint64 maxFrameBytes);
    static RemoteMessage request(quint64 call, quint64 chain, quint64 target, QByteArray selector,
                                 QVariantList arguments);
    static RemoteMessage reply(quint64 call, QVariant result);
    static RemoteMessage raised(quint64 call, QString name, QString reason);
    static RemoteMessage query(quint64 call, quint64 target, QByteArray selector);
    static RemoteMessage release(quint64 target, quint64 count);

    /// Turns a value that is not a property-list value (an object or a proxy) into a reference;
    /// nullopt refuses it.
    using Exporter = std::function<std::optional<RemoteReference>(const QVariant &value)>;
    /// Turns a reference read from the wire back into a value; a Failure refuses the message.
    using Resolver = std::function<Result<QVariant>(const RemoteReference &reference)>;

    /// The whole frame as pieces to write one after the other: the large data values are the
    /// caller's own buffers, shared, not copied. Fails for values that cannot cross (with the
    /// offending type named) and for a frame over `frameLimit` (the peer's; -1: only the
    /// format's own 4 GiB).
    Result<QList<QByteArray>> encodePieces(const Exporter &exporter = {}, qint64 frameLimit = -1) const;
    /// The same, written into `frame` (emptied first; its memory is reused): a frame without
    /// large data values is left whole there and the list comes back empty; otherwise the
    /// pieces come back as encodePieces() gives them.
    Result<QList<QByteArray>> encodeInto(std::string &frame, const Exporter &exporter = {},
                                         qint64 frameLimit = -1) const;
    /// The same frame in one buffer.
    Result<QByteArray> encode(const Exporter &exporter = {}, qint64 frameLimit = -1) const;

    /// Reads one frame. Malformed, truncated, too deep, unknown or trailing content is a
    /// Failure, never a crash. Without a resolver, references are refused.
    static Result<RemoteMessage> decode(const RemoteFrame &frame, const Resolver &resolver = {});
    /// The same for the L bytes that follow a frame's length.
    static Result<RemoteMessage> decode(const QByteArray &payload, const Resolver &resolver = {});
    /// The same for a message read where it lies (`cbor` is not kept) and its frame's data.
    static Result<RemoteMessage> decodeFrom(QByteArrayView cbor, const QByteArray &data, const Resolver &resolver);
    /// The same into `m` (a fresh message). With `borrowSelector`, a request's or query's
    /// selector that arrived in one piece is not copied: it points into `cbor`
    /// (QByteArray::fromRawData), and the caller gives the message a selector of its own before
    /// those bytes go.
    static Result<void> decodeInto(RemoteMessage *m, QByteArrayView cbor, const QByteArray &data,
                                   const Resolver &resolver, bool borrowSelector);

    /// Containers nested deeper than this are refused.
    static constexpr int kMaxDepth = 256;
    /// What the decoded values of one message may take in memory: this much, plus so many times
    /// the message's own bytes (data values travelling beside it are not counted again). A
    /// message past it is refused as malformed. With the received bytes themselves, a message
    /// costs at most about twice its size while it is decoded.
    static constexpr qint64 kDecodedFloor = qint64(32) << 20;
    static constexpr qint64 kDecodedPerWireByte = 1;
    /// Data values from this size on travel outside the CBOR.
    static constexpr qsizetype kLargeData = 32 * 1024;
};

/// A buffer of the calling thread's to encode one frame into (RemoteMessage::encodeInto()),
/// kept for its next frame: a nested use while it is taken gets one of its own, and one that a
/// large message grew is let go afterwards. The bytes stay valid while this object lives.
class FrameScratch
{
public:
    FrameScratch();
    ~FrameScratch();
    FrameScratch(const FrameScratch &) = delete;
    FrameScratch &operator=(const FrameScratch &) = delete;
    std::string &bytes() { return *m_bytes; }

private:
    std::string m_own;
    std::string *m_bytes;
    bool *m_threadInUse = nullptr;   // the thread's flag while its buffer is taken
};

Q_DECLARE_METATYPE(RemoteReference)
