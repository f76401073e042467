// System information for the consoles and the difference finder.
#include "systeminfoarea.h"

#include "vsexception.h"
#include "vslog.h"
#include "vssysinfo.h"

QVariantMap SystemInfoArea::systemSpecs()
{
    return VSSysInfo::systemSpecs();
}

QVariantMap SystemInfoArea::diffFinderSystemInfo()
{
    VSLog::appendLog(QStringLiteral("Getting system info for Difference Finder..."));
    std::scoped_lock lock(m_mutex);
    // Filled once and never refreshed. If systemProfile() throws, the optional stays empty and the
    // next caller gathers again.
    if (!m_systemInfo)
        m_systemInfo = VSSysInfo::systemProfile();
    return *m_systemInfo;
}

void SystemInfoArea::cacheDiffFinderSystemInfo()
{
    // The returned copy is dropped, as only the filled cache matters; after a failure a later
    // request simply gathers the profile itself.
    try {
        diffFinderSystemInfo();
    } catch (const std::exception &e) {
        VSException::logException(e, "-[AppController cacheDiffFinderSystemInfo]");
    }
}
