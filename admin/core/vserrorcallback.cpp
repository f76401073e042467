/*
 * Takes in what workstations report and hands it on to the console. Errors, texts and exceptions
 * enter a queue at its front; other reports become changes to the service, calls to the parent,
 * worker jobs or notifications. remoteObjectForService() builds the object through which a
 * connection's calls arrive, and attributedHost() settles which host name they count for. The
 * queue is an immutable list behind a shared pointer: m_mutex guards the pointer, and a change
 * puts a new list in its place. Parent, channel, workers and notifications may each be absent, and
 * the step that needs them is then left out.
 */
#include "vserrorcallback.h"

#include "consolelog_p.h"
#include "consolenotification.h"
#include "mainthreadchannel.h"
#include "vslog.h"
#include "vsservice.h"
#include "wirevalue.h"
#include "workerthreads.h"

#include <QTimeZone>

namespace {
// Two minutes, in milliseconds as QDateTime::msecsTo() counts them.
constexpr qint64 kRepeatWindowMs = 120 * 1000;

const QString kDescription = QStringLiteral("description");
const QString kDate = QStringLiteral("date");
const QString kHostname = QStringLiteral("hostname");
const QString kErrorCode = QStringLiteral("errorcode");
const QString kActionType = QStringLiteral("actionType");
const QString kAppName = QStringLiteral("appName");

const QString kUnknownError = QStringLiteral("Unknown error. Please check error logs on the local machine.");

// Both present and equal, by character.
bool sameText(const QVariant &stored, const QString &fresh)
{
    // A null fresh text matches nothing, not even an entry that lacks the field. A report without
    // a host name is therefore never taken for a repeat.
    return !fresh.isNull() && stored.typeId() == QMetaType::QString && stored.toString() == fresh;
}
} // namespace

// The object has to be owned by a shared pointer from the start: remoteObjectForService() uses
// weak_from_this(), which yields an empty reference otherwise, and the operations would then do
// nothing.
std::shared_ptr<VSErrorCallback> VSErrorCallback::initWithParent(VSErrorCallbackParent *parent, Environment environment)
{
    return std::shared_ptr<VSErrorCallback>(new VSErrorCallback(parent, std::move(environment)));
}

VSErrorCallback::VSErrorCallback(VSErrorCallbackParent *parent, Environment environment)
    : m_parent(parent), m_environment(std::move(environment))
{}

// ---- the error queue -----------------------------------------------------------------------

void VSErrorCallback::addStringToQueue(const QString &text, const QString &hostname)
{
    // Without user info the application name plays no part in recognising a repeat.
    queue(Report{Kind::Text, text, 0, hostname, {}, false});
}

void VSErrorCallback::addStringToQueue(const QString &text, const QVariantMap &userInfo)
{
    // The final `true` makes queue() compare the application name too. If the user info has none,
    // the comparison fails and the report is queued each time.
    queue(Report{Kind::Text, text, 0, textOf(userInfo.value(kHostname)), textOf(userInfo.value(kAppName)), true});
}

void VSErrorCallback::addErrorToQueue(const ErrorObject &error, const QString &hostname)
{
    // Code 1006 is the wrong user name or password, so the stored password is dropped. This comes
    // before queue() and thus happens even when the report itself is discarded as a repeat.
    if (error.domain == ErrorObject::kMdwkDomain && error.code == 1006 && m_parent && m_environment.channel) {
        // The parent is captured as a plain pointer and must still exist when the channel runs
        // this; the host name is copied.
        m_environment.channel->post([parent = m_parent, hostname] { parent->removeStoredPasswordForHost(hostname); });
    }
    queue(Report{Kind::Error, descriptionForError(error), error.code, hostname, {}, false});
}

void VSErrorCallback::addErrorToQueue(const ErrorObject &error, const QVariantMap &userInfo)
{
    const QString hostname = textOf(userInfo.value(kHostname));
    if (error.domain == ErrorObject::kMdwkDomain && error.code == 1006 && m_parent && m_environment.channel) {
        m_environment.channel->post([parent = m_parent, hostname] { parent->removeStoredPasswordForHost(hostname); });
    }
    queue(Report{Kind::Error, descriptionForError(error), error.code, hostname, textOf(userInfo.value(kAppName)), true});
}

