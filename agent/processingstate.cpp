#include "processingstate.h"

bool ProcessingState::isProcessing() const
{
    std::scoped_lock lock(m_mutex);
    return m_processing;
}

void ProcessingState::setProcessing(bool processing)
{
    {
        std::scoped_lock lock(m_mutex);
        m_processing = processing;
    }
    if (!processing)
        m_condition.notify_all();
}

int ProcessingState::taskThreadCount() const
{
    std::scoped_lock lock(m_mutex);
    return m_count;
}

void ProcessingState::begin()
{
    std::unique_lock lock(m_mutex);
    m_condition.wait(lock, [this] { return !m_held; });
    m_held = true;
    m_processing = true;
}

void ProcessingState::end()
{
    {
        std::scoped_lock lock(m_mutex);
        m_held = false;
    }
    m_condition.notify_all();
}

void ProcessingState::increment()
{
    std::scoped_lock lock(m_mutex);
    ++m_count;
}

void ProcessingState::decrement()
{
    std::scoped_lock lock(m_mutex);
    if (--m_count < 1) {
        m_processing = false;
        m_count = 0;
        m_condition.notify_all();
    }
}

void ProcessingState::waitWhileProcessing()
{
    std::unique_lock lock(m_mutex);
    m_condition.wait(lock, [this] { return !m_processing; });
}

void ProcessingState::resetResults()
{
    std::scoped_lock lock(m_resultMutex);
    m_results = QVariantMap();
}

void ProcessingState::setResult(const QString &key, const QVariant &value)
{
    if (key.isEmpty() || !value.isValid())
        return;
    std::scoped_lock lock(m_resultMutex);
    QVariantMap next = m_results;
    next.insert(key, value);
    m_results = std::move(next);
}

QVariantMap ProcessingState::results() const
{
    std::scoped_lock lock(m_resultMutex);
    return m_results;
}
