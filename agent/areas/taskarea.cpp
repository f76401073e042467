// The maker's tools' declared tasks: listing them, running them (also with administrator
// rights), the check of an administrator's credentials, and named task callbacks.
#include "taskarea.h"

#include "distributednotifications.h"
#include "errorcodes.h"
#include "imagedata.h"
#include "propertylist.h"
#include "remoteserver.h"
#include "toolarguments.h"
#include "toollookup.h"
#include "toolrun.h"
#include "vsexception.h"
#include "vslog.h"
#include "wirevalue.h"

#include <QFileInfo>

#include <optional>
#include <thread>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Replaces the launch failure's own text in a named callback's answer when the failure code is
// kUnauthorized.
const QString kUnableToAuthorize = QStringLiteral("Unable to authorize. Username and password may be incorrect.");
using namespace AgentErrors;
// This code and the next reach the consoles when a bundle's Info.plist cannot be read or its tasks
// are not in list form. reportOf pairs them with their texts.
constexpr qint64 kNoInformationFile = 1001;
constexpr qint64 kOldFormat = 1002;
constexpr auto kIndexWait = 10s;
constexpr auto kTaskTimeout = 30s;
// How long a named callback waits for its notification after its run has ended.
constexpr auto kLateNotificationGrace = 30s;

// Why locateTask stopped. The first check that fails decides, so a bundle with several faults
// reports one. Refused comes with its own text in LocatedTask::refusal, while the others get fixed
// texts from reportOf.
enum class TaskFailure { None, Refused, NotFound, NoInformationFile, OldFormat, TaskNotFound };

// The answer of locateTask. Executable and arguments are filled on success alone; the early
// returns leave them empty, so a caller has to test the failure before it runs anything.
struct LocatedTask
{
    TaskFailure failure = TaskFailure::None;
    QString executable;
    ToolArgumentList arguments;
    Failure refusal;   // with TaskFailure::Refused
};

/// The options from a console as arguments, once the task id and bundle id may be used too; else
/// why not. The options follow the task's own command line: values for it, never options of the
/// tool.
Result<ToolArgumentList> checkTask(const QString &taskId, const QString &bundleId, const QVariant &options)
{
    // Both ids are checked before any lookup, and the message starts with the name of the field,
    // so the console can tell which of its arguments was refused.
    if (const auto checked = ToolArguments::check(taskId, ToolArguments::Kind::Identifier); !checked)
        return Failure{QStringLiteral("task id %1").arg(checked.errorText())};
    if (const auto checked = ToolArguments::check(bundleId, ToolArguments::Kind::Identifier); !checked)
        return Failure{QStringLiteral("bundle id %1").arg(checked.errorText())};
    ToolArgumentList values;
    // The first option that fails refuses the whole request. With no options the list stays empty,
    // and the task runs with its declared command line alone.
    for (const QString &option : argumentsOf(options)) {
        Result<ToolArgument> value = ToolArgument::checked(option, ToolArguments::Kind::Value);
        if (!value)
            return Failure{QStringLiteral("task option %1").arg(value.errorText())};
        values << std::move(value).value();
    }
    return values;
}

/// Finds a declared task of a tool, as every task operation does; logs what it finds.
LocatedTask locateTask(const QString &taskId, const QString &bundleId, const QVariant &options)
{
    // Checked ahead of everything else, so a refused request causes neither a bundle lookup nor a
    // file read.
    const Result<ToolArgumentList> values = checkTask(taskId, bundleId, options);
    if (!values)
        return {TaskFailure::Refused, {}, {}, values.failure()};
    const QString bundle = ToolLookup::pathForAppWithBundleID(bundleId);
    VSLog::appendLog(QStringLiteral("Found application at path %@ for bundle ID %@"),
                     bundle.isEmpty() ? QVariant() : QVariant(bundle), bundleId);
    // A path from the lookup is not enough: the bundle must still exist on disk.
    if (bundle.isEmpty() || !QFileInfo::exists(bundle))
        return {TaskFailure::NotFound};
    // Info.plist is read just to see that it can be; its content is not used here. This tells a
    // damaged bundle apart from one that merely has no usable task list.
    if (!PropertyList::readDictionary(bundle + QStringLiteral("/Contents/Info.plist")))
        return {TaskFailure::NoInformationFile};
    const auto declaration = PropertyList::readDictionary(bundle + QStringLiteral("/Contents/VSTasks.plist"));
    const QVariant tasks = declaration ? declaration->value(QStringLiteral("VSTasks")) : QVariant();
    // A missing VSTasks.plist, a missing key and a value that is not a list all end here. The
    // older map form, which vsAppTasks still lists, is therefore not run.
    if (tasks.typeId() != QMetaType::QVariantList)
        return {TaskFailure::OldFormat};
    // The first entry with the wanted id wins. An item that is not a map turns into an empty one,
    // has no id and is passed over.
    for (const QVariant &item : tasks.toList()) {
        const QVariantMap entry = item.toMap();
        const QVariant id = entry.value(QStringLiteral("id"));
        if (!id.isValid() || id.toString() != taskId)
            continue;
        const QStringList command = argumentsOf(entry.value(QStringLiteral("command")));
        // The raw value must itself be a list, so a command given as one plain text is not
        // accepted. An unusable command ends the search; a later entry with the same id is not
        // tried.
        if (entry.value(QStringLiteral("command")).typeId() != QMetaType::QVariantList || command.isEmpty())
            return {TaskFailure::TaskNotFound};
        ToolArgumentList arguments;
        // The declared parts are marked as the tool's own and do not go through the Value check
        // that the console's options passed. A command of "-run", "backup" with the option
        // "nightly" becomes "-run backup nightly".
        for (const QString &part : command)
            arguments << ToolArgument::declaredByTool(part);
        return {TaskFailure::None, ToolLookup::executableOfBundle(bundle), arguments + values.value()};
    }
    return {TaskFailure::TaskNotFound};
}