void VSErrorCallback::addExceptionToQueue(const QString &exceptionDescription, const QString &hostname)
{
    queue(Report{Kind::Exception, exceptionDescription, 0, hostname, {}, false});
}

// Adds a report at the front unless it repeats one of the first two entries within the time
// window. The search and the replacement happen under one lock, so two threads reporting the same
// thing at once cannot both find it absent.
void VSErrorCallback::queue(const Report &report)
{
    const QDateTime now = QDateTime::currentDateTime();
    {
        std::scoped_lock lock(m_mutex);
        const QVariantList current = m_queue ? *m_queue : QVariantList();
        // Only the first two entries are looked at. With A, B and C reported in that order, a new
        // A is queued again, while a new B can still count as a repeat.
        for (int i = 0; i < 2 && i < current.size(); ++i) {
            const QVariantMap old = current.at(i).toMap();
            // Errors are matched by code, whatever their text says, and an entry without a code
            // never matches one. Texts and exceptions are matched by description.
            const bool sameSubject = report.kind == Kind::Error
                                         ? old.contains(kErrorCode) && integerOf(old.value(kErrorCode)) == report.code
                                         : sameText(old.value(kDescription), report.text);
            if (!sameSubject || !sameText(old.value(kHostname), report.hostname))
                continue;
            if (report.withUserInfo && !sameText(old.value(kAppName), report.appName))
                continue;
            const QDateTime date = old.value(kDate).toDateTime();
            // A dropped repeat does not renew the entry's date, so a lasting problem shows up
            // again. Reported every 50 seconds, it is queued at 0, dropped at 50 and 100, and
            // queued at 150. An entry dated later than now gives a negative distance and counts as
            // recent.
            if (!date.isValid() || date.msecsTo(now) >= kRepeatWindowMs)
                continue;
            return;   // a repeat: the queue stays as it is and nothing is posted
        }
        QVariantMap entry{{kDate, now}};
        // Null fields are left out of the entry, while empty but non-null ones are stored.
        if (!report.text.isNull())
            entry.insert(kDescription, report.text);
        if (!report.hostname.isNull())
            entry.insert(kHostname, report.hostname);
        if (report.kind == Kind::Error) {
            entry.insert(kErrorCode, report.code);
            entry.insert(kActionType, actionTypeForCode(report.code));
        }
        if (!report.appName.isNull())
            entry.insert(kAppName, report.appName);
        QVariantList next;
        next.reserve(current.size() + 1);
        next.append(entry);
        next.append(current);
        // A new list replaces the old one instead of being changed in place, so copies handed out
        // by errorQueue() stay as they were.
        m_queue = std::make_shared<const QVariantList>(std::move(next));
    }
    // Posted once the lock is released, so that whatever reacts to it can read the queue.
    refreshErrorButton();
}

// The caller gets a copy of the list as it is at this moment. A queue never filled and a cleared
// one both read as empty.
QVariantList VSErrorCallback::errorQueue() const
{
    std::scoped_lock lock(m_mutex);
    return m_queue ? *m_queue : QVariantList();
}

void VSErrorCallback::setErrorQueue(const QVariantList &queue)
{
    // The copy is made before locking, so the mutex is held only for the exchange of the pointer.
    auto next = std::make_shared<const QVariantList>(queue);
    std::scoped_lock lock(m_mutex);
    m_queue = std::move(next);
}

// Posts no refresh, unlike removeErrorsForService(); a caller that wants the button updated calls
// refreshErrorButton().
void VSErrorCallback::clearErrorQueue()
{
    std::scoped_lock lock(m_mutex);
    m_queue.reset();
}

