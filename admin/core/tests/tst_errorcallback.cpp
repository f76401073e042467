// The error queue: the repeat filter, the texts of the error codes, the text form, removal by
// workstation, the forgotten password of error 1006, and the back-channel's binding to the
// connection a call came in on.
#include "consolenotification.h"
#include "mainthreadchannel.h"
#include "temproot.h"
#include "vserrorcallback.h"
#include "vsservice.h"
#include "workerthreads.h"

#include <QObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

namespace {
class RecordingParent : public VSErrorCallbackParent
{
public:
    void removeStoredPasswordForHost(const QString &hostname) override { forgotten.append(hostname); }
    void reloadServiceOutlineView() override { ++reloads; }
    QStringList forgotten;
    int reloads = 0;
};

struct Fixture
{
    Fixture()
    {
        VSErrorCallback::Environment environment;
        environment.channel = channel;
        environment.notifications = center;
        environment.workers = workers;
        callback = VSErrorCallback::initWithParent(&parent, environment);
        center->setSink([this](const ConsoleNotification &n) { notifications.append(n.name); });
    }
    ~Fixture()
    {
        channel->close();
        workers->waitForAll(std::chrono::seconds(5));
    }
    void settle() { TempRoot::processEventsFor(std::chrono::milliseconds(50)); }

    // Makes the newest entry `seconds` old.
    void ageNewest(int seconds)
    {
        QVariantList queue = callback->errorQueue();
        if (queue.isEmpty())
            return;
        QVariantMap newest = queue.first().toMap();
        newest.insert(QStringLiteral("date"), QDateTime::currentDateTime().addSecs(-seconds));
        queue[0] = newest;
        callback->setErrorQueue(queue);
    }

