#include "admincore.h"

#include "consolechannel.h"
#include "consoleinfo.h"
#include "errorobject.h"
#include "serviceicons.h"
#include "taskthreadaccounting.h"
#include "vslog.h"
#include "vsservicegroup.h"
#include "workerthreads.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {
constexpr auto kShutdownWait = 5s;

QString titleOf(const AdminCore::OutlineItem &item)
{
    if (const auto *service = std::get_if<ServicePtr>(&item))
        return (*service)->name();
    return std::get<std::shared_ptr<VSServiceGroup>>(item)->name();
}
} // namespace

RemoteSettings AdminCore::defaultConnectionSettings()
{
    RemoteSettings settings;
    settings.connectTimeout = 10s;
    settings.requestTimeout = 60s;
    settings.replyTimeout = 120s;
    return settings;
}

AdminCore::AdminCore(QObject *parent) : AdminCore(Options(), parent) {}

AdminCore::AdminCore(Options options, QObject *parent)
    : QObject(parent), m_info([&] {
          QVariantMap info = ConsoleInfo::infoDictionary();
          for (auto it = options.info.cbegin(); it != options.info.cend(); ++it)
              info.insert(it.key(), it.value());
          return info;
      }())
{
    qRegisterMetaType<ConsoleNotification>();
    m_defaults.registerDefaults(ConsoleDefaults::registeredDefaults());
    m_channel = ConsoleChannel::create(this);
    m_channel->setNotificationSink([this](const ConsoleNotification &notification) { handleNotification(notification); });
    m_workers = WorkerThreads::create();

    const std::shared_ptr<ConsoleChannel> channel = m_channel;
    TaskThreadAccounting::Hooks accountingHooks;
    // Posted lambdas run only while this object lives (it is the channel's context).
    accountingHooks.endStatusProgress = [channel, this] { channel->post([this] { endStatusProgress(); }); };
    accountingHooks.processingChanged = [channel, this](bool processing) {
        channel->post([this, processing] { Q_EMIT isProcessingChanged(processing); });
    };
    m_accounting = std::make_shared<TaskThreadAccounting>(std::move(accountingHooks));

    VSErrorCallback::Environment environment;
    environment.channel = m_channel;
    environment.workers = m_workers;
    environment.accounting = m_accounting;
    environment.connectionSettings = options.connectionSettings;
    environment.bundleVersion = integerValueOf(m_info.value(QStringLiteral("CFBundleVersion")));
    environment.minClientVersion = integerValueOf(m_info.value(QStringLiteral("VSMinClientVersion")));
    environment.minMdwkVersion = integerValueOf(m_info.value(QStringLiteral("VSMinMDWKVersion")));
    m_errorCallback = VSErrorCallback::initWithParent(this, std::move(environment));

    RemoteCalls::Hooks callHooks;
    callHooks.selectedServices = [channel, this] {
        QList<ServicePtr> selected;
        channel->postAndWait([this, &selected] { selected = updateSelectedServices(); });
        return selected;
    };
    callHooks.startStatusProgress = [channel, this](int clients) {
        RunToken run;
        channel->postAndWait([this, &run, clients] { run = startStatusProgress(clients); });
        return run;
    };
    callHooks.incrementStatusProgress = [channel, this] { channel->post([this] { incrementStatusProgress(); }); };
    m_calls = RemoteCalls::create(m_accounting, m_errorCallback, m_workers, std::move(callHooks));
    m_calls->setProcessorCount(options.processorCount);
}

AdminCore::~AdminCore()
{
    m_accounting->cancelProcessing();
    m_accounting->cancelTaskThreads();
    // From here nothing queued for this object runs, and threads waiting for it wake.
    m_channel->close();
    m_calls->shutDown();
    for (const ServicePtr &service : allServices())
        service->invalidate(false);
    m_workers->shutDown();
    m_workers->waitForAll(kShutdownWait);
}

void AdminCore::setCredentialsProvider(std::shared_ptr<CredentialsProvider> provider)
{
    m_credentials = provider;
    m_calls->setCredentialsProvider(std::move(provider));
}

// ---- the client list -------------------------------------------------------------------------

ServicePtr AdminCore::addManualConnection(const QString &name, const QString &ipAddress, int port)
{
    ServicePtr service = VSService::serviceWithName(name, QString(), ipAddress, port, m_errorCallback);
    addService(service);
    return service;
}

ServicePtr AdminCore::serviceResolved(const ResolvedService &resolved)
{
    ServicePtr service = VSService::serviceWithNetService(resolved, m_errorCallback);
    addService(service);
    return service;
}

