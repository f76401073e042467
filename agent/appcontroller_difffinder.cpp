// The system information of the difference finder: gathered once, served from the copy.
#include "appcontroller.h"

#include "vsexception.h"
#include "vslog.h"
#include "vssysinfo.h"

// Answers requests for the system profile from one stored copy, which a worker begun at start-up
// fills early so that a console seldom has to wait for it.
void AppController::addDiffFinderOperations()
{
    addOperation("diffFinderSystemInfo", [this](const QVariantList &) { return QVariant(diffFinderSystemInfo()); });
}

QVariantMap AppController::diffFinderSystemInfo()
{
    VSLog::appendLog(QStringLiteral("Getting system info for Difference Finder..."));
    // Held while the profile is gathered: a request that arrives during the start-up fill waits
    // for that result instead of gathering a second one.
    std::scoped_lock lock(m_diffFinderMutex);
    if (!m_diffFinderSystemInfo)
        m_diffFinderSystemInfo = VSSysInfo::systemProfile();
    return *m_diffFinderSystemInfo;
}

// Runs as the body of a worker thread, where an exception that escaped would end the process.
void AppController::cacheDiffFinderSystemInfo()
{
    try {
        diffFinderSystemInfo();
    } catch (const std::exception &e) {
        VSException::logException(e, "-[AppController cacheDiffFinderSystemInfo]");
    }
}
