// The one contract between the console and the agent. The protocol's table says, for every
// operation, what travels; the console's requests are built from it, and a wrong shape does not
// compile (admin_core_request_shapes_N), nor does an agent member that does not take what
// travels (agent_operation_shapes_N). What the compiler cannot see is held here: every operation
// the agent serves is asked for by a console caller or says who else sends it, and the shape
// check the remote calls apply before anything is sent refuses every form the builders would
// never make.
#include "agentcall.h"
#include "agentselector.h"
#include "testagentcall.h"
#include "vsmdwkserverprotocol.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using VSMDWKServerProtocol::Credentials;
using VSMDWKServerProtocol::Operation;

// A file that cannot be opened fails the test but does not stop it; the caller goes on with an
// empty text.
QString sourceText(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

/// The constants of AgentSelector by name, with their selectors, as the header declares them.
QHash<QString, QString> constantsOfTheTable()
{
    // The first capture is the constant's name, the second its selector: a line beginning inline
    // constexpr Shape runIt{"run:" gives runIt and "run:". The type may hold only word characters
    // and angle brackets. The raw string needs its own delimiter because the pattern itself
    // contains a closing parenthesis followed by a quote.
    static const QRegularExpression constant(QStringLiteral(R"re(inline constexpr [\w<>]+ (\w+)\{"([^"]+)")re"));
    QHash<QString, QString> constants;
    const QString header = sourceText(QStringLiteral(MDWK_SOURCE_DIR "/protocol/agentselector.h"));
    for (auto match = constant.globalMatch(header); match.hasNext();) {
        const auto found = match.next();
        constants.insert(found.captured(1), found.captured(2));
    }
    return constants;
}

/// The constants of AgentSelector that the console's sources name (its tests left out); the
/// shapes' types begin with a capital.
QSet<QString> namedByTheConsole()
{
    // The lookahead drops a name that merely qualifies another one. The word boundary before it is
    // needed as well: without it, the pattern would back up by one letter and take "fo" from
    // "foo::bar".
    static const QRegularExpression use(QStringLiteral(R"(AgentSelector::([a-z]\w*)\b(?!::))"));
    QSet<QString> named;
    QDirIterator files(QStringLiteral(MDWK_SOURCE_DIR "/admin"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The tests name constants too, this file among them, and would make an operation look
        // asked for that no console code uses.
        if (path.contains(QStringLiteral("/tests/")))
            continue;
        const QString text = sourceText(path);
        for (auto match = use.globalMatch(text); match.hasNext();)
            named.insert(match.next().captured(1));
    }
    return named;
}

TEST(AgentContract, EveryOperationTheAgentServesIsAskedForByTheConsoleOrSaysWhoElseSendsIt)
{
    // Three views are held against one another: the constants as the header's text declares them,
    // the operations the protocol lists at run time, and the names used in the console's sources.
    // The text is read because a constant's name is not to be had from its value.
    const QHash<QString, QString> constants = constantsOfTheTable();
    QSet<QString> selectors;
    for (const Operation &operation : VSMDWKServerProtocol::operations()) {
        // Checked before the insertion, since a set would swallow a repeated selector without a
        // trace.
        EXPECT_FALSE(selectors.contains(QString::fromLatin1(operation.selector))) << operation.selector << " twice";
        selectors.insert(QString::fromLatin1(operation.selector));
    }
    const QList<QString> declared = constants.values();
    EXPECT_EQ(QSet<QString>(declared.cbegin(), declared.cend()), selectors) << "the table is not the constants";
    // The sets above cannot show two constants that share a selector; comparing the sizes does. It
    // is an assertion because the loops below rely on the two lists matching one to one.
    ASSERT_EQ(constants.size(), VSMDWKServerProtocol::operations().size());

    const QSet<QString> named = namedByTheConsole();
    for (const QString &name : named)
        EXPECT_TRUE(constants.contains(name)) << name.toStdString() << " is named but no operation";
    for (auto it = constants.cbegin(); it != constants.cend(); ++it) {
        // The assertion guards the dereference that follows.
        const auto operation = VSMDWKServerProtocol::operation(it.value().toLatin1());
        ASSERT_TRUE(operation) << it.value().toStdString();
        // The rule holds in both directions: an operation with servedFor set must not be named by
        // the console, and one without it must be. Adding a console caller for such an operation
        // therefore means clearing its servedFor.
        if (operation->servedFor)
            EXPECT_FALSE(named.contains(it.key())) << it.value().toStdString() << " says who else sends it, but the console asks for it";
        else
            EXPECT_TRUE(named.contains(it.key())) << it.value().toStdString()
                                                  << " is served, but no console caller asks for it and it names no one who does";
    }
}

TEST(AgentContract, EachOperationsCredentialsAreReadFromWhatTravels)
{
    // Alone, WithSettings, AsArguments and None each have at least one operation here. Selectors
    // that end alike can differ: rigwardenTrashCachesSettings carries credentials with its
    // settings, while extendryNeedsAdminAccessSettings carries none.
    const struct
    {
        const Operation &operation;
        Credentials credentials;
    } cases[] = {
        {AgentSelector::consolidateCrashLogs, Credentials::Alone},
        {AgentSelector::rigwardenTrashCachesSettings, Credentials::WithSettings},
        {AgentSelector::mdwkPasswordProtectSettings, Credentials::WithSettings},
        {AgentSelector::authExecuteTask, Credentials::AsArguments},
        {AgentSelector::validateUsernamePassword, Credentials::AsArguments},
        {AgentSelector::executeTaskBundleIDOptions, Credentials::None},
        {AgentSelector::extendryNeedsAdminAccessSettings, Credentials::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.operation.credentials(), c.credentials) << c.operation.selector;
}

TEST(AgentContract, TheShapeCheckPassesWhatTheBuildersMakeAndRefusesEveryOtherForm)
{
    using Form = AgentCall::Form;
    const QVariant value = QStringLiteral("x");
    // A map that looks like credentials. Handed over as a plain value under Form::Execute, it must
    // not pass for them.
    const QVariantMap credentials{{QStringLiteral("authUser"), QStringLiteral("admin")}};
    // This call and the next start as valid ones from a builder and have a single flag turned, so
    // nothing but the back-channel can be the cause of their refusal.
    AgentCall withoutBackChannel = AgentCall::withBackChannel(AgentSelector::crashLogsSinceDateDelegate, QVariant());
    withoutBackChannel.backChannelArgument = false;
    AgentCall plainWithBackChannel = AgentCall::execute(AgentSelector::tidyhandRunTasks, value);
    plainWithBackChannel.backChannelArgument = true;
    // The passing rows come first, then the refused ones with their exact message. A null value is
    // accepted where tidyhandRunTasks takes one, but a second value is refused as "takes 1 values,
    // 2 given". A selector the protocol does not know passes, which is what lets the tests call
    // operations such as "testSleep:" through the same path.
    const struct
    {
        const char *name;
        AgentCall call;
        const char *refusal;   // null: passes
    } cases[] = {
        {"credentials alone", AgentCall::authorized(AgentSelector::consolidateCrashLogs), nullptr},
        {"credentials and settings", AgentCall::authorized(AgentSelector::rigwardenTrashCachesSettings, value), nullptr},
        {"settings without rights", AgentCall::withoutRights(AgentSelector::chorewheelAddTaskSettings, value, value), nullptr},
        {"values", AgentCall::fetch(AgentSelector::setWayfoldPathForKey, value, value), nullptr},
        {"a value left null", AgentCall::execute(AgentSelector::tidyhandRunTasks, QVariant()), nullptr},
        {"the back-channel", AgentCall::withBackChannel(AgentSelector::crashLogsSinceDateDelegate, QVariant()), nullptr},
        {"a declared task", AgentCall::authorizedTask(QStringLiteral("0"), QStringLiteral("com.vellastone.Swiftcure")), nullptr},
        {"an operation the protocol does not know", testAgentCall(Form::Authorized, "testSleep:"), nullptr},
        {"credentials to a plain operation", testAgentCall(Form::Authorized, AgentSelector::tidyhandRunTasks, value),
         "tidyhandRunTasks: takes no credentials"},
        {"one value too many", testAgentCall(Form::Execute, AgentSelector::tidyhandRunTasks, value, value),
         "tidyhandRunTasks: takes 1 values, 2 given"},
        {"settings to the credentials alone", testAgentCall(Form::Authorized, AgentSelector::consolidateCrashLogs, value),
         "consolidateCrashLogs: takes the credentials alone"},
        {"credentials as a plain value", testAgentCall(Form::Execute, AgentSelector::consolidateCrashLogs, credentials),
         "consolidateCrashLogs: takes an administrator's credentials"},
        {"credentials in place of the settings", testAgentCall(Form::Execute, AgentSelector::chorewheelAddTaskSettings, credentials, value),
         "chorewheelAddTask:settings: takes credentials or none, then its settings"},
        {"the console's object left out", withoutBackChannel, "crashLogsSinceDate:delegate: takes the console's object"},
        {"a console object to values", plainWithBackChannel, "tidyhandRunTasks: takes no console object"},
        {"the connection's own operation", testAgentCall(Form::Execute, AgentSelector::setErrorCallback),
         "setErrorCallback: is not a request of the remote calls"},
    };
    for (const auto &c : cases) {
        // Puts the row's name into every failure message below, as all rows share the same lines.
        SCOPED_TRACE(c.name);
        const Result<void> shape = c.call.checkShape();
        if (!c.refusal) {
            // The message is built only when the expectation fails, so failure() is not asked of a
            // shape that is fine.
            EXPECT_TRUE(shape.ok()) << shape.failure().what.toStdString();
            continue;
        }
        // Has to be an assertion, since the next line reads the failure. It leaves the whole test,
        // so the rows after a wrongly accepted one are not tried.
        ASSERT_FALSE(shape.ok());
        EXPECT_EQ(shape.failure().what, QString::fromLatin1(c.refusal));
    }
}

} // namespace
