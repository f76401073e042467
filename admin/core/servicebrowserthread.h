#pragma once

#include "vsservice.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QThread;

/// The console's search for agents: a thread of its own ("vs-browser") runs the DNS-SD browser
/// and the resolution of every service it finds, from start() to stop(). Each resolved service
/// and each lost one is handed to the hooks, in the order the events came, on that thread; the
/// hooks hand them to the main thread and wait there, so the client list changes only on the
/// main thread.
///
/// A service is resolved on every interface and protocol it was seen on, so the client learns
/// all of its addresses. A resolution that finds no address within the time-out is logged and
/// forgotten; a service lost while it resolves is never handed over. Without the DNS-SD daemon
/// the search is tried again every 10 s; the log names the failure once, and again only when it
/// changes or the search works again.
///
/// Owned by the console; start() and stop() on the main thread. stop() joins the thread: the
/// hooks must not be waiting for the main thread by then (the console closes its channel first).
class ServiceBrowserThread final
{
public:
    struct Hooks
    {
        /// A service resolved (browser thread).
        std::function<void(const ResolvedService &service)> resolved;
        /// A service found before is gone (browser thread).
        std::function<void(const QString &name)> removed;
    };

    ServiceBrowserThread(QString type, Hooks hooks, std::chrono::milliseconds resolveTimeout = std::chrono::seconds(20),
                         std::chrono::milliseconds searchRetry = std::chrono::seconds(10));
    ~ServiceBrowserThread();
    ServiceBrowserThread(const ServiceBrowserThread &) = delete;
    ServiceBrowserThread &operator=(const ServiceBrowserThread &) = delete;

    /// Starts the thread; does nothing when it runs.
    void start();
    /// Ends the search and joins the thread. Idempotent.
    void stop();
    /// The client of the service `name` went while the service may still be announced (its
    /// agent quit and may be starting again): unless it is resolved anew meanwhile, it is
    /// resolved again in 3 s when the search still lists it. Any thread; returns at once.
    void recheck(const QString &name);
    /// Whether the search runs (the daemon answered and the thread has not ended).
    bool isBrowsing() const { return m_isBrowsing.load(); }

private:
    class Thread;

    const QString m_type;
    const Hooks m_hooks;
    const std::chrono::milliseconds m_resolveTimeout;
    const std::chrono::milliseconds m_searchRetry;
    std::atomic<bool> m_isBrowsing{false};
    std::unique_ptr<Thread> m_thread;   // declared last: stopped and joined first
};
