#pragma once

#include "agentcall.h"

/// A call of an operation that only the test agents serve (TestAgentProcess: "testSleep:",
/// "testCallBack:with:"), or one built by hand in a shape the builders would not make: the
/// remote layer's tests reach such operations through the same forms as the protocol's.
inline AgentCall testAgentCall(AgentCall::Form form, const QByteArray &selector, const QVariant &obj1 = {},
                               const QVariant &obj2 = {})
{
    AgentCall call;
    call.form = form;
    call.selector = selector;
    call.obj1 = obj1;
    call.obj2 = obj2;
    return call;
}