// Takes out the given entries and keeps those that arrived since the caller read the queue, which
// clearErrorQueue() would lose.
void VSErrorCallback::removeEntries(const QVariantList &entries)
{
    if (entries.isEmpty())
        return;
    std::scoped_lock lock(m_mutex);
    if (!m_queue)
        return;
    QVariantList gone = entries;
    QVariantList kept;
    for (const QVariant &entry : *m_queue) {
        const qsizetype sent = gone.indexOf(entry);
        // Each given entry removes one equal entry at most: taking [A] from [A, A, B] leaves [A,
        // B], because A is struck from `gone` at its first match.
        if (sent >= 0)
            gone.removeAt(sent);
        else
            kept.append(entry);
    }
    m_queue = std::make_shared<const QVariantList>(std::move(kept));
}

// Reorders the stored queue itself. Later reports still go to the front whatever the order, and
// queue() compares against the first two entries as they then stand.
void VSErrorCallback::sortErrorQueue(const SortOrder &order)
{
    std::scoped_lock lock(m_mutex);
    if (m_queue)
        m_queue = std::make_shared<const QVariantList>(RowSorting::sortedDictionaries(*m_queue, order));
}

void VSErrorCallback::removeErrorsForService(const std::shared_ptr<VSService> &service)
{
    if (!service)
        return;
    // Read before m_mutex is taken, so the service is not called while the queue is locked.
    const QString host = service->state().hostName;
    {
        std::scoped_lock lock(m_mutex);
        if (m_queue) {
            QVariantList kept;
            for (const QVariant &entry : *m_queue) {
                const QVariant entryHost = entry.toMap().value(kHostname);
                // Compared exactly, letter case and trailing dot included. Entries without a host
                // stay, and a service whose host name is null removes nothing.
                if (!(entryHost.typeId() == QMetaType::QString && !host.isNull() && entryHost.toString() == host))
                    kept.append(entry);
            }
            m_queue = std::make_shared<const QVariantList>(std::move(kept));
        }
    }
    refreshErrorButton();
}

void VSErrorCallback::refreshErrorButton()
{
    if (m_environment.notifications)
        m_environment.notifications->post(ConsoleNotification{ConsoleNotificationName::errorLabelRefresh, {}, {}});
}

// The codes that give 1 are those whose description tells of an application, task or client that
// is missing or outdated. The result is stored with the entry when it is queued.
int VSErrorCallback::actionTypeForCode(qint64 code)
{
    switch (code) {
    case 1000:
    case 1001:
    case 1002:
    case 1003:
    case 2006:
    case 2007:
        return 1;
    default:
        return 0;
    }
}

QString VSErrorCallback::descriptionForError(const ErrorObject &error)
{
    // Codes have a meaning only within our own domain; an error from elsewhere keeps its own
    // description, or gets the general text when that is empty.
    if (error.domain != ErrorObject::kMdwkDomain)
        return error.description.isEmpty() ? kUnknownError : error.description;
    const QString info = textOf(error.userInfo.value(QStringLiteral("info")));
    // Puts the error's "info" text in place of %@. When there is none, an invalid value is passed
    // on, so formatTextOf() can tell a missing text from an empty one.
    const auto withInfo = [&](const char *text) { return formatTextOf(QString::fromLatin1(text), info.isNull() ? QVariant() : QVariant(info)); };
    switch (error.code) {
    case 0:
        // Gives a null text, so queue() stores the entry without a description.
        return {};
    case 1000:
        return withInfo("Application %@ not found.");
    case 1001:
        return withInfo("Could not find Info.plist file for application %@ not found.");
    case 1002:
        return withInfo("Application %@ is outdated. Please update this application.");
    case 1003:
        return withInfo("Task not found for application %@. Please update this application.");
    case 1005:
        return QStringLiteral("The task was canceled because the destination computer was too busy. Switch off this "
                              "setting in the application's preferences in order to prevent this in the future.");
    case 1006:
        return QStringLiteral("Incorrect username or password.");
    case 2006:
        return QStringLiteral("Mendwick Network Client is outdated on this machine. Please install a more recent version.");
    case 2007:
        return QStringLiteral("Mendwick is outdated on this machine. Please install a more recent version.");
    case 2008:
        return QStringLiteral(
            "Connection timed out. Please make sure that you have the latest version of the client software.");
    default:
        return kUnknownError;
    }
}