void AdminCore::addService(const ServicePtr &service)
{
    if (!service)
        return;
    service->setDelegate(this);
    const QString host = service->hostName();
    bool grouped = false;
    for (const auto &group : std::as_const(m_groups)) {
        if (!host.isEmpty() && group->hostNames().contains(host)) {
            group->addChild(service);
            grouped = true;
            break;
        }
    }
    if (!grouped)
        m_items.append(service);
    sortItems();
    Q_EMIT serviceListChanged();
}

void AdminCore::addGroup(const std::shared_ptr<VSServiceGroup> &group)
{
    if (!group)
        return;
    m_groups.append(group);
    m_items.append(group);
    sortItems();
    Q_EMIT serviceListChanged();
}

void AdminCore::sortItems()
{
    std::stable_sort(m_items.begin(), m_items.end(), [](const OutlineItem &a, const OutlineItem &b) {
        const QString other = titleOf(b);
        if (const auto *service = std::get_if<ServicePtr>(&a))
            return (*service)->compareTitle(other) < 0;
        return std::get<std::shared_ptr<VSServiceGroup>>(a)->compareTitle(other) < 0;
    });
}

void AdminCore::removeFromList(const ServicePtr &service)
{
    if (const auto group = service->parent())
        group->removeChild(service);
    m_items.removeIf([&](const OutlineItem &item) {
        const auto *row = std::get_if<ServicePtr>(&item);
        return row && *row == service;
    });
    m_selection.removeIf([&](const OutlineItem &item) {
        const auto *row = std::get_if<ServicePtr>(&item);
        return row && *row == service;
    });
    m_selectedServices.removeAll(service);
    service->setDelegate(nullptr);
    Q_EMIT serviceListChanged();
}

void AdminCore::removeService(const ServicePtr &service)
{
    if (!service)
        return;
    service->invalidate(false);
    m_updateCounts.remove(service->hostName());
    m_errorCallback->removeErrorsForService(service);
    removeFromList(service);
    sortItems();
}

QList<ServicePtr> AdminCore::allServices() const
{
    QList<ServicePtr> all;
    for (const OutlineItem &item : m_items) {
        if (const auto *service = std::get_if<ServicePtr>(&item))
            all.append(*service);
        else
            all.append(std::get<std::shared_ptr<VSServiceGroup>>(item)->children());
    }
    return all;
}

ServicePtr AdminCore::serviceWithHostName(const QString &hostname) const
{
    if (hostname.isEmpty())
        return nullptr;
    for (const ServicePtr &service : allServices()) {
        if (service->matchesHostName(hostname))
            return service;
    }
    return nullptr;
}

void AdminCore::fetchAllConfigurations(bool startTimeout)
{
    for (const ServicePtr &service : allServices())
        m_workers->start(QStringLiteral("vs-config-fetch"), [service, startTimeout] {
            service->fetchInitialConfiguration(startTimeout);
        });
}

QString AdminCore::friendlyServiceName(const QString &hostname)
{
    for (const QString &suffix : {QStringLiteral(".local."), QStringLiteral(".virtual.")}) {
        if (hostname.endsWith(suffix))
            return hostname.left(hostname.size() - suffix.size());
    }
    return hostname;
}

QByteArray AdminCore::fetchLargeServiceIcon(const ServicePtr &service)
{
    if (!service)
        return {};
    const QString host = service->hostName();
    const QByteArray cached = ServiceIcons::lookup(ServiceIcons::Cache::Large, host);
    if (!cached.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Getting cached large icon for service %@..."), service->name());
        return cached;
    }
    VSLog::appendLog(QStringLiteral("Getting remote large icon for service %@..."), service->name());
    const QVariant answer = m_calls->objectFromRemoteMethod(
        QByteArrayLiteral("computerIcon:"), QVariantMap{{QStringLiteral("width"), 48}, {QStringLiteral("height"), 48}},
        QVariant(), service);
    if (answer.typeId() != QMetaType::QByteArray || answer.toByteArray().isEmpty())
        return {};
    ServiceIcons::store(ServiceIcons::Cache::Large, host, answer.toByteArray());
    return answer.toByteArray();
}

// ---- the selection ---------------------------------------------------------------------------

void AdminCore::setOutlineSelection(const QList<OutlineItem> &rows)
{
    m_selection = rows;
}

