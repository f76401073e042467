// The configuration dictionary every console asks for, and the version record of the start-up.
#include "configurationarea.h"

#include "agentidentity.h"
#include "propertylist.h"
#include "systemfacts.h"
#include "wirevalue.h"

#include <utility>

namespace {
// Marks a tool's update file as belonging to the suite; the comparison is exact and
// case-sensitive.
const QString kSuiteGroup = QStringLiteral("com.vellastone.mendwick");
} // namespace

ConfigurationArea::ConfigurationArea(std::shared_ptr<AgentPreferences> preferences, std::shared_ptr<AgentState> state)
    : m_preferences(std::move(preferences)),
      m_state(std::move(state))
{
}

void ConfigurationArea::applicationDidCrashWithLog(const QString &crashLogPath)
{
    // The lock is needed because the main thread writes the path while serving threads may be
    // taking it. A second call replaces a path that no console has fetched yet.
    m_lastCrashLogPath.withLock([&](QString &path) { path = crashLogPath; });
}

// Goes through the indexed tools in order and answers from the first one of the suite whose update
// file holds both values, so the index order decides when tools carry different versions.
std::optional<QVariantMap> ConfigurationArea::mdwkVersion()
{
    // The index is built here on first need; afterwards the stored list is used.
    if (!m_state->toolsIndexed())
        m_state->indexTools();
    for (const QString &bundle : m_state->indexedTools()) {
        const auto updates = PropertyList::readDictionary(bundle + QStringLiteral("/Contents/VSUpdates.plist"));
        // A tool without a readable update file is passed over like one of another group, so a
        // single damaged bundle does not end the search.
        if (!updates || updates->value(QStringLiteral("VSGroupID")).toString() != kSuiteGroup)
            continue;
        const QVariant version = updates->value(QStringLiteral("VSGroupVersion"));
        const QVariant versionString = updates->value(QStringLiteral("VSGroupVersionString"));
        // Both values must come from the same tool. One that has only the number or only the text
        // is skipped and the search goes on, so the two are never mixed from different bundles.
        if (version.isValid() && versionString.isValid())
            return QVariantMap{{QStringLiteral("version"), version}, {QStringLiteral("versionString"), versionString}};
    }
    return std::nullopt;
}

QVariantMap ConfigurationArea::initialConfiguration()
{
    QVariantMap configuration;
    // Without a suite version both keys are left out, not sent empty, so a reader must allow for
    // their absence.
    if (const auto suite = mdwkVersion()) {
        configuration.insert(QStringLiteral("mdwkVersion"), suite->value(QStringLiteral("version")));
        configuration.insert(QStringLiteral("mdwkVersionString"), suite->value(QStringLiteral("versionString")));
    }
    const QVariant minAdmin = AgentIdentity::objectForInfoDictionaryKey(QStringLiteral("VSMinAdminVersion"));
    // The key is always present: a bundle that names no minimum gives the text "0".
    configuration.insert(QStringLiteral("minAdminVersion"), minAdmin.isValid() ? minAdmin : QVariant(QStringLiteral("0")));
    configuration.insert(QStringLiteral("maintenanceRequested"), m_state->maintenanceRequested());
    configuration.insert(QStringLiteral("versionString"), AgentIdentity::clientVersionString());
    configuration.insert(QStringLiteral("version"), AgentIdentity::clientVersion());
    return configuration;
}

void ConfigurationArea::fetchInitialConfiguration(const RemoteProxyPtr &service)
{
    QVariantMap configuration = initialConfiguration();
    configuration.insert(QStringLiteral("preferredHostName"), AgentIdentity::hostName());
    configuration.insert(QStringLiteral("hostNames"), SystemFacts::hostNames());
    const auto [count, when] = m_state->availableUpdateCount();
    // The count and its date travel as a pair; if either is missing, neither is sent.
    if (count.isValid() && when.isValid()) {
        configuration.insert(QStringLiteral("availableUpdateCount"), count);
        configuration.insert(QStringLiteral("availableUpdateCountLastUpdate"), when);
    }
    // Only the first console that asks after a crash learns of it: the path is taken and
    // cleared in one step.
    const QString crashLog = m_lastCrashLogPath.withLock([](QString &path) { return std::exchange(path, QString()); });
    if (!crashLog.isEmpty())
        configuration.insert(QStringLiteral("selfCrashLog"), crashLog);
    if (!service)
        return;
    // A failed send must not escape into the serving thread, so it ends here and the caller is not
    // told.
    try {
        service->send("processConfiguration:", {configuration});
    } catch (const std::exception &) {
        // The console has gone; it asks again when it connects again.
    }
}

bool ConfigurationArea::recordVersion()
{
    // The bundle's information file is asked, not the preferences file the value is written to.
    const QString lastRun =
        argumentOf(AgentIdentity::objectForInfoDictionaryKey(QStringLiteral("lastRunVersion"))).value_or(QString());
    const QString version = AgentIdentity::clientVersion();
    // An absent "lastRunVersion" reads as empty text and so differs from any non-empty version:
    // with nothing recorded and a client version of "4.2", "4.2" is stored and the result is true.
    if (lastRun == version)
        return false;
    m_preferences->setObject(version, QStringLiteral("lastRunVersion"));
    return true;
}