    TempRoot root;
    QObject context;
    std::shared_ptr<MainThreadChannel> channel = MainThreadChannel::create(&context);
    std::shared_ptr<ConsoleNotificationCenter> center = std::make_shared<ConsoleNotificationCenter>(channel);
    std::shared_ptr<WorkerThreads> workers = WorkerThreads::create();
    RecordingParent parent;
    std::shared_ptr<VSErrorCallback> callback;
    QStringList notifications;
};

// ---- the repeat filter ---------------------------------------------------------------------

struct Report
{
    enum Kind { Text, Error, TextInfo, ErrorInfo } kind;
    const char *text;       // text entries
    int code;               // error entries
    const char *host;       // nullptr: none
    const char *app;        // nullptr: none (dictionary forms only)
    int ageAfter;           // seconds the entry is made old after it was queued
};

struct RepeatCase
{
    const char *name;
    std::vector<Report> reports;
    int expectedEntries;
};

class RepeatFilter : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatFilter, DropsOnlyRecentEqualEntriesAmongTheTwoNewest)
{
    Fixture f;
    for (const Report &r : GetParam().reports) {
        const QString host = r.host ? QString::fromUtf8(r.host) : QString();
        QVariantMap info;
        if (r.host)
            info.insert(QStringLiteral("hostname"), host);
        if (r.app)
            info.insert(QStringLiteral("appName"), QString::fromUtf8(r.app));
        switch (r.kind) {
        case Report::Text:
            f.callback->addStringToQueue(QString::fromUtf8(r.text), host);
            break;
        case Report::Error:
            f.callback->addErrorToQueue(ErrorObject::mdwk(r.code), host);
            break;
        case Report::TextInfo:
            f.callback->addStringToQueue(QString::fromUtf8(r.text), info);
            break;
        case Report::ErrorInfo:
            f.callback->addErrorToQueue(ErrorObject::mdwk(r.code), info);
            break;
        }
        f.ageNewest(r.ageAfter);
    }
    EXPECT_EQ(f.callback->errorQueue().size(), GetParam().expectedEntries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatFilter,
    ::testing::Values(
        RepeatCase{"sameErrorTenSecondsApart", {{Report::Error, nullptr, 1003, "a", nullptr, 10}, {Report::Error, nullptr, 1003, "a", nullptr, 0}}, 1},
        RepeatCase{"sameError121SecondsApart", {{Report::Error, nullptr, 1003, "a", nullptr, 121}, {Report::Error, nullptr, 1003, "a", nullptr, 0}}, 2},
        RepeatCase{"hostAThenBThenA", {{Report::Error, nullptr, 1000, "a", nullptr, 0}, {Report::Error, nullptr, 1000, "b", nullptr, 0}, {Report::Error, nullptr, 1000, "a", nullptr, 0}}, 2},
        RepeatCase{"hostsABCThenA", {{Report::Error, nullptr, 1000, "a", nullptr, 0}, {Report::Error, nullptr, 1000, "b", nullptr, 0}, {Report::Error, nullptr, 1000, "c", nullptr, 0}, {Report::Error, nullptr, 1000, "a", nullptr, 0}}, 4},
        RepeatCase{"sameTextTwoHosts", {{Report::Text, "disk full", 0, "a", nullptr, 0}, {Report::Text, "disk full", 0, "b", nullptr, 0}}, 2},
        RepeatCase{"sameTextSameHost", {{Report::Text, "disk full", 0, "a", nullptr, 0}, {Report::Text, "disk full", 0, "a", nullptr, 0}}, 1},
        RepeatCase{"textWithAndWithoutAppName", {{Report::TextInfo, "crashed", 0, "a", "Motion", 0}, {Report::TextInfo, "crashed", 0, "a", nullptr, 0}}, 2},
        RepeatCase{"textSameAppName", {{Report::TextInfo, "crashed", 0, "a", "Motion", 0}, {Report::TextInfo, "crashed", 0, "a", "Motion", 0}}, 1},
        RepeatCase{"errorWithoutHostEveryTime", {{Report::Error, nullptr, 1005, nullptr, nullptr, 0}, {Report::Error, nullptr, 1005, nullptr, nullptr, 0}}, 2},
        RepeatCase{"differentCodesSameHost", {{Report::Error, nullptr, 1000, "a", nullptr, 0}, {Report::Error, nullptr, 1001, "a", nullptr, 0}}, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ErrorQueue, EntryKeysFollowTheReport)
{
    Fixture f;
    f.callback->addErrorToQueue(ErrorObject::mdwk(2007), QString());
    f.callback->addStringToQueue(QString(), QStringLiteral("a.local."));
    const QVariantList queue = f.callback->errorQueue();
    ASSERT_EQ(queue.size(), 2);
    const QVariantMap text = queue.at(0).toMap();     // newest first
    const QVariantMap error = queue.at(1).toMap();
    EXPECT_FALSE(text.contains(QStringLiteral("description")));
    EXPECT_FALSE(text.contains(QStringLiteral("errorcode")));
    EXPECT_EQ(text.value(QStringLiteral("hostname")), QStringLiteral("a.local."));
    EXPECT_FALSE(error.contains(QStringLiteral("hostname")));
    EXPECT_EQ(error.value(QStringLiteral("errorcode")).toInt(), 2007);
    EXPECT_EQ(error.value(QStringLiteral("actionType")).toInt(), 1);
    EXPECT_TRUE(error.value(QStringLiteral("date")).toDateTime().isValid());
    f.settle();
    EXPECT_EQ(f.notifications.count(ConsoleNotificationName::errorLabelRefresh), 2);
}

TEST(ErrorQueue, ConcurrentReportsLoseNothingAndKeepOneOfEqualOnes)
{
    Fixture f;
    const auto inThreads = [](const std::function<void(int)> &report) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back(report, i);
        for (auto &thread : threads)
            thread.join();
    };
    inThreads([&f](int) { f.callback->addErrorToQueue(ErrorObject::mdwk(1003), QStringLiteral("same.local.")); });
    EXPECT_EQ(f.callback->errorQueue().size(), 1);   // the test and the insertion are one step
    inThreads([&f](int i) { f.callback->addErrorToQueue(ErrorObject::mdwk(1000), QStringLiteral("host%1.local.").arg(i)); });
    EXPECT_EQ(f.callback->errorQueue().size(), 9);   // no report lost to another's replacement
}

// ---- texts ---------------------------------------------------------------------------------

struct TextCase
{
    const char *name;
    ErrorObject error;
    QString text;       // null: no text
    int actionType;
};

class ErrorTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorTexts, FollowTheCodeTable)
{
    EXPECT_EQ(VSErrorCallback::descriptionForError(GetParam().error), GetParam().text);
    EXPECT_EQ(VSErrorCallback::descriptionForError(GetParam().error).isNull(), GetParam().text.isNull());
    EXPECT_EQ(VSErrorCallback::actionTypeForCode(GetParam().error.code), GetParam().actionType);
}

ErrorObject foreign(qint64 code, const char *description)
{
    ErrorObject error;
    error.domain = QStringLiteral("NSPOSIXErrorDomain");
    error.code = code;
    error.description = QString::fromUtf8(description);
    return error;
}

const QString kUnknown = QStringLiteral("Unknown error. Please check error logs on the local machine.");

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorTexts,
    ::testing::Values(
        TextCase{"zero", ErrorObject::mdwk(0), QString(), 0},
        TextCase{"notFound", ErrorObject::mdwk(1000, QStringLiteral("com.vellastone.Chorewheel")),
                 QStringLiteral("Application com.vellastone.Chorewheel not found."), 1},
        TextCase{"noInfoFile", ErrorObject::mdwk(1001, QStringLiteral("X")),
                 QStringLiteral("Could not find Info.plist file for application X not found."), 1},
        TextCase{"oldTasks", ErrorObject::mdwk(1002, QStringLiteral("X")),
                 QStringLiteral("Application X is outdated. Please update this application."), 1},
        TextCase{"noTask", ErrorObject::mdwk(1003, QStringLiteral("X")),
                 QStringLiteral("Task not found for application X. Please update this application."), 1},
        TextCase{"busy", ErrorObject::mdwk(1005),
                 QStringLiteral("The task was canceled because the destination computer was too busy. Switch off this "
                                "setting in the application's preferences in order to prevent this in the future."), 0},
        TextCase{"password", ErrorObject::mdwk(1006), QStringLiteral("Incorrect username or password."), 0},
        TextCase{"oldAgent", ErrorObject::mdwk(2006),
                 QStringLiteral("Mendwick Network Client is outdated on this machine. Please install a more recent version."), 1},
        TextCase{"oldSuite", ErrorObject::mdwk(2007),
                 QStringLiteral("Mendwick is outdated on this machine. Please install a more recent version."), 1},
        TextCase{"timedOut", ErrorObject::mdwk(2008),
                 QStringLiteral("Connection timed out. Please make sure that you have the latest version of the client software."), 0},
        TextCase{"code1500", ErrorObject::mdwk(1500), kUnknown, 0},
        TextCase{"code9999", ErrorObject::mdwk(9999), kUnknown, 0},
        TextCase{"otherDomainOwnText", foreign(1000, "No such file"), QStringLiteral("No such file"), 1},
        TextCase{"otherDomainNoText", foreign(2, ""), kUnknown, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ErrorQueue, TextFormIsOneLinePerEntryNewestFirst)
{
    Fixture f;
    EXPECT_EQ(f.callback->stringRepresentation(), QString());
    f.callback->addStringToQueue(QStringLiteral("first"), QString());
    f.callback->addStringToQueue(QStringLiteral("second"), QStringLiteral("b.local."));
    const QStringList lines = f.callback->stringRepresentation().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(2), QString());   // every line ends in a line break
    const QRegularExpression date(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}"));
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("b.local. - "))) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral(" - second")));
    EXPECT_TRUE(date.match(lines.at(0)).hasMatch());
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("(null) - ")));
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral(" - first")));
}

