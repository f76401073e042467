#include "vsmdwkserverprotocol.h"

#include <QHash>

namespace VSMDWKServerProtocol {

namespace {
constexpr unsigned C = ClearsCancel;
constexpr unsigned T = TimeOutRule;
constexpr unsigned L = LogsOnly;
constexpr unsigned CT = ClearsCancel | TimeOutRule;
constexpr unsigned None = NoFrame;

constexpr bool OneWay = true;
constexpr bool TwoWay = false;
constexpr bool Declared = true;
constexpr bool ByName = false;
constexpr bool Flag = true;
constexpr bool Plain = false;
} // namespace

const QList<Operation> &operations()
{
    static const QList<Operation> table{
        // The protocol, in its order.
        {"systemSpecs", TwoWay, None, Declared, Plain},
        {"computerIcon:", TwoWay, T, Declared, Plain},
        {"computerIcon", TwoWay, T, Declared, Plain},
        {"needsAdminAccess:", TwoWay, CT, Declared, Flag},
        {"vsAppTasks", TwoWay, CT, Declared, Plain},
        {"initialConfiguration", TwoWay, CT, Declared, Plain},
        {"postFinishedTask", OneWay, None, Declared, Plain},
        {"incrementRemoteProgress", OneWay, None, Declared, Plain},
        {"postErrorString:userInfo:", OneWay, None, Declared, Plain},
        {"postError:userInfo:", OneWay, None, Declared, Plain},
        {"postErrorString:", OneWay, None, Declared, Plain},
        {"postError:", OneWay, None, Declared, Plain},
        {"setErrorCallback:", OneWay, None, Declared, Plain},
        {"chorewheelEnableTask:settings:", TwoWay, CT, Declared, Plain},
        {"chorewheelRemoveTask:settings:", TwoWay, CT, Declared, Plain},
        {"chorewheelEditTask:settings:", TwoWay, CT, Declared, Plain},
        {"chorewheelAddTask:settings:", TwoWay, CT, Declared, Plain},
        {"chorewheelTaskDictionary", TwoWay, CT, Declared, Plain},
        {"rigwardenTrashCaches:settings:", TwoWay, CT, Declared, Plain},
        {"softwareUpdateManualInstall:", OneWay, C, Declared, Plain},
        {"installVellastoneSoftwareUpdate:settings:", OneWay, CT, Declared, Plain},
        {"fetchSoftwareUpdateAvailableUpdateCount", OneWay, None, Declared, Plain},
        {"listVellastoneSoftwareUpdates", TwoWay, CT, Declared, Plain},
        {"qmasterJobTerminate:", TwoWay, CT, Declared, Plain},
        {"qmasterJobResume:", TwoWay, CT, Declared, Plain},
        {"qmasterJobPause:", TwoWay, CT, Declared, Plain},
        {"qmasterJobs", TwoWay, CT, Declared, Plain},
        {"settlewiseUnlockSelected:", TwoWay, CT, Declared, Plain},
        {"settlewiseLockSelected:", TwoWay, CT, Declared, Plain},
        {"settlewiseTrashSelected:", TwoWay, CT, Declared, Plain},
        {"settlewiseRestoreLocalBackup:", TwoWay, CT, Declared, Plain},
        {"settlewiseRestoreRemoteBackup:", TwoWay, CT, Declared, Plain},
        {"settlewiseBackupData:", TwoWay, CT, Declared, Plain},
        {"settlewiseBackupSelected:", TwoWay, CT, Declared, Plain},
        {"settlewiseBackup:type:", TwoWay, CT, Declared, Plain},
        {"settlewiseBackups", TwoWay, CT, Declared, Plain},
        {"extendryNeedsAdminAccess:settings:", TwoWay, CT, Declared, Flag},
        {"extendryChangeAccess:settings:", TwoWay, CT, Declared, Plain},
        {"extendryEnablePlugin:settings:", TwoWay, CT, Declared, Plain},
        {"extendryUpdatePlugin:settings:", TwoWay, CT, Declared, Plain},
        {"extendryInstallPlugin:withData:", TwoWay, CT, Declared, Plain},
        {"extendryPluginData:", TwoWay, CT, Declared, Plain},
        {"extendryPluginList", TwoWay, T, Declared, Plain},
        {"resetWayfoldPath:", TwoWay, CT, Declared, Plain},
        {"setWayfoldPath:forKey:", TwoWay, CT, Declared, Plain},
        {"setWayfoldPaths:", TwoWay, CT, Declared, Plain},
        {"wayfoldPaths", TwoWay, CT, Declared, Plain},
        {"logWithFilename:", TwoWay, CT, Declared, Plain},
        {"populateVSLogFilenames", TwoWay, CT, Declared, Plain},
        {"forceQuitApp:", TwoWay, CT, Declared, Plain},
        {"terminateApp:", TwoWay, CT, Declared, Plain},
        {"launchApp:", TwoWay, CT, Declared, Plain},
        {"mendwickAppInfo", TwoWay, CT, Declared, Plain},
        {"finalCutStudioAppInfo", TwoWay, CT, Declared, Plain},
        {"purgewrightRemoveApps:settings:", TwoWay, CT, Declared, Plain},
        {"tidyhandRunTasks:", TwoWay, CT, Declared, Plain},
        {"diffFinderSystemInfo", TwoWay, CT, Declared, Plain},
        {"fcsCrashLog:", TwoWay, CT, Declared, Plain},
        {"faultlensGetDefinition:", TwoWay, CT, Declared, Plain},
        {"crashLogsSinceDate:delegate:", OneWay, CT, Declared, Plain},
        {"authExecuteTask:bundleID:options:username:password:callback:callbackName:", OneWay, CT, Declared, Plain},
        {"authExecuteTask:bundleID:options:username:password:", TwoWay, CT, Declared, Plain},
        {"executeTask:bundleID:options:", TwoWay, CT, Declared, Plain},
        {"cancelMaintenanceRequest", OneWay, T, Declared, Plain},
        {"relaunch", OneWay, T, Declared, Plain},
        {"disconnect", OneWay, L, Declared, Plain},
        // Reached by name.
        {"ping", TwoWay, None, ByName, Plain},
        {"cancelProcessing", OneWay, None, ByName, Plain},
        {"validateUsername:password:", TwoWay, None, ByName, Plain},
        {"fetchInitialConfiguration:", OneWay, T, ByName, Plain},
        {"networkClientSettings", TwoWay, C, ByName, Plain},
        {"setNetworkClientSettings:", OneWay, C, ByName, Plain},
        {"mendwickSettings", TwoWay, C, ByName, Plain},
        {"setMendwickSettings:", OneWay, C, ByName, Plain},
        {"mdwkPasswordProtect:settings:", OneWay, None, ByName, Plain},
        {"gatherLogs", TwoWay, C, ByName, Plain},
        {"faultlensRemoveLogFilename:", OneWay, None, ByName, Plain},
        {"consolidateCrashLogs:", OneWay, CT, ByName, Plain},
        {"faultlensSubmitCrashLog:comment:", OneWay, CT, ByName, Plain},
        {"qmasterResetServices", TwoWay, CT, ByName, Plain},
        {"qmasterStopSharing", TwoWay, CT, ByName, Plain},
        {"qmasterStartSharing", TwoWay, CT, ByName, Plain},
    };
    return table;
}

std::optional<Operation> operation(const QByteArray &selector)
{
    static const QHash<QByteArray, Operation> bySelector = [] {
        QHash<QByteArray, Operation> index;
        for (const Operation &entry : operations())
            index.insert(QByteArray(entry.selector), entry);
        return index;
    }();
    const auto found = bySelector.constFind(selector);
    if (found == bySelector.cend())
        return std::nullopt;
    return *found;
}

const QList<CallbackMessage> &callbackMessages()
{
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
    return QStringLiteral("%1.%2").arg(QLatin1String(kLocalCallbackName)).arg(user);
}

const QList<QByteArray> &localCallbackOperations()
{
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
