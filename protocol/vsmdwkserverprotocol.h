#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>
#include <string_view>

/// The remote protocol between the console and the agent: every operation the agent's root
/// object ("AppController") serves, with what travels (its arguments, their kinds, its reply,
/// one-way or two-way, whether and how an administrator's credentials go with it) and the frame
/// it runs in; the messages the agent sends back to console objects; and the operations of the
/// agent's local callback connection. The console links only this, never the agent.
///
/// The operations themselves are the typed constants of agentselector.h: the agent binds its
/// members from them and the console builds its requests from them, so that a request of the
/// wrong shape, or a member that does not take what travels, does not compile.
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

/// What travels in one argument, or as the reply.
enum class Kind : quint8 {
    None,            // no such argument; no reply
    Value,           // any property-list value (a size, the options of a task, an error object)
    Text,
    Number,
    Flag,            // a boolean number
    Data,
    Date,
    List,
    Map,
    Authorization,   // {"authUser": the administrator's name, "authPass": the password encrypted
                     // with the transport passphrase}; none runs with the rights of the agent's user
    Settings,        // {"obj1": first value, "obj2": second value}, each key only for a value given
    UserName,        // an administrator's name, as an argument of its own
    Password,        // that administrator's password encrypted with the transport passphrase (data)
    ConsoleObject,   // an object of the console, passed by reference
};

/// How an administrator's credentials travel with an operation; read from its arguments.
enum class Credentials : quint8 {
    None,          // the operation runs with the rights of the agent's user
    WithSettings,  // an Authorization, then the Settings: {"authUser", "authPass"}, {"obj1", "obj2"}
    Alone,         // an Authorization as the only argument
    AsArguments,   // a UserName and a Password as arguments of their own (the declared tasks, the check)
};

/// What a console caller builds for an operation; each shape has its own request builders, and
/// the kinds of an operation's arguments must fit its shape.
enum class Shape : quint8 {
    Values,            // property-list values only, no credentials
    WithSettings,      // Authorization (or none) and Settings
    CredentialsAlone,  // Authorization only
    BackChannel,       // values, then the console's back-channel object of the workstation's connection
    Connection,        // the console's own object at connection set-up (VSService, VSErrorCallback)
    Task,              // a declared task: task id, bundle id, options[, user name, password[, callback, its name]]
    CredentialCheck,   // a user name and a password, checked and nothing else
};

enum class Delivery : bool { TwoWay, OneWay };
enum class Declaration : bool { ByName, Declared };

inline constexpr int kMaxArguments = 7;

/// One operation of the root object, as the table states it.
struct Operation
{
    const char *selector;     // the full selector text, e.g. "settlewiseLockSelected:"
    bool oneWay;              // the caller does not wait; no result
    unsigned frame;           // Frame flags
    bool declared;            // in the protocol itself; false for the operations reached by name
    Shape shape;
    std::array<Kind, kMaxArguments> arguments;   // in order; Kind::None after the last
    Kind reply;               // Kind::None: answers nothing
    /// Null when a console caller names the operation; otherwise who sends it and why the agent
    /// serves it.
    const char *servedFor;

    constexpr int argumentCount() const
    {
        int count = 0;
        while (count < kMaxArguments && arguments[size_t(count)] != Kind::None)
            ++count;
        return count;
    }
    constexpr Credentials credentials() const
    {
        if (arguments[0] == Kind::Authorization)
            return argumentCount() == 1 ? Credentials::Alone : Credentials::WithSettings;
        for (Kind kind : arguments) {
            if (kind == Kind::Password)
                return Credentials::AsArguments;
        }
        return Credentials::None;
    }
    /// Two-way with a boolean answer: a caught exception answers NO.
    constexpr bool answersFlag() const { return reply == Kind::Flag; }
    /// The selector as the remote layer takes it (no copy of the text). Requests are built from
    /// the operation itself (AgentCall); the text is for the remote layer, lookups and logs.
    QByteArray name() const { return QByteArray::fromRawData(selector, qsizetype(std::string_view(selector).size())); }
    operator QByteArray() const { return name(); }

    friend constexpr bool operator==(const Operation &a, const Operation &b)
    {
        return std::string_view(a.selector) == std::string_view(b.selector);
    }
    friend bool operator==(const QByteArray &text, const Operation &operation) { return text == operation.selector; }
};