TEST(ErrorQueue, RemovingAWorkstationsErrorsMatchesItsHostNameExactly)
{
    Fixture f;
    f.callback->addStringToQueue(QStringLiteral("one"), QStringLiteral("a.local."));
    f.callback->addStringToQueue(QStringLiteral("two"), QStringLiteral("a.local"));
    f.callback->addStringToQueue(QStringLiteral("three"), QString());
    f.callback->addStringToQueue(QStringLiteral("four"), QStringLiteral("b.local."));
    const auto service = VSService::fromArchive({{QStringLiteral("objects"), QVariantList{QStringLiteral("A"), QStringLiteral("a.local.")}}});
    f.callback->removeErrorsForService(service);
    QStringList left;
    for (const QVariant &entry : f.callback->errorQueue())
        left.append(entry.toMap().value(QStringLiteral("description")).toString());
    EXPECT_EQ(left, (QStringList{QStringLiteral("four"), QStringLiteral("three"), QStringLiteral("two")}));
}

TEST(ErrorQueue, PasswordErrorForgetsTheHostsPasswordEvenWhenDroppedAsRepeat)
{
    Fixture f;
    f.callback->addErrorToQueue(ErrorObject::mdwk(1006), QStringLiteral("a.local."));
    f.callback->addErrorToQueue(ErrorObject::mdwk(1006), QStringLiteral("a.local."));
    ErrorObject other = foreign(1006, "other domain");
    f.callback->addErrorToQueue(other, QStringLiteral("b.local."));
    f.settle();
    EXPECT_EQ(f.callback->errorQueue().size(), 2);
    EXPECT_EQ(f.parent.forgotten, (QStringList{QStringLiteral("a.local."), QStringLiteral("a.local.")}));
}

// ---- binding of the back-channel ---------------------------------------------------------------

