#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

/// The remote protocol between the console and the agent: every operation the agent's root
/// object ("AppController") serves, with its selector text, whether it is one-way, and the frame
/// it runs in; the messages the agent sends back to console objects; and the operations of the
/// agent's local callback connection. The console links only this, never the agent.
///
/// Plain constant data; thread-safe.
namespace VSMDWKServerProtocol {

/// What wraps an operation's body on the agent:
/// - ClearsCancel (C): the cancel flag is cleared first;
/// - TimeOutRule (T): an exception is logged with the operation's name and a reply time-out
///   restarts the service after 5 s (unless the agent is quitting); a two-way operation then
///   answers none (NO where it answers a flag);
/// - LogsOnly (L): as T without the restart;
/// - no flag (-): an exception leaves the operation (a two-way caller receives it).
enum Frame : unsigned {
    NoFrame = 0,
    ClearsCancel = 1,
    TimeOutRule = 2,
    LogsOnly = 4,
};

struct Operation
{
    const char *selector;   // the full selector text, e.g. "settlewiseLockSelected:"
    bool oneWay;            // the caller does not wait; no result
    unsigned frame;         // Frame flags
    bool declared;          // in the protocol itself; false for the operations reached by name
    bool answersFlag;       // two-way with a boolean answer: a caught exception answers NO
};

/// Every operation of the root object: the protocol's operations in their order, then the
/// further operations reached by name. The agent serves exactly these.
const QList<Operation> &operations();
/// The entry of a selector, or nothing for one the agent does not serve.
std::optional<Operation> operation(const QByteArray &selector);

/// A message the agent sends to an object of the console.
struct CallbackMessage
{
    const char *selector;
    const char *receiver;   // "VSErrorCallback", "VSService", the crash-log delegate or "VSCallback"
};
/// Everything the agent sends to console objects; all one-way on the console's side. Those to
/// "VSErrorCallback" go to every registered console in registration order.
const QList<CallbackMessage> &callbackMessages();

/// The agent's local callback connection and its one-way operations ("postDisconnect",
/// "postErrorString:", ...), for local programs that report through the agent. Each user's
/// agent has a name of its own, made from kLocalCallbackName and the user's id, so that the
/// agents of two users never meet; a local program reports to its user's agent (one running as
/// root names the user), and checks that the name's server is that user's (or root's).
inline constexpr char kLocalCallbackName[] = "VSMDWKClientCallback";
QString localCallbackName(uint user);
const QList<QByteArray> &localCallbackOperations();

/// Bonjour: the service type and the TXT keys of an agent's publication.
inline constexpr char kServiceType[] = "_mendwick._tcp.";
inline constexpr char kTXTModel[] = "model";
inline constexpr char kTXTAddress[] = "ip";
inline constexpr char kTXTName[] = "name";

/// The error domain of the suite's own error codes, and the key of their text.
inline constexpr char kErrorDomain[] = "mdwkDomain";
inline constexpr char kErrorInfoKey[] = "info";

} // namespace VSMDWKServerProtocol
