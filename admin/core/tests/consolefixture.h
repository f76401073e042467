#pragma once

#include "admincore.h"
#include "admincoreparts.h"
#include "agentcalls.h"
#include "fanoutjob.h"
#include "jobrecord.h"
#include "temproot.h"
#include "testagentprocess.h"
#include "vslog.h"

#include <QObject>

#include <future>
#include <memory>

/// A console core in a scratch root, with every notification it posted recorded, and helpers to
/// run console work on a worker thread while the main thread serves the core.
struct ConsoleFixture
{
    static AdminCore::Options options(int processors = 0, QVariantMap info = {})
    {
        AdminCore::Options options;
        options.connectionSettings.connectTimeout = std::chrono::seconds(5);
        options.connectionSettings.replyTimeout = std::chrono::seconds(20);
        options.processorCount = processors;
        options.info = std::move(info);
        return options;
    }

    ConsoleFixture() : ConsoleFixture(options()) {}
    explicit ConsoleFixture(AdminCore::Options coreOptions)
    {
        VSLog::createNewLog(QStringLiteral("ConsoleTest"));
        core = std::make_unique<AdminCore>(std::move(coreOptions));
        QObject::connect(core.get(), &AdminCore::notificationPosted, core.get(),
                         [this](const ConsoleNotification &notification) { notifications.append(notification); });
    }
    ~ConsoleFixture() { core.reset(); }

    ServicePtr manualClient(const TestAgentProcess &agent, const QString &name)
    {
        return core->addManualConnection(name, QStringLiteral("127.0.0.1"), agent.port());
    }
    static bool configured(const ServicePtr &service)
    {
        const VSService::State fields = service->state();
        return service->connection().connected && !fields.configDict.isEmpty() && !fields.isProcessing;
    }
    static bool waitConfigured(const ServicePtr &service)
    {
        return TempRoot::waitUntil([&] { return configured(service); });
    }
    int posted(const QString &name, const ServicePtr &service = nullptr) const
    {
        int count = 0;
        for (const ConsoleNotification &n : notifications)
            count += n.name == name && (!service || n.service == service) ? 1 : 0;
        return count;
    }
    static QString log()
    {
        VSLog::finishWriting();
        return QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    }

    /// Runs `work` on a new thread; the main thread goes on serving the core.
    template <typename F>
    static auto onWorker(F &&work)
    {
        return std::async(std::launch::async, std::forward<F>(work));
    }
    template <typename T>
    static bool finished(std::future<T> &future, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        return TempRoot::waitUntil([&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                                   limit);
    }

    /// Starts `call` over `clients` as a panel does (the job a child of `context`); the record
    /// keeps what the job showed at its end, after the job has gone.
    JobRecord start(const AgentCall &call, const QList<ServicePtr> &clients, QObject *context)
    {
        QList<ClientRow> rows;
        for (const ServicePtr &client : clients)
            rows.append(client->row());
        return JobRecord(core->agentCalls().start(call, rows, context));
    }
    /// Serves the main thread until the job has ended.
    static bool finished(const JobRecord &job, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        return TempRoot::waitUntil([&job] { return job.isFinished(); }, limit);
    }

    TempRoot root;
    std::unique_ptr<AdminCore> core;
    QList<ConsoleNotification> notifications;
};
