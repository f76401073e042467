#pragma once

#include "result.h"

#include <QByteArray>
#include <QHash>

#include <memory>
#include <mutex>

/// What the frames being received may hold in memory, per peer key and in all: each frame that
/// gets buffers of its own (a large message or data) reserves its whole size when its lengths
/// arrive and gives it back when it is taken whole or its connection goes. A frame that would take
/// its key's reservations, or everybody's, past the limit is refused, and its connection ends: a
/// console cannot make the other side hold more than that by starting many large frames on many
/// connections at once. Thread-safe.
class FrameBudget final : public std::enable_shared_from_this<FrameBudget>
{
public:
    FrameBudget(qint64 perKey, qint64 inAll) : m_perKey(perKey), m_inAll(inAll) {}

    /// One key's share, held by each of its connections' frame assemblers.
    class Account
    {
    public:
        Account(std::shared_ptr<FrameBudget> budget, QByteArray key) : m_budget(std::move(budget)), m_key(std::move(key)) {}
        /// Reserves `bytes` for a frame, or says why not.
        Result<void> reserve(qint64 bytes) { return m_budget->reserve(m_key, bytes); }
        void release(qint64 bytes) { m_budget->release(m_key, bytes); }

    private:
        const std::shared_ptr<FrameBudget> m_budget;
        const QByteArray m_key;
    };

    std::shared_ptr<Account> accountFor(const QByteArray &key) { return std::make_shared<Account>(shared_from_this(), key); }
    /// What is reserved now, in all.
    qint64 reserved() const;

private:
    Result<void> reserve(const QByteArray &key, qint64 bytes);
    void release(const QByteArray &key, qint64 bytes);

    const qint64 m_perKey;
    const qint64 m_inAll;
    mutable std::mutex m_mutex;        // guards the two below
    QHash<QByteArray, qint64> m_byKey; // keys with something reserved
    qint64 m_total = 0;
};
