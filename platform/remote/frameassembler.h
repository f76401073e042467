#pragma once

#include "result.h"

#include <QByteArray>
#include <QList>

#include <optional>

/// Cuts a byte stream into frames (a 4-byte big-endian length, then that many bytes). Bytes go
/// straight from the socket into its buffer: readSpace() says where, commit() how many came.
/// A large frame gets a buffer of its own, filled in place, so it is never copied again.
/// Not thread-safe: the one thread that holds a connection's read turn uses it.
class FrameAssembler
{
public:
    explicit FrameAssembler(qint64 maxFrameBytes);

    /// Where the next read may write, and how many bytes fit there: at least one once every
    /// complete frame has been taken.
    char *readSpace(qsizetype *room);
    /// `count` bytes were written at readSpace().
    void commit(qsizetype count);
    /// Copies bytes in and takes every frame they complete (for tests and tools; a socket uses
    /// readSpace, commit and takeFrame).
    Result<QList<QByteArray>> feed(const char *data, qsizetype count);

    /// The next whole frame's payload (without its length), nullopt while it is incomplete, or
    /// a Failure for a declared length over the limit (the stream cannot be trusted after it).
    Result<std::optional<QByteArray>> takeFrame();

    /// Whether part of a frame is buffered (the stream ended inside a frame when it closes now).
    bool hasPartialFrame() const;

    /// Frames up to this many payload bytes are gathered in the shared buffer.
    static constexpr qsizetype kChunkBytes = 64 * 1024;

private:
    qint64 m_maxFrameBytes;
    QByteArray m_chunk;        // small frames, several per read
    qsizetype m_begin = 0;     // first unconsumed byte in m_chunk
    qsizetype m_end = 0;       // one past the last received byte in m_chunk
    QByteArray m_large;        // the payload of a large frame being filled
    qsizetype m_largeFilled = 0;
    bool m_inLarge = false;
};
