#pragma once

#include "clientrow.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

/// How one workstation's part of a remote call ended. Every part ends exactly once.
enum class CallEnd {
    Replied,         // sent; `reply` holds the answer (null for an operation that answers nothing)
    Refused,         // not sent or not done: not admitted, not connected, not served by the
                     // agent, raised by the agent, credentials skipped or refused
    TimedOut,        // no answer within the connection's reply time-out
    ConnectionLost,  // the connection ended before the answer
    Cancelled,       // the run was cancelled (or its job dropped) before this part ended
};

/// The end of one workstation's part of a call. A plain value.
struct CallOutcome
{
    ClientRow client;       // the workstation as it was when the call started
    CallEnd end = CallEnd::Cancelled;
    QVariant reply;         // Replied only
    QString reason;         // the other ends: why, as a log line ("NSPortTimeoutException: ...")

    bool replied() const { return end == CallEnd::Replied; }
};
Q_DECLARE_METATYPE(CallOutcome)

/// "replied", "refused", ... for logs and test names.
const char *callEndName(CallEnd end);