namespace detail {
constexpr int colonsOf(const char *selector)
{
    int colons = 0;
    for (const char *at = selector; *at; ++at)
        colons += *at == ':' ? 1 : 0;
    return colons;
}

constexpr bool isPlainValue(Kind kind)
{
    switch (kind) {
    case Kind::Value:
    case Kind::Text:
    case Kind::Number:
    case Kind::Flag:
    case Kind::Data:
    case Kind::Date:
    case Kind::List:
    case Kind::Map:
        return true;
    default:
        return false;
    }
}

template <size_t N>
constexpr bool allPlainValues(const std::array<Kind, N> &kinds, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        if (!isPlainValue(kinds[i]))
            return false;
    }
    return true;
}

/// Whether the kinds of an operation's arguments fit the shape its callers build.
template <size_t N>
constexpr bool fitsShape(Shape shape, const std::array<Kind, N> &kinds)
{
    switch (shape) {
    case Shape::Values:
        return allPlainValues(kinds, 0, N);
    case Shape::WithSettings:
        return N == 2 && kinds[0] == Kind::Authorization && kinds[1] == Kind::Settings;
    case Shape::CredentialsAlone:
        return N == 1 && kinds[0] == Kind::Authorization;
    case Shape::BackChannel:
        return N >= 1 && kinds[N - 1] == Kind::ConsoleObject && allPlainValues(kinds, 0, N - 1);
    case Shape::Connection:
        return N == 1 && kinds[0] == Kind::ConsoleObject;
    case Shape::Task:
        if (N != 3 && N != 5 && N != 7)
            return false;
        if (kinds[0] != Kind::Text || kinds[1] != Kind::Text || kinds[2] != Kind::Value)
            return false;
        if (N >= 5 && (kinds[3] != Kind::UserName || kinds[4] != Kind::Password))
            return false;
        return N < 7 || (kinds[5] == Kind::ConsoleObject && kinds[6] == Kind::Text);
    case Shape::CredentialCheck:
        return N == 2 && kinds[0] == Kind::UserName && kinds[1] == Kind::Password;
    }
    return false;
}

/// Stops the compilation with the text of the reason (a call of this in a constant expression
/// is not constant).
inline void contractBroken(const char *) {}
} // namespace detail

/// An operation whose shape and argument count are part of its type: the console's request
/// builders take exactly the operations of their shape and as many values as they carry, and
/// the agent's binding checks its member against the kinds. The table entry is checked when
/// the constant is made: the selector's labels, the kinds, the shape and the reply must agree.
template <Shape S, int N>
struct TypedOperation : Operation
{
    consteval TypedOperation(const char *selector, Delivery delivery, unsigned frame, Declaration declaration,
                             std::array<Kind, size_t(N)> kinds, Kind reply, const char *servedFor = nullptr)
        : Operation{selector, delivery == Delivery::OneWay, frame, declaration == Declaration::Declared, S, {}, reply,
                    servedFor}
    {
        static_assert(N >= 0 && N <= kMaxArguments);
        if (detail::colonsOf(selector) != N)
            detail::contractBroken("the selector's labels and the argument count differ");
        for (size_t i = 0; i < size_t(N); ++i) {
            if (kinds[i] == Kind::None)
                detail::contractBroken("an argument without a kind");
            arguments[i] = kinds[i];
        }
        if (!detail::fitsShape(S, kinds))
            detail::contractBroken("the arguments do not fit the operation's shape");
        if (oneWay && reply != Kind::None)
            detail::contractBroken("a one-way operation answers nothing");
        if (reply == Kind::Authorization || reply == Kind::Settings || reply == Kind::UserName
            || reply == Kind::Password || reply == Kind::ConsoleObject)
            detail::contractBroken("a reply is a property-list value");
    }
};

/// The shapes' types, as the request builders and the bindings name them.
template <int N>
using ValuesOperation = TypedOperation<Shape::Values, N>;
using SettingsOperation = TypedOperation<Shape::WithSettings, 2>;
using CredentialsOperation = TypedOperation<Shape::CredentialsAlone, 1>;
template <int N>
using BackChannelOperation = TypedOperation<Shape::BackChannel, N>;
using ConnectionOperation = TypedOperation<Shape::Connection, 1>;
template <int N>
using TaskOperation = TypedOperation<Shape::Task, N>;
using CredentialCheckOperation = TypedOperation<Shape::CredentialCheck, 2>;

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
