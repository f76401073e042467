/*
 * Decides by the selector's exact bytes whether the console waits for an agent's answer.
 */
#include "agentoperations.h"

#include <QSet>

// The selector must be the one from AgentCall::wireSelector, because a task call's own field is
// empty. A selector missing from the set counts as two-way.
bool AgentOperations::isOneWay(const QByteArray &selector)
{
    // Built once, on the first call. Colons and labels count, so "postError:" and
    // "postError:userInfo:" each need an entry. The entries are spelt out apart from
    // AgentSelector: a misspelt one still compiles and silently makes its operation two-way.
    static const QSet<QByteArray> oneWay{
        QByteArrayLiteral("postFinishedTask"),
        QByteArrayLiteral("incrementRemoteProgress"),
        QByteArrayLiteral("postErrorString:userInfo:"),
        QByteArrayLiteral("postError:userInfo:"),
        QByteArrayLiteral("postErrorString:"),
        QByteArrayLiteral("postError:"),
        QByteArrayLiteral("setErrorCallback:"),
        QByteArrayLiteral("softwareUpdateManualInstall:"),
        QByteArrayLiteral("installVellastoneSoftwareUpdate:settings:"),
        QByteArrayLiteral("fetchSoftwareUpdateAvailableUpdateCount"),
        QByteArrayLiteral("processQmasterClusterOnThread:"),
        QByteArrayLiteral("crashLogsSinceDate:delegate:"),
        QByteArrayLiteral("authExecuteTask:bundleID:options:username:password:callback:callbackName:"),
        QByteArrayLiteral("cancelMaintenanceRequest"),
        QByteArrayLiteral("relaunch"),
        QByteArrayLiteral("disconnect"),
        QByteArrayLiteral("cancelProcessing"),
        QByteArrayLiteral("fetchInitialConfiguration:"),
        QByteArrayLiteral("setNetworkClientSettings:"),
        QByteArrayLiteral("setMendwickSettings:"),
        QByteArrayLiteral("mdwkPasswordProtect:settings:"),
        QByteArrayLiteral("faultlensRemoveLogFilename:"),
        QByteArrayLiteral("consolidateCrashLogs:"),
        QByteArrayLiteral("faultlensSubmitCrashLog:comment:"),
    };
    return oneWay.contains(selector);
}
