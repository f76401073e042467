#pragma once

#include "framebudget_p.h"
#include "remotemessage.h"
#include "result.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>

/// Cuts a byte stream into frames (see RemoteMessage for the layout). Bytes go straight from
/// the socket into its buffers: readSpace() says where, commit() how many came. A frame's large
/// data, and a large message, get buffers of their own, filled in place, so they are never
/// copied again. Not thread-safe: the one thread that holds a connection's read turn uses it.
class FrameAssembler
{
public:
    explicit FrameAssembler(qint64 maxFrameBytes);
    /// Gives back what the frame under way reserved.
    ~FrameAssembler();
    FrameAssembler(const FrameAssembler &) = delete;
    FrameAssembler &operator=(const FrameAssembler &) = delete;

    /// From now on a frame that gets buffers of its own reserves its size from `account` first;
    /// a refusal is a failure of takeFrame() (the stream then ends).
    void setBudget(std::shared_ptr<FrameBudget::Account> account) { m_account = std::move(account); }

    /// Where the next read may write, and how many bytes fit there: at least one once every
    /// complete frame has been taken.
    char *readSpace(qsizetype *room)
    {
        if (!inOwnBuffer()) [[likely]] {
            if (m_end == kChunkSize) [[unlikely]]
                compact();
            *room = kChunkSize - m_end;
            return m_chunk.get() + m_end;
        }
        return ownSpace(room);
    }
    /// `count` bytes were written at readSpace().
    void commit(qsizetype count)
    {
        m_received += count;
        if (inOwnBuffer())
            m_filled += count;
        else
            m_end += count;
    }
    /// Every byte committed so far.
    qint64 received() const { return m_received; }
    /// Copies bytes in and takes every frame they complete (for tests and tools; a socket uses
    /// readSpace, commit and takeFrame).
    Result<QList<RemoteFrame>> feed(const char *data, qsizetype count);

    /// The next whole frame, nullopt while it is incomplete, or a Failure for a frame over the
    /// limit or with impossible lengths (the stream cannot be trusted after it).
    Result<std::optional<RemoteFrame>> takeFrame();

    /// A frame taken where it lies: a small message stays in the shared buffer, `cbor` points
    /// at it until the next readSpace(), commit() or take; a large one is `owned`.
    struct FrameView
    {
        QByteArray data;
        QByteArray owned;
        QByteArrayView cbor;
    };
    /// The same as takeFrame() without copying a small message out: true when `frame` holds
    /// the next whole frame.
    Result<bool> takeFrameView(FrameView *frame);

    /// False when takeFrameView() would certainly find no whole frame: a cheap look first.
    bool mayHaveFrame() const { return m_stage != Stage::Lengths || m_end - m_begin >= 8; }

    /// Whether part of a frame is buffered (the stream ended inside a frame when it closes now).
    bool hasPartialFrame() const;

    /// Messages up to this many bytes are gathered in the shared buffer.
    static constexpr qsizetype kChunkBytes = 64 * 1024;

private:
    enum class Stage { Lengths, Data, Message, LargeMessage };
    static constexpr qsizetype kChunkSize = kChunkBytes + 8;

    // Whether reads go into a buffer of the frame's own (its large data or large message).
    bool inOwnBuffer() const { return m_stage == Stage::Data || m_stage == Stage::LargeMessage; }
    char *ownSpace(qsizetype *room);
    void compact();
    void releaseReservation();

    qint64 m_maxFrameBytes;
    std::unique_ptr<char[]> m_chunk;   // kChunkSize bytes: lengths and small messages, several per read
    qsizetype m_begin = 0;     // first unconsumed byte in m_chunk
    qsizetype m_end = 0;       // one past the last received byte in m_chunk
    Stage m_stage = Stage::Lengths;
    RemoteFrame m_frame;       // the frame being filled
    qsizetype m_messageBytes = 0;
    qsizetype m_filled = 0;    // bytes of m_frame.data or of a large m_frame.cbor received
    qint64 m_received = 0;
    std::shared_ptr<FrameBudget::Account> m_account;   // may be null: no budget
    qint64 m_reserved = 0;     // of the account, by the frame under way
};
