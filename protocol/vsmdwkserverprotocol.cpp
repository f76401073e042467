/*
 * Holds the constant tables of the remote protocol and the lookup over them. The root object's
 * operations are listed once, and the selector index is built from that list at the first lookup,
 * so a search by text finds only what the list names. Messages to console objects and the local
 * callback operations are separate lists, which the lookup does not consult. The lists are
 * function-local statics: the first call builds them, concurrent first calls wait, and callers
 * share them by const reference.
 */
#include "vsmdwkserverprotocol.h"

#include "agentselector.h"

#include <QHash>

namespace VSMDWKServerProtocol {

// An AgentSelector constant that is not listed here stays unknown to operation(), even though code
// can still compile against it.
const QList<Operation> &operations()
{
    using namespace AgentSelector;
    // The list stores plain Operation objects, so the shape and argument count that a
    // TypedOperation carries in its type survive only as the fields shape and arguments; code that
    // walks the table has to read them there.
    static const QList<Operation> table{
        systemSpecs,
        computerIconOfSize,
        computerIcon,
        needsAdminAccess,
        vsAppTasks,
        initialConfiguration,
        postFinishedTask,
        incrementRemoteProgress,
        postErrorStringWithUserInfo,
        postErrorWithUserInfo,
        postErrorString,
        postError,
        setErrorCallback,
        chorewheelEnableTaskSettings,
        chorewheelRemoveTaskSettings,
        chorewheelEditTaskSettings,
        chorewheelAddTaskSettings,
        chorewheelTaskDictionary,
        rigwardenTrashCachesSettings,
        softwareUpdateManualInstall,
        installVellastoneSoftwareUpdateSettings,
        fetchSoftwareUpdateAvailableUpdateCount,
        listVellastoneSoftwareUpdates,
        qmasterJobTerminate,
        qmasterJobResume,
        qmasterJobPause,
        qmasterJobs,
        settlewiseUnlockSelected,
        settlewiseLockSelected,
        settlewiseTrashSelected,
        settlewiseRestoreLocalBackup,
        settlewiseRestoreRemoteBackup,
        settlewiseBackupData,
        settlewiseBackupSelected,
        settlewiseBackupType,
        settlewiseBackups,
        extendryNeedsAdminAccessSettings,
        extendryChangeAccessSettings,
        extendryEnablePluginSettings,
        extendryUpdatePluginSettings,
        extendryInstallPluginWithData,
        extendryPluginData,
        extendryPluginList,
        resetWayfoldPath,
        setWayfoldPathForKey,
        setWayfoldPaths,
        wayfoldPaths,
        logWithFilename,
        populateVSLogFilenames,
        forceQuitApp,
        terminateApp,
        launchApp,
        mendwickAppInfo,
        finalCutStudioAppInfo,
        purgewrightRemoveAppsSettings,
        tidyhandRunTasks,
        diffFinderSystemInfo,
        fcsCrashLog,
        faultlensGetDefinition,
        crashLogsSinceDateDelegate,
        authExecuteTaskWithCallback,
        authExecuteTask,
        executeTaskBundleIDOptions,
        cancelMaintenanceRequest,
        relaunch,
        disconnect,
        ping,
        cancelProcessing,
        validateUsernamePassword,
        fetchInitialConfiguration,
        networkClientSettings,
        setNetworkClientSettings,
        mendwickSettings,
        setMendwickSettings,
        mdwkPasswordProtectSettings,
        gatherLogs,
        faultlensRemoveLogFilename,
        consolidateCrashLogs,
        faultlensSubmitCrashLogComment,
        qmasterResetServices,
        qmasterStopSharing,
        qmasterStartSharing,
    };
    return table;
}

std::optional<Operation> operation(const QByteArray &selector)
{
    static const QHash<QByteArray, Operation> bySelector = [] {
        QHash<QByteArray, Operation> index;
        // insert() replaces the value of an equal key: if two entries shared a selector, the later
        // one would win here while both stayed in the list.
        for (const Operation &entry : operations())
            index.insert(QByteArray(entry.selector), entry);
        return index;
    }();
    const auto found = bySelector.constFind(selector);
    if (found == bySelector.cend())
        return std::nullopt;
    // The caller gets a copy of the entry, but its selector and servedFor still point to the
    // constant's own text.
    return *found;
}

const QList<CallbackMessage> &callbackMessages()
{
    // The selector alone is no key: faultlensAddLogs:hostName: is listed for two receivers, so a
    // search must compare the receiver as well.
    static const QList<CallbackMessage> messages{
        {"ping", "VSErrorCallback"},
        {"taskFinished", "VSErrorCallback"},
        {"incrementProgress", "VSErrorCallback"},
        {"addStringToQueue:hostname:", "VSErrorCallback"},
        {"addStringToQueue:userInfo:", "VSErrorCallback"},
        {"addErrorToQueue:hostname:", "VSErrorCallback"},
        {"addErrorToQueue:userInfo:", "VSErrorCallback"},
        {"updateConfig:", "VSErrorCallback"},
        {"setSoftwareUpdateCount:hostname:", "VSErrorCallback"},
        {"willDisconnect:", "VSErrorCallback"},
        {"requestMaintenance:", "VSErrorCallback"},
        {"cancelMaintenance:", "VSErrorCallback"},
        {"faultlensAddLogs:hostName:", "VSErrorCallback"},
        {"processConfiguration:", "VSService"},
        {"faultlensAddLogs:hostName:", "the crash-log delegate"},
        {"postCallback:", "VSCallback"},
    };
    return messages;
}

QString localCallbackName(uint user)
{
    // The first arg() fills %1 with the common name and the second fills %2, so user 501 gets
    // VSMDWKClientCallback.501.
    return QStringLiteral("%1.%2").arg(QLatin1String(kLocalCallbackName)).arg(user);
}

const QList<QByteArray> &localCallbackOperations()
{
    // Bare selector texts without kinds or reply; the colons give the argument count, two for
    // postError:userInfo: and none for postFinishedTask.
    static const QList<QByteArray> operations{
        "postDisconnect",
        "postErrorString:userInfo:",
        "postError:userInfo:",
        "postErrorString:",
        "postError:",
        "postFinishedTask",
        "incrementRemoteProgress",
    };
    return operations;
}

} // namespace VSMDWKServerProtocol