// One failure told three ways: the code goes to the consoles, logLine to the log and
// callbackOutput to a named callback, which gets no code. The texts are string literals, so the
// pointers stay valid.
struct FailureReport
{
    qint64 code;
    const char *logLine;
    const char *callbackOutput;
};

// The flag changes nothing but the log wording of NotFound. Callers deal with Refused and None
// before they come here; should one arrive anyway, it gets the report of TaskNotFound, so there is
// a usable report for any value.
FailureReport reportOf(TaskFailure failure, bool unprivileged)
{
    switch (failure) {
    case TaskFailure::NotFound:
        return {kNotFound, unprivileged ? "Application doesn't exist" : "Cannot find application",
                "Error: Cannot find application"};
    case TaskFailure::NoInformationFile:
        return {kNoInformationFile, "Cannot find application Info.plist",
                "Error: Cannot find application's Info.plist file"};
    case TaskFailure::OldFormat:
        return {kOldFormat, "Application uses old task format. Please update this application.",
                "Error: Application uses old task format. Please update the application."};
    case TaskFailure::TaskNotFound:
    case TaskFailure::Refused:
    case TaskFailure::None:
        break;
    }
    return {kTaskNotFound, "Task not found", "Error: Task not found."};
}

// Gives the agent's own error answers the shape of a notification's userInfo, with the text under
// "output". What a tool posts itself is passed on unchanged and does not come through here.
QVariantMap resultOf(const QString &output)
{
    return {{QStringLiteral("output"), output}};
}

} // namespace

TaskArea::TaskArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AdministratorRights> rights,
                   std::shared_ptr<AgentState> state, std::shared_ptr<AgentWorkers> workers,
                   std::shared_ptr<TimeOutRule> timeOuts)
    : m_consoles(std::move(consoles)),
      m_rights(std::move(rights)),
      m_state(std::move(state)),
      m_workers(std::move(workers)),
      m_timeOuts(std::move(timeOuts))
{
}

// The table is emptied under the lock and the observers are removed after it, so removeObserver
// does not run while the lock is held. Observer 0 marks an entry without one, such as a callback
// held for an empty name.
TaskArea::~TaskArea()
{
    const QHash<QString, TaskCallback> callbacks =
        m_callbacks.withLock([](Callbacks &held) { return std::exchange(held.byName, {}); });
    for (const TaskCallback &held : callbacks) {
        if (held.observer != 0)
            DistributedNotifications::removeObserver(held.observer);
    }
}

