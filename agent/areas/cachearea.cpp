// Cache cleaning (Rigwarden) and component removal (Purgewright): long runs that end for the
// consoles with one "taskFinished", whichever comes first of the run's own end, the tool's
// "VSMDWKTaskFinished" and the completion timer.
#include "cachearea.h"

#include "errorcodes.h"
#include "toollookup.h"
#include "toolrun.h"
#include "vslog.h"

using namespace std::chrono_literals;

namespace {

const QString kRigwardenID = QStringLiteral("com.vellastone.Rigwarden");
const QString kPurgewrightID = QStringLiteral("com.vellastone.Purgewright");
using namespace AgentErrors;
constexpr double kCleaningCompletion = 300;
constexpr double kRemovalCompletion = 600;
constexpr auto kCleaningTimeout = 60s;
constexpr auto kRemovalTimeout = 360s;

/// The component number as the console sends it (a number; digits as text are taken too).
std::optional<qint64> componentNumberOf(const QVariant &value)
{
    bool isNumber = false;
    qint64 number = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        number = value.toLongLong(&isNumber);
        break;
    case QMetaType::QString:
        number = value.toString().trimmed().toLongLong(&isNumber);
        break;
    default:
        break;
    }
    return isNumber ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

CacheArea::CacheArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AdministratorRights> rights)
    : m_consoles(std::move(consoles)),
      m_rights(std::move(rights))
{
}

void CacheArea::rigwardenTrashCaches(const QVariant &authInfo, const QVariant &settings)
{
    const QVariant given = settings.toMap().value(QStringLiteral("obj1"));
    const QString caches = given.typeId() == QMetaType::QString ? given.toString() : QString();
    m_consoles->shouldPostFinishedTaskWithTimeout(kCleaningCompletion);
    VSLog::appendLog(QStringLiteral("Trashing caches %@"), caches);
    // The list goes to the tool as one argument (none: an empty one); it may not read as one of
    // the tool's options nor hold a line break.
    const Result<ToolArgument> list = ToolArgument::checkedOrEmpty(caches, ToolArguments::Kind::Value);
    if (!list) {
        m_consoles->refuseArgument(QStringLiteral("argument"), list.failure());
        m_consoles->postFinishedTask();
        return;
    }
    const QString executable =
        ToolLookup::findTool(kRigwardenID, QStringLiteral("Cannot find the location of the Rigwarden application"));
    if (executable.isEmpty()) {
        m_consoles->postFinishedTask();
        return;
    }
    VSLog::appendLog(QStringLiteral("Launching task..."));
    finishToolRun(executable, {"-clearcaches", list.value(), "-force"}, authInfo, kCleaningTimeout);
}

void CacheArea::purgewrightRemoveApps(const QVariant &authInfo, const QVariant &settings)
{
    const std::optional<qint64> components = componentNumberOf(settings.toMap().value(QStringLiteral("obj1")));
    m_consoles->shouldPostFinishedTaskWithTimeout(kRemovalCompletion);
    if (!components) {
        const QString text = QStringLiteral("Unable to remove Final Cut Studio application - no app ID found");
        VSLog::appendLog(QStringLiteral("%@"), text);
        m_consoles->postErrorString(text, QVariant());
        m_consoles->postFinishedTask();
        return;
    }
    VSLog::appendLog(QStringLiteral("Removing Final Cut Studio app id %i with Purgewright..."), *components);
    const QString executable =
        ToolLookup::findTool(kPurgewrightID, QStringLiteral("Cannot find the location of the Purgewright application"));
    if (executable.isEmpty()) {
        m_consoles->postErrorWithCode(kNotFound, kPurgewrightID);
        m_consoles->postFinishedTask();
        return;
    }
    const Result<ToolArgument> component = ToolArgument::number(*components);
    if (!component) {
        m_consoles->refuseArgument(QStringLiteral("argument"), component.failure());
        m_consoles->postFinishedTask();
        return;
    }
    VSLog::appendLog(QStringLiteral("Launching task..."));
    finishToolRun(executable, {"-auto", "-custom", component.value()}, authInfo, kRemovalTimeout);
}

void CacheArea::finishToolRun(const QString &executable, const ToolArgumentList &arguments, const QVariant &authInfo,
                                  std::chrono::duration<double> timeout)
{
    if (authInfo.typeId() == QMetaType::QVariantMap) {
        // The run ends with the tool's own "VSMDWKTaskFinished" or the completion timer; a run
        // refused or not started ends now (the consoles have been told why).
        if (!m_rights->launchAuthTask(executable, arguments, authInfo))
            m_consoles->postFinishedTask();
        return;
    }
    const int status = ToolRun::terminationCode(executable, arguments, timeout);
    if (status == 0) {
        VSLog::appendLog(QStringLiteral("Task finished successfully."));
    } else {
        VSLog::appendLog(QStringLiteral("Task finished with an error."));
        m_consoles->postErrorWithCode(status, QString());
    }
    m_consoles->postFinishedTask();
}
