#include "servicebrowserthread.h"

#include "mainthreadchannel.h"
#include "vslog.h"
#include "vsnetservice.h"
#include "vsnetservicebrowser.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <map>
#include <mutex>

using namespace std::chrono_literals;

namespace {
// Avahi reports a service once per interface and protocol, in a quick burst; the resolution
// waits this long after the first sighting so that it covers all of them.
constexpr auto kSightingSettle = 100ms;
// Once the first address is known, the others (one per sighting) have this long to come.
constexpr auto kAddressSettle = 250ms;
// A retried search that has not failed after this long works again.
constexpr auto kSearchSettle = 2s;
// A service whose client went while the search still lists it is looked at again after this
// long: longer than the withdrawal of a quitting agent takes to arrive.
constexpr auto kRecheckDelay = 3s;
} // namespace

class ServiceBrowserThread::Thread final : public QThread
{
public:
    explicit Thread(ServiceBrowserThread &owner) : m_owner(owner) { setObjectName(QStringLiteral("vs-browser")); }

    // Any thread.
    void recheck(const QString &name)
    {
        std::scoped_lock lock(m_contextMutex);
        if (m_context)
            postTo(m_context, [this, name] { m_recheck(name); });
    }

protected:
    void run() override
    {
        QObject context;
        VSNetServiceBrowser browser;
        // name -> the resolution under way (or about to start); owned here, on this thread
        std::map<QString, std::unique_ptr<VSNetService>> resolving;
        // name -> how many resolutions were handed over
        std::map<QString, quint64> handedOver;

        auto handOver = [&](const QString &name) {
            const auto found = resolving.find(name);
            if (found == resolving.end())
                return;
            VSNetService *service = found->second.release();
            resolving.erase(found);
            ++handedOver[name];
            const ResolvedService resolved = ResolvedService::fromNetService(*service);
            service->stop();
            service->deleteLater();   // this may run inside one of its signals
            if (m_owner.m_hooks.resolved)
                m_owner.m_hooks.resolved(resolved);
        };

        auto resolve = [&](const QString &name) {
            DiscoveredService current;
            bool seen = false;
            for (const DiscoveredService &service : browser.services()) {
                if (service.name == name) {
                    current = service;
                    seen = true;
                }
            }
            if (!seen || resolving.count(name))
                return;   // lost meanwhile, or already resolving
            VSLog::appendLog(QStringLiteral("Resolving %@..."), name);
            auto service = std::make_unique<VSNetService>(current);
            VSNetService *raw = service.get();
            const qsizetype sightings = std::max<qsizetype>(1, current.instances.size());
            auto settling = std::make_shared<bool>(false);
            QObject::connect(raw, &VSNetService::didResolveAddress, &context, [&, raw, name, sightings, settling] {
                if (raw->addresses().size() >= sightings) {
                    handOver(name);
                } else if (!*settling) {
                    *settling = true;
                    QTimer::singleShot(kAddressSettle, raw, [&, name] { handOver(name); });
                }
            });
            QObject::connect(raw, &VSNetService::didNotResolve, &context, [&, raw, name](const Failure &why) {
                VSLog::appendLog(QStringLiteral("Unable to resolve %@: %@"), name, why.what);
                const auto found = resolving.find(name);
                if (found != resolving.end() && found->second.get() == raw) {
                    found->second.release()->deleteLater();   // we are inside its signal
                    resolving.erase(found);
                }
            });
            resolving.emplace(name, std::move(service));
            raw->resolveWithTimeout(m_owner.m_resolveTimeout);
        };

        QObject::connect(&browser, &VSNetServiceBrowser::didFindService, &context, [&](const DiscoveredService &found) {
            VSLog::appendLog(QStringLiteral("Service found: %@"), found.name);
            QTimer::singleShot(kSightingSettle, &context, [&, name = found.name] { resolve(name); });
        });
        QObject::connect(&browser, &VSNetServiceBrowser::didRemoveService, &context, [&](const DiscoveredService &lost) {
            // A resolution still under way is dropped: its client would outlive the service.
            if (const auto found = resolving.find(lost.name); found != resolving.end()) {
                found->second.release()->deleteLater();
                resolving.erase(found);
            }
            if (m_owner.m_hooks.removed)
                m_owner.m_hooks.removed(lost.name);
        });
        QObject::connect(&browser, &VSNetServiceBrowser::didNotSearch, &context, [&](const Failure &why) {
            // Tried again and again while the daemon is away: said once, and again on a change.
            if (why.what != m_lastFailure)
                VSLog::appendLog(QStringLiteral("Unable to browse for services: %@"), why.what);
            m_lastFailure = why.what;
            ++m_failures;
            m_owner.m_isBrowsing = false;
            QTimer::singleShot(m_owner.m_searchRetry, &context, [&] { search(browser, context); });
        });

        // An agent that quits and starts again at once may announce itself before its old
        // announcement is withdrawn: the search then sees one service all along and never
        // reports the new one. A service still listed a while after its client went, and not
        // resolved meanwhile, is resolved again.
        m_recheck = [&](const QString &name) {
            const quint64 mark = handedOver[name];
            QTimer::singleShot(kRecheckDelay, &context, [&, name, mark] {
                if (handedOver[name] == mark)
                    resolve(name);
            });
        };
        {
            std::scoped_lock lock(m_contextMutex);
            m_context = &context;
        }

        search(browser, context);
        exec();
        {
            std::scoped_lock lock(m_contextMutex);
            m_context = nullptr;
        }
        m_owner.m_isBrowsing = false;
        resolving.clear();
        VSLog::appendLog(QStringLiteral("Browser run loop finished"));
    }

private:
    void search(VSNetServiceBrowser &browser, QObject &context)
    {
        const bool retrying = !m_lastFailure.isEmpty();
        if (!retrying)
            VSLog::appendLog(QStringLiteral("Browsing for services..."));
        browser.searchForServicesOfType(m_owner.m_type);
        if (!retrying)
            VSLog::appendLog(QStringLiteral("Browser run loop started"));
        m_owner.m_isBrowsing = true;
        if (retrying) {
            QTimer::singleShot(kSearchSettle, &context, [this, failures = m_failures] {
                if (m_failures != failures || m_lastFailure.isEmpty())
                    return;   // failed again meanwhile
                VSLog::appendLog(QStringLiteral("Browsing for services again: the search works."));
                m_lastFailure.clear();
            });
        }
    }

    ServiceBrowserThread &m_owner;
    std::mutex m_contextMutex;
    QObject *m_context = nullptr;                          // under m_contextMutex; lives in run()
    std::function<void(const QString &)> m_recheck;        // this thread only
    QString m_lastFailure;                                  // the search's failure as logged; empty: it works
    quint64 m_failures = 0;                                 // searches that failed so far
};

ServiceBrowserThread::ServiceBrowserThread(QString type, Hooks hooks, std::chrono::milliseconds resolveTimeout,
                                           std::chrono::milliseconds searchRetry)
    : m_type(std::move(type)), m_hooks(std::move(hooks)), m_resolveTimeout(resolveTimeout), m_searchRetry(searchRetry)
{}

ServiceBrowserThread::~ServiceBrowserThread()
{
    stop();
}

void ServiceBrowserThread::start()
{
    if (m_thread)
        return;
    m_thread = std::make_unique<Thread>(*this);
    m_thread->start();
}

void ServiceBrowserThread::recheck(const QString &name)
{
    if (m_thread)
        m_thread->recheck(name);
}

void ServiceBrowserThread::stop()
{
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}
