/*
 * Gives each agent selector one spelling that the builders and wireSelector of AgentCall draw on.
 * The colons belong to the selector and mark its arguments: none means no argument, and
 * "setWayfoldPath:forKey:" takes two. A wrong byte here is not caught by AgentCall::checkShape,
 * which lets a selector unknown to the protocol pass. AgentOperations::isOneWay compares the same
 * bytes with its own list, so a changed spelling has to be changed there too. The constants follow
 * the order of the protocol table, as all() does, so a new one goes in at its place there and not
 * at the end.
 */
#pragma once

#include <QByteArray>
#include <QList>

/// The selectors of the agent's root object as named constants, so that a misspelt operation
/// fails to compile instead of failing on the workstation. Every constant is an entry of the
/// protocol table (VSMDWKServerProtocol::operations()); a test holds the two together. An
/// operation with several argument labels is named by all of them ("setWayfoldPath:forKey:" is
/// setWayfoldPathForKey); the few that would share a name say what differs.
namespace AgentSelector {

inline const QByteArray systemSpecs = QByteArrayLiteral("systemSpecs");
// Differs from the next selector only by the colon: one argument here, none there. The longer
// constant name keeps the two apart in C++.
inline const QByteArray computerIconOfSize = QByteArrayLiteral("computerIcon:");
inline const QByteArray computerIcon = QByteArrayLiteral("computerIcon");
inline const QByteArray needsAdminAccess = QByteArrayLiteral("needsAdminAccess:");
inline const QByteArray vsAppTasks = QByteArrayLiteral("vsAppTasks");
inline const QByteArray initialConfiguration = QByteArrayLiteral("initialConfiguration");
// From here through setErrorCallback, each selector is in isOneWay's set, so the console sends it
// without waiting for an answer.
inline const QByteArray postFinishedTask = QByteArrayLiteral("postFinishedTask");
inline const QByteArray incrementRemoteProgress = QByteArrayLiteral("incrementRemoteProgress");
// The four error selectors are matched whole: the forms with and without "userInfo:" are separate
// operations with two arguments and one.
inline const QByteArray postErrorStringWithUserInfo = QByteArrayLiteral("postErrorString:userInfo:");
inline const QByteArray postErrorWithUserInfo = QByteArrayLiteral("postError:userInfo:");
inline const QByteArray postErrorString = QByteArrayLiteral("postErrorString:");
inline const QByteArray postError = QByteArrayLiteral("postError:");
inline const QByteArray setErrorCallback = QByteArrayLiteral("setErrorCallback:");
// The four chorewheel changes take two arguments each and are two-way, unlike the one-way posts
// above.
inline const QByteArray chorewheelEnableTaskSettings = QByteArrayLiteral("chorewheelEnableTask:settings:");
inline const QByteArray chorewheelRemoveTaskSettings = QByteArrayLiteral("chorewheelRemoveTask:settings:");
inline const QByteArray chorewheelEditTaskSettings = QByteArrayLiteral("chorewheelEditTask:settings:");
inline const QByteArray chorewheelAddTaskSettings = QByteArrayLiteral("chorewheelAddTask:settings:");
inline const QByteArray chorewheelTaskDictionary = QByteArrayLiteral("chorewheelTaskDictionary");
inline const QByteArray rigwardenTrashCachesSettings = QByteArrayLiteral("rigwardenTrashCaches:settings:");
inline const QByteArray softwareUpdateManualInstall = QByteArrayLiteral("softwareUpdateManualInstall:");
inline const QByteArray installVellastoneSoftwareUpdateSettings = QByteArrayLiteral("installVellastoneSoftwareUpdate:settings:");
// One-way in spite of "fetch" in its name: the call itself brings no count back.
// listVellastoneSoftwareUpdates below is two-way.
inline const QByteArray fetchSoftwareUpdateAvailableUpdateCount = QByteArrayLiteral("fetchSoftwareUpdateAvailableUpdateCount");
inline const QByteArray listVellastoneSoftwareUpdates = QByteArrayLiteral("listVellastoneSoftwareUpdates");
inline const QByteArray qmasterJobTerminate = QByteArrayLiteral("qmasterJobTerminate:");
inline const QByteArray qmasterJobResume = QByteArrayLiteral("qmasterJobResume:");
inline const QByteArray qmasterJobPause = QByteArrayLiteral("qmasterJobPause:");
inline const QByteArray qmasterJobs = QByteArrayLiteral("qmasterJobs");
inline const QByteArray settlewiseUnlockSelected = QByteArrayLiteral("settlewiseUnlockSelected:");
inline const QByteArray settlewiseLockSelected = QByteArrayLiteral("settlewiseLockSelected:");
inline const QByteArray settlewiseTrashSelected = QByteArrayLiteral("settlewiseTrashSelected:");
inline const QByteArray settlewiseRestoreLocalBackup = QByteArrayLiteral("settlewiseRestoreLocalBackup:");
inline const QByteArray settlewiseRestoreRemoteBackup = QByteArrayLiteral("settlewiseRestoreRemoteBackup:");
inline const QByteArray settlewiseBackupData = QByteArrayLiteral("settlewiseBackupData:");
inline const QByteArray settlewiseBackupSelected = QByteArrayLiteral("settlewiseBackupSelected:");
// Takes two arguments. It is easily confused with settlewiseBackups below, which takes none.
inline const QByteArray settlewiseBackupType = QByteArrayLiteral("settlewiseBackup:type:");
inline const QByteArray settlewiseBackups = QByteArrayLiteral("settlewiseBackups");
inline const QByteArray extendryNeedsAdminAccessSettings = QByteArrayLiteral("extendryNeedsAdminAccess:settings:");
inline const QByteArray extendryChangeAccessSettings = QByteArrayLiteral("extendryChangeAccess:settings:");
inline const QByteArray extendryEnablePluginSettings = QByteArrayLiteral("extendryEnablePlugin:settings:");
inline const QByteArray extendryUpdatePluginSettings = QByteArrayLiteral("extendryUpdatePlugin:settings:");
// The second label is "withData:" where the neighbouring plug-in changes have "settings:".
inline const QByteArray extendryInstallPluginWithData = QByteArrayLiteral("extendryInstallPlugin:withData:");
inline const QByteArray extendryPluginData = QByteArrayLiteral("extendryPluginData:");
inline const QByteArray extendryPluginList = QByteArrayLiteral("extendryPluginList");
inline const QByteArray resetWayfoldPath = QByteArrayLiteral("resetWayfoldPath:");
// One letter separates this from setWayfoldPaths: this one takes two arguments, the plural form a
// single one.
inline const QByteArray setWayfoldPathForKey = QByteArrayLiteral("setWayfoldPath:forKey:");
inline const QByteArray setWayfoldPaths = QByteArrayLiteral("setWayfoldPaths:");
inline const QByteArray wayfoldPaths = QByteArrayLiteral("wayfoldPaths");
inline const QByteArray logWithFilename = QByteArrayLiteral("logWithFilename:");
inline const QByteArray populateVSLogFilenames = QByteArrayLiteral("populateVSLogFilenames");
inline const QByteArray forceQuitApp = QByteArrayLiteral("forceQuitApp:");
inline const QByteArray terminateApp = QByteArrayLiteral("terminateApp:");
inline const QByteArray launchApp = QByteArrayLiteral("launchApp:");
inline const QByteArray mendwickAppInfo = QByteArrayLiteral("mendwickAppInfo");
inline const QByteArray finalCutStudioAppInfo = QByteArrayLiteral("finalCutStudioAppInfo");
inline const QByteArray purgewrightRemoveAppsSettings = QByteArrayLiteral("purgewrightRemoveApps:settings:");
inline const QByteArray tidyhandRunTasks = QByteArrayLiteral("tidyhandRunTasks:");
inline const QByteArray diffFinderSystemInfo = QByteArrayLiteral("diffFinderSystemInfo");
inline const QByteArray fcsCrashLog = QByteArrayLiteral("fcsCrashLog:");
inline const QByteArray faultlensGetDefinition = QByteArrayLiteral("faultlensGetDefinition:");
// Goes with AgentCall::withBackChannel: the caller supplies only the first argument, and
// backChannelArgument stands for the second. It is one-way, so the call returns no logs; what the
// agent reports comes through the back-channel object.
inline const QByteArray crashLogsSinceDateDelegate = QByteArrayLiteral("crashLogsSinceDate:delegate:");
// Sent by an AuthorizedTask call that has a callback. It is one-way, while authExecuteTask below,
// used when the callback is null, is two-way.
inline const QByteArray authExecuteTaskWithCallback = QByteArrayLiteral("authExecuteTask:bundleID:options:username:password:callback:callbackName:");
inline const QByteArray authExecuteTask = QByteArrayLiteral("authExecuteTask:bundleID:options:username:password:");
// The selector of Form::Task; it has no places for a user name and password.
inline const QByteArray executeTaskBundleIDOptions = QByteArrayLiteral("executeTask:bundleID:options:");
// One-way, like relaunch, disconnect and cancelProcessing below; ping, which stands among them, is
// two-way.
inline const QByteArray cancelMaintenanceRequest = QByteArrayLiteral("cancelMaintenanceRequest");
inline const QByteArray relaunch = QByteArrayLiteral("relaunch");
inline const QByteArray disconnect = QByteArrayLiteral("disconnect");
inline const QByteArray ping = QByteArrayLiteral("ping");
inline const QByteArray cancelProcessing = QByteArrayLiteral("cancelProcessing");
inline const QByteArray validateUsernamePassword = QByteArrayLiteral("validateUsername:password:");
// The one-way counterpart of initialConfiguration above: this one takes an argument and returns no
// result, the other takes none and is two-way.
inline const QByteArray fetchInitialConfiguration = QByteArrayLiteral("fetchInitialConfiguration:");
inline const QByteArray networkClientSettings = QByteArrayLiteral("networkClientSettings");
// Both settings setters here are one-way, while the getters networkClientSettings and
// mendwickSettings are two-way. A finished send therefore does not tell the caller that the agent
// has applied the new settings.
inline const QByteArray setNetworkClientSettings = QByteArrayLiteral("setNetworkClientSettings:");
inline const QByteArray mendwickSettings = QByteArrayLiteral("mendwickSettings");
inline const QByteArray setMendwickSettings = QByteArrayLiteral("setMendwickSettings:");
inline const QByteArray mdwkPasswordProtectSettings = QByteArrayLiteral("mdwkPasswordProtect:settings:");
inline const QByteArray gatherLogs = QByteArrayLiteral("gatherLogs");
inline const QByteArray faultlensRemoveLogFilename = QByteArrayLiteral("faultlensRemoveLogFilename:");
// The single argument is the administrator's credentials, so AgentCall::authorized takes no values
// for it, and checkShape refuses a call that carries obj1 or obj2.
inline const QByteArray consolidateCrashLogs = QByteArrayLiteral("consolidateCrashLogs:");
inline const QByteArray faultlensSubmitCrashLogComment = QByteArrayLiteral("faultlensSubmitCrashLog:comment:");
// This and the two sharing selectors below take no argument and are two-way, unlike the one-way
// crash log operations just above.
inline const QByteArray qmasterResetServices = QByteArrayLiteral("qmasterResetServices");
inline const QByteArray qmasterStopSharing = QByteArrayLiteral("qmasterStopSharing");
inline const QByteArray qmasterStartSharing = QByteArrayLiteral("qmasterStartSharing");

/// Every constant above, in the order of the protocol table.
const QList<QByteArray> &all();

} // namespace AgentSelector