// Whatever host name a report carries, it lands on the client of the connection it came in on,
// under that client's own name, and never on another workstation's client.
struct NamedReport
{
    const char *name;
    const char *reportedHost;
};

class BackChannelAttribution : public ::testing::TestWithParam<NamedReport> {};

TEST_P(BackChannelAttribution, ReportsLandOnTheClientOfTheirConnection)
{
    Fixture f;
    const auto mine = VSService::fromArchive({{QStringLiteral("objects"), QVariantList{QStringLiteral("A"), QStringLiteral("a.local.")}}});
    const auto theirs = VSService::fromArchive({{QStringLiteral("objects"), QVariantList{QStringLiteral("B"), QStringLiteral("b.local.")}}});
    const RemoteObjectPtr object = f.callback->remoteObjectForService(mine);
    const QString reported = QString::fromLatin1(GetParam().reportedHost);

    object->invoke("requestMaintenance:", {reported});
    EXPECT_TRUE(mine->state().needsMaintenance);
    EXPECT_FALSE(theirs->state().needsMaintenance);

    const QVariant wrongPassword = ErrorObject::mdwk(1006).toVariant();
    object->invoke("addErrorToQueue:userInfo:", {wrongPassword, QVariantMap{{QStringLiteral("hostname"), reported},
                                                                            {QStringLiteral("appName"), QStringLiteral("Motion")}}});
    object->invoke("addStringToQueue:hostname:", {QStringLiteral("Disk full"), reported});
    f.settle();
    const QVariantList queue = f.callback->errorQueue();
    ASSERT_EQ(queue.size(), 2);
    for (const QVariant &entry : queue)
        EXPECT_EQ(entry.toMap().value(QStringLiteral("hostname")), QStringLiteral("a.local."));
    EXPECT_EQ(queue.at(1).toMap().value(QStringLiteral("description")), QStringLiteral("Incorrect username or password."));
    EXPECT_EQ(queue.at(1).toMap().value(QStringLiteral("appName")), QStringLiteral("Motion"));
    EXPECT_EQ(f.parent.forgotten, QStringList{QStringLiteral("a.local.")});   // never b's password

    object->invoke("cancelMaintenance:", {reported});
    EXPECT_FALSE(mine->state().needsMaintenance);
    f.settle();
    EXPECT_EQ(f.parent.reloads, 2);
}

INSTANTIATE_TEST_SUITE_P(Names, BackChannelAttribution,
                         ::testing::Values(NamedReport{"ownName", "a.local."}, NamedReport{"withoutFinalDot", "a.local"},
                                           NamedReport{"renamedByDnsSd", "a-2.local."},
                                           NamedReport{"anotherWorkstation", "b.local."}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BackChannel, ReportsOfAClientThatIsGoneAreDropped)
{
    Fixture f;
    auto mine = VSService::fromArchive({{QStringLiteral("objects"), QVariantList{QStringLiteral("A"), QStringLiteral("a.local.")}}});
    const RemoteObjectPtr object = f.callback->remoteObjectForService(mine);
    mine.reset();
    object->invoke("addStringToQueue:hostname:", {QStringLiteral("Disk full"), QStringLiteral("a.local.")});
    object->invoke("addErrorToQueue:hostname:", {ErrorObject::mdwk(1006).toVariant(), QStringLiteral("a.local.")});
    f.settle();
    EXPECT_TRUE(f.callback->errorQueue().isEmpty());
    EXPECT_TRUE(f.parent.forgotten.isEmpty());
}

TEST(BackChannel, MalformedArgumentsAreHarmless)
{
    Fixture f;
    const auto mine = VSService::fromArchive({{QStringLiteral("objects"), QVariantList{QStringLiteral("A"), QStringLiteral("a.local.")}}});
    const RemoteObjectPtr object = f.callback->remoteObjectForService(mine);
    object->invoke("addErrorToQueue:hostname:", {QStringLiteral("not an error"), QStringLiteral("a.local.")});
    object->invoke("addErrorToQueue:userInfo:", {QVariantList{1, 2}, QStringLiteral("not a dictionary")});
    object->invoke("faultlensAddLogs:hostName:", {42, QVariant()});
    object->invoke("setSoftwareUpdateCount:hostname:", {QVariantMap(), 7});
    ASSERT_EQ(f.callback->errorQueue().size(), 2);
    EXPECT_EQ(f.callback->errorQueue().at(1).toMap().value(QStringLiteral("description")), kUnknown);
    EXPECT_FALSE(f.callback->errorQueue().at(0).toMap().contains(QStringLiteral("hostname")));
}
} // namespace