// Writes the date in local time followed by the offset from UTC as sign, hours and minutes.
QString VSErrorCallback::standardDateText(const QDateTime &date)
{
    if (!date.isValid())
        return QStringLiteral("(null)");
    const QDateTime local = date.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is written separately, so the parts are taken from the absolute value. An offset of
    // -12600 seconds gives 210 minutes, thus 3 and 30, and the text ends in "-0330".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
           + QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString VSErrorCallback::stringRepresentation() const
{
    // Works on a copy, so the mutex is not held while the text is put together.
    return stringRepresentation(errorQueue());
}

// One line for each entry, in the order given: host, date, description. An entry without a valid
// date shows "(null)" in its place.
QString VSErrorCallback::stringRepresentation(const QVariantList &entries)
{
    QString text;
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        text += formatTextOf(QStringLiteral("%@ - %@ - %@\n"), entry.value(kHostname),
                             standardDateText(entry.value(kDate).toDateTime()), entry.value(kDescription));
    }
    return text;
}

// ---- the operations agents call --------------------------------------------------------------

std::optional<QString> VSErrorCallback::attributedHost(const std::shared_ptr<VSService> &service, const QString &hostname,
                                                       const char *selector) const
{
    // The connection holds the service weakly, so it may be gone by the time a call arrives. The
    // empty result tells the caller to drop the report.
    if (!service) {
        qCDebug(lcConsole).noquote() << "dropped" << selector << "of a client that is gone";
        return std::nullopt;
    }
    // The connection names the workstation; the name in the report may be spelt otherwise (a
    // DNS-SD rename, with or without ".local."). It never reaches another workstation's client.
    const VSService::State fields = service->state();
    const QString &own = fields.hostName;
    // A name that does not match is only logged; the report is still accepted under the
    // connection's own name.
    if (!hostname.isEmpty() && !service->matchesHostName(hostname))
        qCDebug(lcConsole).noquote() << selector << "naming" << hostname << "taken as" << fields.name;
    // The reported name is used only while the service has no host name of its own.
    return own.isEmpty() ? hostname : own;
}

void VSErrorCallback::requestMaintenance(const std::shared_ptr<VSService> &service, const QString &hostname)
{
    if (!attributedHost(service, hostname, "requestMaintenance:"))
        return;
    // The flag is set at once on the calling thread; the view is reloaded later through the
    // channel and finds the new state.
    service->update([](VSService::State &state) { state.needsMaintenance = true; });
    if (m_parent && m_environment.channel)
        m_environment.channel->post([parent = m_parent] { parent->reloadServiceOutlineView(); });
}

void VSErrorCallback::cancelMaintenance(const std::shared_ptr<VSService> &service, const QString &hostname)
{
    if (!attributedHost(service, hostname, "cancelMaintenance:"))
        return;
    // Clears the flag that requestMaintenance() sets and reloads the view in the same way.
    service->update([](VSService::State &state) { state.needsMaintenance = false; });
    if (m_parent && m_environment.channel)
        m_environment.channel->post([parent = m_parent] { parent->reloadServiceOutlineView(); });
}

void VSErrorCallback::updateConfig(const std::shared_ptr<VSService> &service, const QString &hostname)
{
    if (!attributedHost(service, hostname, "updateConfig:") || !m_environment.workers)
        return;
    // The fetch runs on a worker, so the incoming call does not wait for it. The captured shared
    // pointer keeps the service alive until the job is done.
    m_environment.workers->start(QStringLiteral("vs-config-fetch"), [service] { service->fetchInitialConfiguration(false); });
}

void VSErrorCallback::willDisconnect(const std::shared_ptr<VSService> &service, const QString &hostname)
{
    const auto host = attributedHost(service, hostname, "willDisconnect:");
    if (!host || !m_environment.workers)
        return;
    // Logged before the job starts, so the line is written before the service is invalidated.
    // Without workers the method has already returned, and nothing is logged.
    VSLog::appendLog(QStringLiteral("%@ will disconnect."), *host);
    m_environment.workers->start(QStringLiteral("vs-invalidate"), [service] { service->invalidateAfterGoodbye(); });
}