QVariantList TaskArea::vsAppTasks()
{
    VSLog::appendLog(QStringLiteral("Getting Vellastone apps with available tasks..."));
    // The outcome of the wait is not looked at: after the limit, whatever the index holds by then
    // is listed.
    m_state->waitForToolIndex(kIndexWait);

    QVariantList tools;
    for (const QString &bundle : m_state->indexedTools()) {
        const auto info = PropertyList::readDictionary(bundle + QStringLiteral("/Contents/Info.plist"));
        const auto declared = PropertyList::readDictionary(bundle + QStringLiteral("/Contents/VSTasks.plist"));
        // A bundle is passed over here when neither file can be read; one of the two is enough to
        // go on.
        if (!declared && !info)
            continue;
        // VSTasks.plist takes precedence as soon as it can be read. Even if it lacks the key,
        // Info.plist is not asked for tasks.
        const QVariant tasks = (declared ? *declared : *info).value(QStringLiteral("VSTasks"));
        QVariantList entries;
        if (tasks.typeId() == QMetaType::QVariantList) {
            entries = tasks.toList();
        } else if (tasks.typeId() == QMetaType::QVariantMap) {
            // The older form maps a command line to its description, with the parts joined by "
            // ### ". The key "-run ### daily" becomes the command "-run", "daily". Entries made
            // this way carry no id.
            const QVariantMap older = tasks.toMap();
            for (auto it = older.begin(); it != older.end(); ++it) {
                if (!it.value().isValid() || it.value().isNull())
                    continue;
                entries << QVariantMap{{QStringLiteral("description"), it.value()},
                                       {QStringLiteral("command"), it.key().split(QStringLiteral(" ### "))}};
            }
        }
        // Drops tools whose declaration is empty or has neither of the two shapes, so each tool in
        // the answer has at least one task.
        if (entries.isEmpty())
            continue;
        // Name and bundle id come from Info.plist even when the tasks came from VSTasks.plist. If
        // Info.plist cannot be read, the tool is still listed, with these two values invalid.
        const QVariantMap plist = info ? *info : QVariantMap();
        tools << QVariantMap{{QStringLiteral("name"), plist.value(QStringLiteral("CFBundleName"))},
                             {QStringLiteral("bundleid"), plist.value(QStringLiteral("CFBundleIdentifier"))},
                             {QStringLiteral("icon"), ImageData::scaleImageData(ImageData::bundleIconData(bundle), 48, 48)},
                             {QStringLiteral("tasks"), entries}};
    }
    return tools;
}

// --- running declared tasks ---

void TaskArea::executeTask(const QString &taskId, const QString &bundleId, const QVariant &options)
{
    VSLog::appendLog(QStringLiteral("Executing task %@ in %@ with options %@..."), taskId, bundleId, options);
    const LocatedTask task = locateTask(taskId, bundleId, options);
    // A refusal takes its own way to the consoles because it carries a text of its own and
    // reportOf has no code for it.
    if (task.failure == TaskFailure::Refused) {
        m_consoles->refuseArgument(QStringLiteral("argument"), task.refusal);
        return;
    }
    if (task.failure != TaskFailure::None) {
        const FailureReport report = reportOf(task.failure, true);
        VSLog::appendLog(QString::fromLatin1(report.logLine));
        m_consoles->postErrorWithCode(report.code, bundleId);
        return;
    }
    VSLog::appendLog(QStringLiteral("Executing task..."));
    // Holds the calling thread until the tool ends or the time limit passes, so this must not be
    // called on the main thread.
    const int status = ToolRun::terminationCode(task.executable, task.arguments, kTaskTimeout);
    if (status == 0) {
        VSLog::appendLog(QStringLiteral("Task finished successfully."));
        return;
    }
    VSLog::appendLog(QStringLiteral("Task finished with an error."));
    // The exit status itself serves as the error code: a tool that ends with 3 makes the consoles
    // receive 3. No bundle id goes with it, unlike the failures to locate the task above.
    m_consoles->postErrorWithCode(status, QString());
}

void TaskArea::authExecuteTask(const QString &taskId, const QString &bundleId, const QVariant &options,
                                    const QString &username, const QVariant &password)
{
    VSLog::appendLog(QStringLiteral("Auth executing task %@ in %@ with options %@ for user %@..."), taskId, bundleId,
                     options, username);
    // Armed before the first exit that posts the finish. Every failure path below then calls
    // postFinishedTask, because no tool will run to announce an end; after a successful launch
    // that is left to the tool.
    m_consoles->armFinishedTask();   // no completion timer for this form
    const LocatedTask task = locateTask(taskId, bundleId, options);
    if (task.failure == TaskFailure::Refused) {
        m_consoles->refuseArgument(QStringLiteral("argument"), task.refusal);
        m_consoles->postFinishedTask();
        return;
    }
    if (task.failure != TaskFailure::None) {
        const FailureReport report = reportOf(task.failure, false);
        VSLog::appendLog(QString::fromLatin1(report.logLine));
        m_consoles->postErrorWithCode(report.code, bundleId);
        m_consoles->postFinishedTask();
        return;
    }
    // The password goes on as the console sent it. It is not decrypted here, in contrast to
    // validateUsername.
    const QVariantMap authInfo{{QStringLiteral("authUser"), username}, {QStringLiteral("authPass"), password}};
    if (!m_rights->launchAuthTask(task.executable, task.arguments, authInfo, bundleId))
        m_consoles->postFinishedTask();   // the consoles have been told why
}

