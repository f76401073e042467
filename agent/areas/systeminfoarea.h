#pragma once

#include <QVariantMap>

#include <mutex>
#include <optional>

/// System information: the facts the console shows for a workstation (gathered afresh), and the
/// difference finder's system profile (gathered once per run and served from the copy). Any
/// thread.
class SystemInfoArea final
{
public:
    QVariantMap systemSpecs();
    /// The system profile: the first caller gathers it while holding the cache's lock, so a
    /// caller that comes meanwhile waits and gets the same copy. Blocks (seconds for the first
    /// gathering).
    QVariantMap diffFinderSystemInfo();
    /// Fills the cache (the start-up's worker); an exception is logged.
    void cacheDiffFinderSystemInfo();

private:
    std::mutex m_mutex;
    std::optional<QVariantMap> m_systemInfo;   // guarded by m_mutex
};