void VSErrorCallback::setSoftwareUpdateCount(const std::shared_ptr<VSService> &service, const QVariant &count,
                                             const QString &hostname)
{
    const auto host = attributedHost(service, hostname, "setSoftwareUpdateCount:hostname:");
    if (!host)
        return;
    // The count is passed on as it arrived, without a check of its type, so the parent has to cope
    // with a value that is no number.
    if (m_parent && m_environment.channel)
        m_environment.channel->post([parent = m_parent, count, host = *host] { parent->setSoftwareUpdateCount(count, host); });
}

void VSErrorCallback::faultlensAddLogs(const std::shared_ptr<VSService> &service, const QVariantList &logs,
                                       const QString &hostname)
{
    const auto host = attributedHost(service, hostname, "faultlensAddLogs:hostName:");
    if (!host)
        return;
    // Logs and host name are captured by value, because the arguments may be gone when the channel
    // runs this.
    if (m_parent && m_environment.channel)
        m_environment.channel->post([parent = m_parent, logs, host = *host] { parent->faultlensAddLogs(logs, host); });
}

// Needs no host name, so it does not go through attributedHost(). If the client is gone, the
// notification is still posted, with a null service.
void VSErrorCallback::taskFinished(const std::shared_ptr<VSService> &service)
{
    if (m_environment.notifications)
        m_environment.notifications->post(ConsoleNotification{ConsoleNotificationName::taskFinished, {}, service});
}

void VSErrorCallback::incrementProgress(const std::shared_ptr<VSService> &service)
{
    if (m_environment.notifications)
        m_environment.notifications->post(ConsoleNotification{ConsoleNotificationName::progressIncrement, {}, service});
}

