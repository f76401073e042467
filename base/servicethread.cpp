/*
 * Runs a body on its own thread, steered by a stop flag that stays set and a wake flag that one
 * pause uses up. Both change under m_mutex before the notify, so a request made before pauseFor()
 * starts to wait is not lost.
 */
#include "servicethread.h"

#include <pthread.h>

ServiceThread::ServiceThread(QString name, std::function<void(ServiceThread &)> body)
    : m_name(std::move(name))
{
    m_thread = std::thread([this, body = std::move(body)] {
        setCurrentThreadName(m_name);
        body(*this);
    });
}

ServiceThread::~ServiceThread()
{
    requestStop();
    join();
}

void ServiceThread::requestStop()
{
    {
        std::scoped_lock lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

bool ServiceThread::stopRequested() const
{
    std::scoped_lock lock(m_mutex);
    return m_stop;
}

bool ServiceThread::pauseFor(std::chrono::milliseconds span)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, span, [this] { return m_stop || m_woken; });
    // Several wake() calls before one pause count as one, so the body must look for all waiting
    // work.
    m_woken = false;
    return !m_stop;
}

void ServiceThread::wake()
{
    {
        std::scoped_lock lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

void ServiceThread::join()
{
    // No longer joinable after the first join, so the destructor may follow an explicit join().
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void setCurrentThreadName(const QString &name)
{
    pthread_setname_np(pthread_self(), name.left(15).toUtf8().constData());
}
