/*
 * Cuts received bytes into frames with a state machine: eight bytes of lengths, then optional
 * data, then the message. Small messages gather in one shared chunk, while data and larger
 * messages fill buffers of their own; the stage decides where the next bytes land. A caller takes
 * frames until none is whole, then writes at readSpace() and reports it with commit(); feed() runs
 * that cycle over a block of memory. A frame with its own buffers keeps its reservation until it
 * is taken or the assembler goes.
 */
#include "frameassembler.h"

#include <QtEndian>

#include <cstring>

FrameAssembler::FrameAssembler(qint64 maxFrameBytes)
    : m_maxFrameBytes(maxFrameBytes), m_chunk(new char[size_t(kChunkSize)])
{}

FrameAssembler::~FrameAssembler()
{
    releaseReservation();
}

void FrameAssembler::releaseReservation()
{
    if (m_reserved > 0 && m_account)
        m_account->release(m_reserved);
    // Zeroed so that the destructor cannot give back again what a finished take has already
    // released.
    m_reserved = 0;
}

// The room ends with this frame's buffer, so a read cannot run into the bytes of the next frame.
char *FrameAssembler::ownSpace(qsizetype *room)
{
    QByteArray &own = m_stage == Stage::Data ? m_frame.data : m_frame.cbor;
    *room = own.size() - m_filled;
    return own.data() + m_filled;
}

void FrameAssembler::compact()
{
    // Move the unconsumed start of a frame to the front to make room.
    std::memmove(m_chunk.get(), m_chunk.get() + m_begin, size_t(m_end - m_begin));
    m_end -= m_begin;
    m_begin = 0;
}

Result<QList<RemoteFrame>> FrameAssembler::feed(const char *data, qsizetype count)
{
    QList<RemoteFrame> frames;
    while (true) {
        // Whole frames go first: a filled buffer of the frame's own offers no room until a take
        // moves the stage on. A failure also drops the frames gathered earlier in this call.
        for (;;) {
            auto taken = takeFrame();
            if (!taken.ok())
                return taken.failure();
            if (!taken.value())
                break;
            frames.append(std::move(*taken.value()));
        }
        if (count == 0)
            return frames;
        qsizetype room = 0;
        char *space = readSpace(&room);
        const qsizetype now = std::min(room, count);
        std::memcpy(space, data, size_t(now));
        commit(now);
        data += now;
        count -= now;
    }
}

Result<std::optional<RemoteFrame>> FrameAssembler::takeFrame()
{
    FrameView view;
    const Result<bool> taken = takeFrameView(&view);
    if (!taken.ok())
        return taken.failure();
    if (!taken.value())
        return std::optional<RemoteFrame>();
    RemoteFrame frame{std::move(view.data), std::move(view.owned)};
    // A small message is only a view into the chunk, which later reads overwrite, so it is copied
    // here; a large one has already moved in with `owned`.
    if (frame.cbor.isEmpty() && !view.cbor.isEmpty())
        frame.cbor = view.cbor.toByteArray();
    return std::optional<RemoteFrame>(std::move(frame));
}

Result<bool> FrameAssembler::takeFrameView(FrameView *frame)
{
    for (;;) {
        const qsizetype available = m_end - m_begin;
        switch (m_stage) {
        case Stage::Lengths: {
            if (available < 8)
                return false;
            const quint32 length = qFromBigEndian<quint32>(m_chunk.get() + m_begin);
            const quint32 dataBytes = qFromBigEndian<quint32>(m_chunk.get() + m_begin + 4);
            if (qint64(length) > m_maxFrameBytes)
                return Failure{QStringLiteral("a frame of %1 bytes is over the limit of %2 bytes")
                                   .arg(length)
                                   .arg(m_maxFrameBytes)};
            // The first length counts the four bytes of the second: lengths 20 and 6 leave a
            // message of 20 - 4 - 6 = 10 bytes. Testing for less than 4 first keeps the unsigned
            // subtraction from wrapping.
            if (length < 4 || dataBytes > length - 4)
                return Failure{QStringLiteral("a frame with impossible lengths (%1, %2)").arg(length).arg(dataBytes)};
            const qsizetype messageBytes = qsizetype(length - 4 - dataBytes);
            if (m_account && (dataBytes > 0 || messageBytes > kChunkBytes)) {
                // Buffers of its own: they count against what the peer may have under way.
                if (const Result<void> reserved = m_account->reserve(length); !reserved)
                    return reserved.failure();
                m_reserved = length;
            }
            m_begin += 8;
            m_messageBytes = messageBytes;
            m_filled = 0;   // m_frame is empty here: each take moves its buffers out
            if (dataBytes > 0) {
                // Its own buffer, filled in place. Memory is only touched as bytes arrive, so a
                // peer that announces much and sends little costs little.
                m_frame.data = QByteArray(qsizetype(dataBytes), Qt::Uninitialized);
                // Data that arrived behind the lengths is in the chunk already. With 100 bytes
                // announced and 30 there, filling goes on at 30; anything past the data stays in
                // the chunk for the message.
                m_filled = std::min(m_end - m_begin, qsizetype(dataBytes));
                std::memcpy(m_frame.data.data(), m_chunk.get() + m_begin, size_t(m_filled));
                m_begin += m_filled;
                m_stage = Stage::Data;
            } else {
                m_stage = Stage::Message;
            }
            break;
        }
        case Stage::Data:
            if (m_filled < m_frame.data.size())
                return false;
            m_stage = Stage::Message;
            m_filled = 0;
            break;
        case Stage::Message:
            if (available >= m_messageBytes) {
                // The caller may reuse a view, so what an earlier take left in it must be
                // replaced, even by nothing.
                if (!m_frame.data.isNull() || !frame->data.isNull())
                    frame->data = std::exchange(m_frame.data, QByteArray());
                if (!frame->owned.isNull())
                    frame->owned = QByteArray();
                frame->cbor = QByteArrayView(m_chunk.get() + m_begin, m_messageBytes);
                m_begin += m_messageBytes;
                if (m_begin == m_end)
                    m_begin = m_end = 0;   // the bytes stay put until the next read
                m_stage = Stage::Lengths;
                releaseReservation();
                return true;
            }
            // The chunk holds less than the whole message here, so all its bytes belong to this
            // message and it can be emptied. Of 100000 bytes with 20000 present, 80000 are then
            // read straight into the new buffer.
            if (m_messageBytes > kChunkBytes) {
                m_frame.cbor = QByteArray(m_messageBytes, Qt::Uninitialized);
                m_filled = available;
                std::memcpy(m_frame.cbor.data(), m_chunk.get() + m_begin, size_t(available));
                m_begin = m_end = 0;
                m_stage = Stage::LargeMessage;
                break;
            }
            return false;
        case Stage::LargeMessage:
            if (m_filled < m_frame.cbor.size())
                return false;
            m_stage = Stage::Lengths;
            m_filled = 0;
            frame->data = std::exchange(m_frame.data, QByteArray());
            frame->owned = std::exchange(m_frame.cbor, QByteArray());
            frame->cbor = frame->owned;
            releaseReservation();
            return true;
        }
    }
}

bool FrameAssembler::hasPartialFrame() const
{
    return m_stage != Stage::Lengths || m_end > m_begin;
}