// Builds the object for one connection, with one entry for each selector. It holds this callback
// and the service only weakly, so an object that outlives them does not keep them alive.
RemoteObjectPtr VSErrorCallback::remoteObjectForService(const std::shared_ptr<VSService> &service)
{
    auto object = RemoteObject::create(QStringLiteral("VSErrorCallback"));
    const std::weak_ptr<VSErrorCallback> weakSelf = weak_from_this();
    const std::weak_ptr<VSService> weakService = service;
    // Every operation is one-way and reaches the console with the client of this connection.
    const auto add = [&](const char *selector, std::function<void(VSErrorCallback &, const std::shared_ptr<VSService> &,
                                                                   const QVariantList &)> body) {
        object->add(
            QByteArray(selector),
            [weakSelf, weakService, body = std::move(body)](const QVariantList &arguments) {
                // Locking keeps the callback alive for the length of the call; once it is gone,
                // calls do nothing. The service is locked separately and may be null, which the
                // operations have to handle.
                const auto self = weakSelf.lock();
                if (self)
                    body(*self, weakService.lock(), arguments);
                return QVariant();
            },
            RemoteObject::Call::OneWay);
    };
    // `this` is the same object that `self` holds during a call, so the plain pointer is valid
    // whenever a body uses hostOf.
    const auto hostOf = [this](const std::shared_ptr<VSService> &client, const QVariant &value, const char *selector) {
        // A queue entry that names a host is this connection's workstation's, under its own
        // name; a report that names none stays without one.
        const QString host = textOf(value);
        // Two kinds of nothing are kept apart here: no value means the client is gone and the
        // report is dropped, while a null text means the report names no host and is queued
        // without one.
        if (host.isNull())
            return client ? std::optional<QString>(host) : std::nullopt;
        return attributedHost(client, host, selector);
    };
    const auto withHost = [](QVariantMap info, const QString &host) {
        // Replaces the name the report gave with the one settled by hostOf, so that queue() and
        // the password removal see the same host.
        if (!host.isNull())
            info.insert(kHostname, host);
        return info;
    };

    // Accepted with an empty body, as is the next one: the call arrives and changes nothing.
    add("ping", [](VSErrorCallback &, const auto &, const auto &) {});
    add("cancelProcessing", [](VSErrorCallback &, const auto &, const auto &) {});
    add("taskFinished", [](VSErrorCallback &self, const auto &client, const auto &) { self.taskFinished(client); });
    add("incrementProgress", [](VSErrorCallback &self, const auto &client, const auto &) { self.incrementProgress(client); });
    add("requestMaintenance:", [](VSErrorCallback &self, const auto &client, const auto &a) {
        // value() answers an invalid variant when the argument is missing, so a call with too few
        // arguments does not read past the list. The other operations rely on this too.
        self.requestMaintenance(client, textOf(a.value(0)));
    });
    add("cancelMaintenance:", [](VSErrorCallback &self, const auto &client, const auto &a) {
        self.cancelMaintenance(client, textOf(a.value(0)));
    });
    add("updateConfig:", [](VSErrorCallback &self, const auto &client, const auto &a) {
        self.updateConfig(client, textOf(a.value(0)));
    });
    add("willDisconnect:", [](VSErrorCallback &self, const auto &client, const auto &a) {
        self.willDisconnect(client, textOf(a.value(0)));
    });
    add("setSoftwareUpdateCount:hostname:", [](VSErrorCallback &self, const auto &client, const auto &a) {
        self.setSoftwareUpdateCount(client, a.value(0), textOf(a.value(1)));
    });
    add("faultlensAddLogs:hostName:", [](VSErrorCallback &self, const auto &client, const auto &a) {
        self.faultlensAddLogs(client, listOf(a.value(0)), textOf(a.value(1)));
    });
    add("addStringToQueue:hostname:", [hostOf](VSErrorCallback &self, const auto &client, const auto &a) {
        if (const auto host = hostOf(client, a.value(1), "addStringToQueue:hostname:"))
            self.addStringToQueue(textOf(a.value(0)), *host);
    });
    add("addStringToQueue:userInfo:", [hostOf, withHost](VSErrorCallback &self, const auto &client, const auto &a) {
        const QVariantMap info = dictionaryOf(a.value(1));
        // Here the host name comes from the dictionary and not from an argument of its own; it is
        // settled first and then written back.
        if (const auto host = hostOf(client, info.value(kHostname), "addStringToQueue:userInfo:"))
            self.addStringToQueue(textOf(a.value(0)), withHost(info, *host));
    });
    add("addErrorToQueue:hostname:", [hostOf](VSErrorCallback &self, const auto &client, const auto &a) {
        if (const auto host = hostOf(client, a.value(1), "addErrorToQueue:hostname:"))
            self.addErrorToQueue(ErrorObject::fromVariant(a.value(0)).value_or(ErrorObject()), *host);
    });
    add("addErrorToQueue:userInfo:", [hostOf, withHost](VSErrorCallback &self, const auto &client, const auto &a) {
        const QVariantMap info = dictionaryOf(a.value(1));
        if (const auto host = hostOf(client, info.value(kHostname), "addErrorToQueue:userInfo:"))
            self.addErrorToQueue(ErrorObject::fromVariant(a.value(0)).value_or(ErrorObject()), withHost(info, *host));
    });
    add("addExceptionToQueue:hostname:", [hostOf](VSErrorCallback &self, const auto &client, const auto &a) {
        // An exception travels as its description text, or as {"name", "reason"}.
        QString description = textOf(a.value(0));
        if (a.value(0).typeId() == QMetaType::QVariantMap) {
            const QVariantMap exception = a.value(0).toMap();
            // With the name "RangeError" and the reason "index 5" the description reads
            // "RangeError: index 5". The separator stays even when one of the two is missing.
            description = textOf(exception.value(QStringLiteral("name"))) + QStringLiteral(": ")
                          + textOf(exception.value(QStringLiteral("reason")));
        }
        if (const auto host = hostOf(client, a.value(1), "addExceptionToQueue:hostname:"))
            self.addExceptionToQueue(description, *host);
    });
    return object;
}