void TaskArea::authExecuteTaskWithCallback(const QString &taskId, const QString &bundleId, const QVariant &options,
                                           const QString &username, const QVariant &password,
                                           const RemoteProxyPtr &callback, const QString &callbackName)
{
    // Without a callback there is nobody to answer, so the request ends before anything is
    // registered or run.
    if (!callback) {
        VSLog::appendLog(QStringLiteral("Error: No callback specified."));
        return;
    }
    // Registered before the launch, since a quick tool may post its result before launchAuthTask
    // has returned. The error answers below need the entry too.
    const quint64 listener = setupCallbackListener(callback, callbackName);
    VSLog::appendLog(QStringLiteral("Auth executing task %@ in %@ with options %@ for user %@ (with callback)..."), taskId,
                     bundleId, options, username);
    // Errors are answered through the same table as the tool's notification. Whichever comes first
    // takes the entry, so the console does not get two answers for one listener. A worker does the
    // sending because it may block, and the captured self keeps the area alive until then.
    auto answer = [this, callbackName](const QString &output) {
        m_workers->startWorker(QStringLiteral("agent-callback"), [self = shared_from_this(), callbackName, output] {
            self->executeCallback(callbackName, resultOf(output));
        });
    };
    const LocatedTask task = locateTask(taskId, bundleId, options);
    if (task.failure == TaskFailure::Refused) {
        const QString refusal = QStringLiteral("Refused argument: ") + task.refusal.what;
        VSLog::appendLog(QStringLiteral("%@"), refusal);
        answer(QStringLiteral("Error: ") + refusal);
        return;
    }
    if (task.failure != TaskFailure::None) {
        const FailureReport report = reportOf(task.failure, false);
        VSLog::appendLog(QString::fromLatin1(report.logLine));
        answer(QString::fromLatin1(report.callbackOutput));
        return;
    }
    const QVariantMap authInfo{{QStringLiteral("authUser"), username}, {QStringLiteral("authPass"), password}};
    // Only the callback answers this form: the run leaves the finished flag of the other
    // operations alone.
    if (const Result<void> launched = m_rights->launchAuthTask(task.executable, task.arguments, authInfo, QString(),
                                                               endOfRun(callbackName, listener));
        !launched) {
        answer(QStringLiteral("Error: ") + (launched.failure().code == kUnauthorized ? kUnableToAuthorize : launched.failure().what));
    }
}

// A grant gives true. A refusal gives false and its reason is dropped, so the console cannot tell
// a wrong password from an account without rights.
bool TaskArea::validateUsername(const QString &username, const QVariant &password)
{
    // A session that ends at once: no rights are held afterwards, and rights that another
    // request holds are left alone. This operation has no frame: an exception of the check
    // reaches the console that asked, as a remote exception, rather than a NO.
    return m_rights->checkAdministrator(username, ConsolePassword::decrypt(password)).has_value();
}

// --- named task callbacks ---

quint64 TaskArea::setupCallbackListener(const RemoteProxyPtr &callback, const QString &name)
{
    VSLog::appendLog(QStringLiteral("Setting up callback listener"));
    // What has to be carried out of the lock: the number of this listener, and whether this caller
    // is the one that must observe the name.
    struct Registered
    {
        quint64 listener = 0;
        bool observe = false;   // this listener is to observe the name
    };
    const Registered registered = m_callbacks.withLock([&](Callbacks &held) {
        // Creates the entry or reuses the one already there. A second listener for a name thus
        // replaces callback and number but keeps the existing observer.
        TaskCallback &entry = held.byName[name];
        entry.callback = callback;
        // Numbers start at 1 and rise across all names. If listeners 4 and 5 share a name, the
        // entry holds 5, and the end of run 4 leaves it alone.
        entry.listener = ++held.lastListener;
        // Claimed under the lock, so two listeners arriving together do not both observe the name.
        // An empty name is held but not observed; executeCallback is then the way to answer it.
        const bool observe = !entry.observing && !name.isEmpty();
        entry.observing = entry.observing || observe;
        return Registered{entry.listener, observe};
    });
    if (!registered.observe)
        return registered.listener;
    // Observed outside the lock. Meanwhile the notification may already have taken the entry,
    // or another listener may have taken the name afresh; the observer goes to the entry that
    // has none yet, else it is removed again.
    const auto observed = DistributedNotifications::observe(
        name, m_workers->observer(), [weak = weak_from_this()](const QString &arrived, const QVariantMap &userInfo) {
            // The main thread: the callback is taken here, once, and its message leaves from a
            // worker, since a console that stopped reading would hold the send.
            const auto self = weak.lock();
            // The observer does not keep the area alive, so a notification that arrives after its
            // end is dropped here.
            if (!self)
                return;
            if (RemoteProxyPtr callback = self->takeCallback(arrived)) {
                self->m_workers->startWorker(QStringLiteral("agent-callback"), [self, callback, userInfo] {
                    self->postCallback(callback, userInfo);
                });
            }
        });
    const bool kept = m_callbacks.withLock([&](Callbacks &held) {
        const auto entry = held.byName.find(name);
        if (entry == held.byName.end() || entry->observer != 0)
            return false;
        // From here on, whoever takes the entry out of the table also has to remove this observer.
        if (observed)
            entry->observer = observed.value();
        else
            entry->observing = false;   // the next listener tries again
        return true;
    });
    if (observed && !kept)
        DistributedNotifications::removeObserver(observed.value());
    return registered.listener;
}

