#include "frameassembler.h"

#include <QtEndian>

#include <cstring>

FrameAssembler::FrameAssembler(qint64 maxFrameBytes)
    : m_maxFrameBytes(maxFrameBytes), m_chunk(kChunkBytes + 4, Qt::Uninitialized)
{}

char *FrameAssembler::readSpace(qsizetype *room)
{
    if (m_inLarge) {
        *room = m_large.size() - m_largeFilled;
        return m_large.data() + m_largeFilled;
    }
    if (m_end == m_chunk.size()) {
        // Move the unconsumed start of a frame to the front to make room.
        std::memmove(m_chunk.data(), m_chunk.constData() + m_begin, size_t(m_end - m_begin));
        m_end -= m_begin;
        m_begin = 0;
    }
    *room = m_chunk.size() - m_end;
    return m_chunk.data() + m_end;
}

void FrameAssembler::commit(qsizetype count)
{
    if (m_inLarge)
        m_largeFilled += count;
    else
        m_end += count;
}

Result<QList<QByteArray>> FrameAssembler::feed(const char *data, qsizetype count)
{
    QList<QByteArray> frames;
    while (true) {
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

Result<std::optional<QByteArray>> FrameAssembler::takeFrame()
{
    if (m_inLarge) {
        if (m_largeFilled < m_large.size())
            return std::optional<QByteArray>();
        m_inLarge = false;
        m_largeFilled = 0;
        return std::optional<QByteArray>(std::exchange(m_large, QByteArray()));
    }
    const qsizetype available = m_end - m_begin;
    if (available < 4)
        return std::optional<QByteArray>();
    const quint32 length = qFromBigEndian<quint32>(m_chunk.constData() + m_begin);
    if (qint64(length) > m_maxFrameBytes)
        return Failure{QStringLiteral("a frame of %1 bytes is over the limit of %2 bytes")
                           .arg(length)
                           .arg(m_maxFrameBytes)};
    if (available - 4 >= qsizetype(length)) {
        QByteArray payload(m_chunk.constData() + m_begin + 4, qsizetype(length));
        m_begin += 4 + qsizetype(length);
        if (m_begin == m_end)
            m_begin = m_end = 0;
        return std::optional<QByteArray>(std::move(payload));
    }
    if (qsizetype(length) > kChunkBytes) {
        // Its own buffer, filled in place from here on. The memory is only touched as bytes
        // arrive, so a peer that announces a large frame and sends little costs little.
        m_large = QByteArray(qsizetype(length), Qt::Uninitialized);
        m_largeFilled = available - 4;
        std::memcpy(m_large.data(), m_chunk.constData() + m_begin + 4, size_t(m_largeFilled));
        m_begin = m_end = 0;
        m_inLarge = true;
    }
    return std::optional<QByteArray>();
}

bool FrameAssembler::hasPartialFrame() const
{
    return m_inLarge || m_end > m_begin;
}