QList<ServicePtr> AdminCore::updateSelectedServices()
{
    const QList<OutlineItem> rows = m_selection.isEmpty() ? m_items : m_selection;
    QList<ServicePtr> selected;
    for (const OutlineItem &row : rows) {
        if (const auto *service = std::get_if<ServicePtr>(&row)) {
            if (!selected.contains(*service))
                selected.append(*service);
        } else {
            selected.append(std::get<std::shared_ptr<VSServiceGroup>>(row)->children());
        }
    }
    m_selectedServices = selected;
    return selected;
}

QList<ServicePtr> AdminCore::selectedServices()
{
    QList<ServicePtr> selected;
    m_channel->postAndWait([this, &selected] { selected = updateSelectedServices(); });
    return selected;
}

// ---- processing and the status progress ---------------------------------------------------------

bool AdminCore::isProcessing() const
{
    return m_accounting->isProcessing();
}

bool AdminCore::processingCancelled() const
{
    return m_accounting->processingCancelled();
}

int AdminCore::taskThreadCount() const
{
    return m_accounting->taskThreadCount();
}

void AdminCore::cancelProgress()
{
    m_accounting->cancelProcessing();
    m_accounting->cancelTaskThreads();
}

void AdminCore::setProcessingCancelled()
{
    m_accounting->cancelProcessing();
}

RunToken AdminCore::startStatusProgress(int clients)
{
    const RunToken run = m_accounting->beginRun();
    if (!m_statusProgress.running) {
        m_statusProgress = StatusProgress{true, 0, clients, clients <= 1};
    } else {
        m_statusProgress.maximum += clients;   // a fan-out joining the run in progress
        m_statusProgress.indeterminate = m_statusProgress.maximum <= 1;
    }
    Q_EMIT statusProgressChanged();
    return run;
}

void AdminCore::incrementStatusProgress()
{
    if (!m_statusProgress.running)
        return;
    ++m_statusProgress.value;
    Q_EMIT statusProgressChanged();
}

void AdminCore::endStatusProgress()
{
    const bool wasRunning = m_statusProgress.running;
    m_statusProgress.running = false;
    if (wasRunning)
        Q_EMIT statusProgressChanged();
}

// ---- notifications ---------------------------------------------------------------------------

void AdminCore::handleNotification(const ConsoleNotification &notification)
{
    if (notification.name == ConsoleNotificationName::postLocalError) {
        const qint64 code = integerValueOf(notification.userInfo.value(QStringLiteral("errorcode")));
        const QString host = notification.userInfo.value(QStringLiteral("hostname")).toString();
        if (code >= 1 && !host.isEmpty())
            m_errorCallback->addErrorToQueue(ErrorObject::mdwk(code), host);
    } else if (notification.name == ConsoleNotificationName::taskFinished) {
        if (notification.service)
            m_accounting->agentTaskFinished(notification.service->id());
    } else if (notification.name == ConsoleNotificationName::serviceInvalidated) {
        VSLog::appendLog(QStringLiteral("Invalidating service..."));
        if (notification.service)
            removeFromList(notification.service);
    }
    Q_EMIT notificationPosted(notification);
}

// ---- delegate and parent -----------------------------------------------------------------------

void AdminCore::serviceConnected(const ServicePtr &service)
{
    Q_UNUSED(service)
    reloadServiceOutlineView();
}

void AdminCore::setSoftwareUpdateCount(const QVariant &count, const QString &hostname)
{
    if (hostname.isEmpty())
        return;
    if (integerValueOf(count) <= 0)
        m_updateCounts.remove(hostname);
    else
        m_updateCounts.insert(hostname, integerValueOf(count));
}

void AdminCore::updateSoftwareUpdateCountForItem(const ServicePtr &service)
{
    // Asking the workstation for a fresh count belongs to the software-update panel; until it
    // exists the console keeps the count it has.
    Q_UNUSED(service)
}

void AdminCore::displayCrashDialogForClient(const ServicePtr &service, const QString &log)
{
    Q_EMIT crashLogReported(service, log);
}

void AdminCore::reloadServiceOutlineView()
{
    Q_EMIT notificationPosted(ConsoleNotification{ConsoleNotificationName::serviceRefresh, {}, {}});
}

void AdminCore::removeStoredPasswordForHost(const QString &hostname)
{
    if (m_credentials && !hostname.isEmpty())
        m_credentials->removeStoredPasswordForHost(hostname);
}

void AdminCore::faultlensAddLogs(const QVariantList &logs, const QString &hostname)
{
    Q_EMIT faultlensLogsAdded(logs, hostname);
}
