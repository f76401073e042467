/*
 * Builds a compile-time table in which each row describes one remote operation: the selector text,
 * whether it is one-way or two-way, a set of rule bits, how it is declared, the kinds of its
 * arguments and the kind of its answer, with an optional note at the end. The type of a row fixes
 * its argument shape, so a request built with the wrong shape can be caught by the compiler. The
 * short names in the inner namespace serve only to keep each row readable. A row that is one-way
 * has Nothing as its answer throughout.
 */
#pragma once

#include "vsmdwkserverprotocol.h"

/// The operations of the agent's root object, one typed constant each: the one description of
/// what travels that both ends are compiled from. The agent binds each to a member of an area
/// (AppController::bind), the console builds its requests from them (AgentCall's builders take
/// the operations of their shape with as many values as the operation carries), and
/// VSMDWKServerProtocol::operations() is these in this order.
///
/// An operation with several argument labels is named by all of them ("setWayfoldPath:forKey:"
/// is setWayfoldPathForKey); the few that would share a name say what differs. Operations that
/// no console caller names say who sends them and why the agent serves them.
namespace AgentSelector {

// The short words of the table below.
namespace table {
using VSMDWKServerProtocol::Kind;
// These short names are pulled into AgentSelector by the using-directive further down. An
// operation constant given one of the same names would make its unqualified use ambiguous.
inline constexpr VSMDWKServerProtocol::Delivery OneWay = VSMDWKServerProtocol::Delivery::OneWay;
inline constexpr VSMDWKServerProtocol::Delivery TwoWay = VSMDWKServerProtocol::Delivery::TwoWay;
inline constexpr VSMDWKServerProtocol::Declaration Declared = VSMDWKServerProtocol::Declaration::Declared;
inline constexpr VSMDWKServerProtocol::Declaration ByName = VSMDWKServerProtocol::Declaration::ByName;
// The empty set of rule bits, for the third column. It is an unsigned and not a Kind; the missing
// argument or answer is called Nothing.
inline constexpr unsigned None = VSMDWKServerProtocol::NoFrame;
inline constexpr unsigned C = VSMDWKServerProtocol::ClearsCancel;
inline constexpr unsigned T = VSMDWKServerProtocol::TimeOutRule;
inline constexpr unsigned L = VSMDWKServerProtocol::LogsOnly;
// Both bits joined, because a row has a single field for its rules. It equals C | T, and is the
// value that most declared rows carry.
inline constexpr unsigned CT = VSMDWKServerProtocol::ClearsCancel | VSMDWKServerProtocol::TimeOutRule;
// Renamed from Kind::None, since None already means a row without rule bits.
inline constexpr Kind Nothing = Kind::None;
inline constexpr Kind Value = Kind::Value;
inline constexpr Kind Text = Kind::Text;
inline constexpr Kind Number = Kind::Number;
inline constexpr Kind Flag = Kind::Flag;
inline constexpr Kind Data = Kind::Data;
inline constexpr Kind Date = Kind::Date;
inline constexpr Kind List = Kind::List;
inline constexpr Kind Map = Kind::Map;
// In the rows below this is always the first argument, followed by Settings or standing alone.
inline constexpr Kind Auth = Kind::Authorization;
inline constexpr Kind Settings = Kind::Settings;
// Used only together with Password, directly before it, in the two authExecuteTask rows and in
// validateUsername:password:.
inline constexpr Kind UserName = Kind::UserName;
inline constexpr Kind Password = Kind::Password;
// Used only as an argument and only in one-way rows. Such a call has no answer, so whatever it
// leads to cannot come back as its return value.
inline constexpr Kind Object = Kind::ConsoleObject;

// Shared by the six report rows, so that they give the same reason for being served without a
// caller in the console.
inline constexpr char kReportForm[] =
    "the protocol's report forms, for a peer that reports to the consoles through the agent's root "
    "object; the agent's own programs report through the local callback connection";
} // namespace table

// N is the number of argument kinds in the braces and also the number of colons in the selector:
// "setWayfoldPath:forKey:" has two, so its row is Values<2> with {Text, Text}. Change all three
// together. Rows of this type carry plain values only, no authorization, credentials or console
// object.
template <int N>
using Values = VSMDWKServerProtocol::ValuesOperation<N>;
using WithSettings = VSMDWKServerProtocol::SettingsOperation;
using CredentialsAlone = VSMDWKServerProtocol::CredentialsOperation;
// N counts the console object too: crashLogsSinceDate:delegate: is BackChannel<2> for its date and
// its delegate.
template <int N>
using BackChannel = VSMDWKServerProtocol::BackChannelOperation<N>;
using Connection = VSMDWKServerProtocol::ConnectionOperation;
// Used with 3, 5 and 7 arguments. Each longer form begins with the kinds of the shorter one and
// adds to its end.
template <int N>
using Task = VSMDWKServerProtocol::TaskOperation<N>;
using CredentialCheck = VSMDWKServerProtocol::CredentialCheckOperation;

using namespace table;

// ---- the protocol, in its order --------------------------------------------------------------
inline constexpr Values<0> systemSpecs{"systemSpecs", TwoWay, None, Declared, {}, Map};
// Differs from the next row by the colon in its selector. C++ names cannot hold that colon, so the
// constant says what the argument is.
inline constexpr Values<1> computerIconOfSize{"computerIcon:", TwoWay, T, Declared, {Value}, Data};
// Both icon rows carry T without C, unlike most of the queries that follow.
inline constexpr Values<0> computerIcon{"computerIcon", TwoWay, T, Declared, {}, Data};
inline constexpr Values<1> needsAdminAccess{"needsAdminAccess:", TwoWay, CT, Declared, {List}, Flag,
                                            "declared by the protocol: the test of paths that "
                                            "extendryNeedsAdminAccess:settings: rests on, which is what the console asks"};
inline constexpr Values<0> vsAppTasks{"vsAppTasks", TwoWay, CT, Declared, {}, List};
inline constexpr Values<0> initialConfiguration{"initialConfiguration", TwoWay, CT, Declared, {}, Map,
                                                "declared by the protocol: the console asks for the configuration with "
                                                "fetchInitialConfiguration:, which adds the host names to it"};
// The six report rows share a pattern: one-way, no rule bits and no answer, so the sender is never
// told whether a report arrived.
inline constexpr Values<0> postFinishedTask{"postFinishedTask", OneWay, None, Declared, {}, Nothing, kReportForm};
inline constexpr Values<0> incrementRemoteProgress{"incrementRemoteProgress", OneWay, None, Declared, {}, Nothing, kReportForm};
// The String forms take Text where the others take any Value, and the userInfo forms add a Map as
// second argument. The four error rows are the combinations of these two choices.
inline constexpr Values<2> postErrorStringWithUserInfo{"postErrorString:userInfo:", OneWay, None, Declared, {Text, Map}, Nothing,
                                                       kReportForm};
inline constexpr Values<2> postErrorWithUserInfo{"postError:userInfo:", OneWay, None, Declared, {Value, Map}, Nothing, kReportForm};
inline constexpr Values<1> postErrorString{"postErrorString:", OneWay, None, Declared, {Text}, Nothing, kReportForm};
inline constexpr Values<1> postError{"postError:", OneWay, None, Declared, {Value}, Nothing, kReportForm};
// One of the two Connection rows; the other, fetchInitialConfiguration:, is reached by name. Both
// take one console object and nothing else.
inline constexpr Connection setErrorCallback{"setErrorCallback:", OneWay, None, Declared, {Object}, Nothing};
// Rows of this type take the authorization first and the settings second, and have no answer
// value. Being two-way, this one still lets the caller learn that the call has ended.
inline constexpr WithSettings chorewheelEnableTaskSettings{"chorewheelEnableTask:settings:", TwoWay, CT, Declared, {Auth, Settings}, Nothing};
inline constexpr WithSettings chorewheelRemoveTaskSettings{"chorewheelRemoveTask:settings:", TwoWay, CT, Declared, {Auth, Settings}, Nothing};
inline constexpr WithSettings chorewheelEditTaskSettings{"chorewheelEditTask:settings:", TwoWay, CT, Declared, {Auth, Settings}, Nothing};
inline constexpr WithSettings chorewheelAddTaskSettings{"chorewheelAddTask:settings:", TwoWay, CT, Declared, {Auth, Settings}, Nothing};
inline constexpr Values<0> chorewheelTaskDictionary{"chorewheelTaskDictionary", TwoWay, CT, Declared, {}, Map};
inline constexpr WithSettings rigwardenTrashCachesSettings{"rigwardenTrashCaches:settings:", TwoWay, CT, Declared, {Auth, Settings}, Nothing};
// Carries C without T, and takes no authorization, unlike the next row.
inline constexpr Values<1> softwareUpdateManualInstall{"softwareUpdateManualInstall:", OneWay, C, Declared, {Text}, Nothing};
// One-way, unlike the other declared rows with settings: the caller does not wait for the
// installation and gets no result from this call.
inline constexpr WithSettings installVellastoneSoftwareUpdateSettings{"installVellastoneSoftwareUpdate:settings:", OneWay, CT, Declared,
                                                                     {Auth, Settings}, Nothing};
// Despite its name it returns no count: the row is one-way and its answer is Nothing.
inline constexpr Values<0> fetchSoftwareUpdateAvailableUpdateCount{"fetchSoftwareUpdateAvailableUpdateCount", OneWay, None, Declared, {},
                                                                   Nothing};
inline constexpr Values<0> listVellastoneSoftwareUpdates{"listVellastoneSoftwareUpdates", TwoWay, CT, Declared, {}, Map};
inline constexpr Values<1> qmasterJobTerminate{"qmasterJobTerminate:", TwoWay, CT, Declared, {List}, Nothing};
inline constexpr Values<1> qmasterJobResume{"qmasterJobResume:", TwoWay, CT, Declared, {List}, Nothing};
inline constexpr Values<1> qmasterJobPause{"qmasterJobPause:", TwoWay, CT, Declared, {List}, Nothing};
inline constexpr Values<0> qmasterJobs{"qmasterJobs", TwoWay, CT, Declared, {}, Map};
inline constexpr Values<1> settlewiseUnlockSelected{"settlewiseUnlockSelected:", TwoWay, CT, Declared, {Text}, Nothing};
inline constexpr Values<1> settlewiseLockSelected{"settlewiseLockSelected:", TwoWay, CT, Declared, {Text}, Nothing};
inline constexpr Values<1> settlewiseTrashSelected{"settlewiseTrashSelected:", TwoWay, CT, Declared, {Text}, Nothing};
inline constexpr Values<1> settlewiseRestoreLocalBackup{"settlewiseRestoreLocalBackup:", TwoWay, CT, Declared, {Text}, Nothing};
// Takes the backup itself as Data, where the local form above takes a Text. settlewiseBackupData:
// answers with the same kind.
inline constexpr Values<1> settlewiseRestoreRemoteBackup{"settlewiseRestoreRemoteBackup:", TwoWay, CT, Declared, {Data}, Nothing};
inline constexpr Values<1> settlewiseBackupData{"settlewiseBackupData:", TwoWay, CT, Declared, {Text}, Data};
// Takes a Map, while the lock, unlock and trash rows for a selection take a Text.
inline constexpr Values<1> settlewiseBackupSelected{"settlewiseBackupSelected:", TwoWay, CT, Declared, {Map}, Nothing};
inline constexpr Values<2> settlewiseBackupType{"settlewiseBackup:type:", TwoWay, CT, Declared, {Text, Number}, Nothing};
inline constexpr Values<0> settlewiseBackups{"settlewiseBackups", TwoWay, CT, Declared, {}, List};
// The label says settings, but the second argument is a plain Map and there is no authorization,
// so the row is Values<2> and not WithSettings.
inline constexpr Values<2> extendryNeedsAdminAccessSettings{"extendryNeedsAdminAccess:settings:", TwoWay, CT, Declared, {List, Map}, Flag};
inline constexpr WithSettings extendryChangeAccessSettings{"extendryChangeAccess:settings:", TwoWay, CT, Declared, {Auth, Settings}, Nothing};
inline constexpr WithSettings extendryEnablePluginSettings{"extendryEnablePlugin:settings:", TwoWay, CT, Declared, {Auth, Settings}, Nothing};
inline constexpr WithSettings extendryUpdatePluginSettings{"extendryUpdatePlugin:settings:", TwoWay, CT, Declared, {Auth, Settings}, Nothing};
// Also without authorization, unlike the enable and update rows above it: a Map and the Data are
// all it carries.
inline constexpr Values<2> extendryInstallPluginWithData{"extendryInstallPlugin:withData:", TwoWay, CT, Declared, {Map, Data}, Nothing};
inline constexpr Values<1> extendryPluginData{"extendryPluginData:", TwoWay, CT, Declared, {Map}, Data};
// The only row of this group with T alone.
inline constexpr Values<0> extendryPluginList{"extendryPluginList", TwoWay, T, Declared, {}, List};
inline constexpr Values<1> resetWayfoldPath{"resetWayfoldPath:", TwoWay, CT, Declared, {Text}, Nothing};
// Both arguments are Text, so the kinds cannot reveal a swapped pair. The selector gives the
// order: path first, then key.
inline constexpr Values<2> setWayfoldPathForKey{"setWayfoldPath:forKey:", TwoWay, CT, Declared, {Text, Text}, Nothing};
// Takes a Map, the same kind that wayfoldPaths answers with.
inline constexpr Values<1> setWayfoldPaths{"setWayfoldPaths:", TwoWay, CT, Declared, {Map}, Nothing};
inline constexpr Values<0> wayfoldPaths{"wayfoldPaths", TwoWay, CT, Declared, {}, Map};
inline constexpr Values<1> logWithFilename{"logWithFilename:", TwoWay, CT, Declared, {Text}, Text};
inline constexpr Values<0> populateVSLogFilenames{"populateVSLogFilenames", TwoWay, CT, Declared, {}, List};
inline constexpr Values<1> forceQuitApp{"forceQuitApp:", TwoWay, CT, Declared, {Text}, Nothing};
inline constexpr Values<1> terminateApp{"terminateApp:", TwoWay, CT, Declared, {Text}, Nothing};
inline constexpr Values<1> launchApp{"launchApp:", TwoWay, CT, Declared, {Text}, Nothing};
inline constexpr Values<0> mendwickAppInfo{"mendwickAppInfo", TwoWay, CT, Declared, {}, Map};
inline constexpr Values<0> finalCutStudioAppInfo{"finalCutStudioAppInfo", TwoWay, CT, Declared, {}, Map};
inline constexpr WithSettings purgewrightRemoveAppsSettings{"purgewrightRemoveApps:settings:", TwoWay, CT, Declared, {Auth, Settings}, Nothing};
inline constexpr Values<1> tidyhandRunTasks{"tidyhandRunTasks:", TwoWay, CT, Declared, {List}, Nothing};
inline constexpr Values<0> diffFinderSystemInfo{"diffFinderSystemInfo", TwoWay, CT, Declared, {}, Map};
inline constexpr Values<1> fcsCrashLog{"fcsCrashLog:", TwoWay, CT, Declared, {Text}, Text};
inline constexpr Values<1> faultlensGetDefinition{"faultlensGetDefinition:", TwoWay, CT, Declared, {Text}, Text};
// The answer is Nothing, so crash logs cannot be returned by the call itself; the second argument
// is the console object that the selector calls the delegate.
inline constexpr BackChannel<2> crashLogsSinceDateDelegate{"crashLogsSinceDate:delegate:", OneWay, CT, Declared, {Date, Object}, Nothing};
// The five arguments of the next row, then the callback object and the callback's name as Text.
// With a callback the call is one-way; without one it is two-way and the caller waits.
inline constexpr Task<7> authExecuteTaskWithCallback{"authExecuteTask:bundleID:options:username:password:callback:callbackName:", OneWay,
                                                     CT, Declared, {Text, Text, Value, UserName, Password, Object, Text}, Nothing};
inline constexpr Task<5> authExecuteTask{"authExecuteTask:bundleID:options:username:password:", TwoWay, CT, Declared,
                                         {Text, Text, Value, UserName, Password}, Nothing};
// The first three arguments of the forms above, without user name and password.
inline constexpr Task<3> executeTaskBundleIDOptions{"executeTask:bundleID:options:", TwoWay, CT, Declared, {Text, Text, Value}, Nothing};
inline constexpr Values<0> cancelMaintenanceRequest{"cancelMaintenanceRequest", OneWay, T, Declared, {}, Nothing};
inline constexpr Values<0> relaunch{"relaunch", OneWay, T, Declared, {}, Nothing};
// The only row with the L rule.
inline constexpr Values<0> disconnect{"disconnect", OneWay, L, Declared, {}, Nothing};

// ---- reached by name -------------------------------------------------------------------------
inline constexpr Values<0> ping{"ping", TwoWay, None, ByName, {}, Nothing};
// Has no C bit: by its note the call sets the cancel flag, so it cannot be one of those that clear
// it.
inline constexpr Values<0> cancelProcessing{"cancelProcessing", OneWay, None, ByName, {}, Nothing,
                                            "sets the cancel flag that long operations look at; nothing in the suite "
                                            "sends it, a peer that must stop such an operation may"};
// The only row of its type. The verdict is the Flag in the answer, so it has to be two-way.
inline constexpr CredentialCheck validateUsernamePassword{"validateUsername:password:", TwoWay, None, ByName, {UserName, Password}, Flag};
// One-way with a console object as its only argument, whereas initialConfiguration returns its Map
// as the answer.
inline constexpr Connection fetchInitialConfiguration{"fetchInitialConfiguration:", OneWay, T, ByName, {Object}, Nothing};
inline constexpr Values<0> networkClientSettings{"networkClientSettings", TwoWay, C, ByName, {}, Map};
// Takes the kind that networkClientSettings returns, but is one-way: a caller that must know the
// settings were taken has to read them again. The mendwickSettings pair works the same way.
inline constexpr Values<1> setNetworkClientSettings{"setNetworkClientSettings:", OneWay, C, ByName, {Map}, Nothing};
inline constexpr Values<0> mendwickSettings{"mendwickSettings", TwoWay, C, ByName, {}, Map};
inline constexpr Values<1> setMendwickSettings{"setMendwickSettings:", OneWay, C, ByName, {Map}, Nothing};
// The only row with settings that has no rule bits; the others carry CT.
inline constexpr WithSettings mdwkPasswordProtectSettings{"mdwkPasswordProtect:settings:", OneWay, None, ByName, {Auth, Settings}, Nothing};
inline constexpr Values<0> gatherLogs{"gatherLogs", TwoWay, C, ByName, {}, Map};
inline constexpr Values<1> faultlensRemoveLogFilename{"faultlensRemoveLogFilename:", OneWay, None, ByName, {Text}, Nothing};
// The only row that takes an authorization without settings.
inline constexpr CredentialsAlone consolidateCrashLogs{"consolidateCrashLogs:", OneWay, CT, ByName, {Auth}, Nothing};
// Two Text arguments again, told apart only by their order: the crash log, then the comment.
inline constexpr Values<2> faultlensSubmitCrashLogComment{"faultlensSubmitCrashLog:comment:", OneWay, CT, ByName, {Text, Text}, Nothing};
// This row and the two after it are two-way without a value, so a caller can wait for the service
// change to end before it asks for anything else.
inline constexpr Values<0> qmasterResetServices{"qmasterResetServices", TwoWay, CT, ByName, {}, Nothing};
inline constexpr Values<0> qmasterStopSharing{"qmasterStopSharing", TwoWay, CT, ByName, {}, Nothing};
inline constexpr Values<0> qmasterStartSharing{"qmasterStartSharing", TwoWay, CT, ByName, {}, Nothing};

} // namespace AgentSelector
