#pragma once

#include "admincore.h"
#include "consolecredentials.h"
#include "remotecalls.h"
#include "taskthreadaccounting.h"
#include "vserrorcallback.h"
#include "workerthreads.h"

#include <memory>

/// The core's parts, for tests that check them through a real console. The window and the
/// panels reach them only through the core's narrow interfaces.
struct AdminCoreParts
{
    static std::shared_ptr<VSErrorCallback> errorCallback(const AdminCore &core) { return core.m_errorCallback; }
    static std::shared_ptr<RemoteCalls> remoteCalls(const AdminCore &core) { return core.m_calls; }
    static TaskThreadAccounting &accounting(const AdminCore &core) { return *core.m_accounting; }
    static std::shared_ptr<WorkerThreads> workerThreads(const AdminCore &core) { return core.m_workers; }
    static std::shared_ptr<ConsoleCredentials> credentials(const AdminCore &core) { return core.m_ownCredentials; }
};
