/*
 * Keeps the reserved bytes per key and in all under one mutex. Both limits are checked before
 * either total changes, so a refusal leaves nothing to undo.
 */
#include "framebudget_p.h"

qint64 FrameBudget::reserved() const
{
    std::scoped_lock lock(m_mutex);
    return m_total;
}

Result<void> FrameBudget::reserve(const QByteArray &key, qint64 bytes)
{
    std::scoped_lock lock(m_mutex);
    const qint64 ofKey = m_byKey.value(key);
    // A limit may be reached exactly: with 60 of 100 bytes reserved, 40 more pass and 41 are
    // refused. A key not in the table counts as zero.
    if (ofKey + bytes > m_perKey)
        return Failure{QStringLiteral("a frame of %1 bytes would take what this peer's key has under way (%2 bytes) past %3 bytes")
                           .arg(bytes)
                           .arg(ofKey)
                           .arg(m_perKey)};
    if (m_total + bytes > m_inAll)
        return Failure{QStringLiteral("a frame of %1 bytes would take what every peer has under way (%2 bytes) past %3 bytes")
                           .arg(bytes)
                           .arg(m_total)
                           .arg(m_inAll)};
    m_byKey[key] = ofKey + bytes;
    m_total += bytes;
    return {};
}

void FrameBudget::release(const QByteArray &key, qint64 bytes)
{
    std::scoped_lock lock(m_mutex);
    const auto it = m_byKey.find(key);
    if (it == m_byKey.end())
        return;
    *it -= bytes;
    m_total -= bytes;
    if (*it <= 0)
        m_byKey.erase(it);
}