// A name that is no longer held sends nothing: a second answer ends here with a log line from
// takeCallback.
void TaskArea::executeCallback(const QString &name, const QVariantMap &userInfo)
{
    if (const RemoteProxyPtr callback = takeCallback(name))
        postCallback(callback, userInfo);
}

RemoteProxyPtr TaskArea::takeCallback(const QString &name)
{
    VSLog::appendLog(QStringLiteral("Posting callback"));
    // Looking up and removing are one step under the lock, so of several answers racing for a name
    // one gets the callback. The others get an empty entry, with a null callback and observer 0.
    const TaskCallback held = m_callbacks.withLock([&](Callbacks &callbacks) { return callbacks.byName.take(name); });
    if (held.observer != 0)
        DistributedNotifications::removeObserver(held.observer);
    if (!held.callback)
        VSLog::appendLog(QStringLiteral("Error: callback object not found."));
    return held.callback;
}

// The entry has left the table before the send begins. A send that times out is logged and not
// repeated.
void TaskArea::postCallback(const RemoteProxyPtr &callback, const QVariantMap &userInfo)
{
    m_timeOuts->run("-[AppController executeCallback:]", [&] { callback->send("postCallback:", {userInfo}); },
                    TimeOutRule::OnTimeOut::LogOnly);
}

qsizetype TaskArea::heldCallbacks()
{
    return m_callbacks.withLock([](const Callbacks &held) { return held.byName.size(); });
}

// The pointer itself is null; its deleter is what counts. A shared_ptr runs the deleter even for
// null, once the last copy goes, so the grace begins when nobody holds the run any more.
std::shared_ptr<void> TaskArea::endOfRun(const QString &name, quint64 listener)
{
    // Let go by the process reaper (any thread) once the tool or the helper running it has ended.
    return std::shared_ptr<void>(nullptr, [weak = weak_from_this(), name, listener](void *) {
        const auto self = weak.lock();
        if (!self)
            return;
        // The grace follows the agent's timer scale: at a scale of 0.1, the 30000 ms become 3000
        // ms.
        const auto grace = std::chrono::milliseconds(
            qint64(std::chrono::milliseconds(kLateNotificationGrace).count() * self->m_workers->timerScale()));
        // The area may go during the grace as well, so the scheduled job holds a weak pointer and
        // looks again.
        self->m_workers->mainThread().schedule(grace, [weak, name, listener] {
            if (const auto area = weak.lock())
                area->dropUnanswered(name, listener);
        });
    });
}

void TaskArea::dropUnanswered(const QString &name, quint64 listener)
{
    // The number is compared and the entry removed under one lock, so a listener that takes the
    // name in between cannot lose its callback. The console is sent nothing; the drop is just
    // logged.
    const std::optional<TaskCallback> dropped = m_callbacks.withLock([&](Callbacks &callbacks) -> std::optional<TaskCallback> {
        const auto entry = callbacks.byName.constFind(name);
        if (entry == callbacks.byName.cend() || entry->listener != listener)
            return std::nullopt;   // answered, or the name belongs to a later run
        return callbacks.byName.take(name);
    });
    if (!dropped)
        return;
    const TaskCallback &held = *dropped;
    if (held.observer != 0)
        DistributedNotifications::removeObserver(held.observer);
    VSLog::appendLog(QStringLiteral("The task for callback %@ ended without posting it"), name);
}
