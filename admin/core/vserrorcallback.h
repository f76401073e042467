#pragma once

#include "errorobject.h"
#include "errorqueue.h"
#include "remoteidentity.h"
#include "remoteobject.h"
#include "remotesettings.h"
#include "viewsorting.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <mutex>

class ConsoleNotificationCenter;
class MainThreadChannel;
class TaskThreadAccounting;
class VSService;
class WorkerThreads;
class WorkstationKeys;

/// What the back-channel asks of the console that owns it. Called on the main thread only,
/// through the console's channel, so only while the console lives. Every operation does nothing
/// unless the console overrides it.
class VSErrorCallbackParent
{
public:
    virtual ~VSErrorCallbackParent() = default;
    virtual void reloadServiceOutlineView() {}
    virtual void removeStoredPasswordForHost(const QString &hostname) { Q_UNUSED(hostname) }
    virtual void setSoftwareUpdateCount(const QVariant &count, const QString &hostname)
    {
        Q_UNUSED(count) Q_UNUSED(hostname)
    }
    virtual void faultlensAddLogs(const QVariantList &logs, const QString &hostname)
    {
        Q_UNUSED(logs) Q_UNUSED(hostname)
    }
};

/// The console's back-channel object and its error queue. One per console; every client hands
/// it to its agent right after connecting, as an object of its own per connection
/// (remoteObjectForService()): every call is attributed to the client of the connection it came
/// in on, whatever host name it carries (a renamed workstation, another spelling of ".local."),
/// so no agent can mark, refresh, invalidate or clear the client of another, and no report of
/// a workstation is lost to a name that differs.
///
/// The error queue holds entries newest first (dictionaries: "description", "date", "hostname",
/// "errorcode", "actionType", "appName"); it is replaced whole on every change under one lock,
/// so readers get a complete list, and an entry equal to one of the two newest (same text or
/// code, same host, same application where given, younger than 120 s) is dropped.
///
/// Held by shared pointers (connections keep their callback objects, and those keep this);
/// thread-safe: agents call it on their connection threads, the console on any thread.
class VSErrorCallback final : public ErrorQueue, public std::enable_shared_from_this<VSErrorCallback>
{
public:
    /// What the console shares with its clients through the back-channel object.
    struct Environment
    {
        std::shared_ptr<MainThreadChannel> channel;          // to the main thread
        std::shared_ptr<ConsoleNotificationCenter> notifications;   // through that channel
        std::shared_ptr<WorkerThreads> workers;           // helper threads and the pool for short work
        /// The pool that connects to agents (and asks them for their icons): work that may wait
        /// on one agent up to a time-out. Null: the clients use `workers` for it.
        std::shared_ptr<WorkerThreads> connectors;
        std::shared_ptr<TaskThreadAccounting> accounting; // may be null: no run accounting
        RemoteSettings connectionSettings;                // for every connection to an agent
        RemoteIdentityPtr identity;                       // the console's key; null: none could be had
        std::shared_ptr<WorkstationKeys> workstationKeys; // the keys the console pinned
        /// The console's own build and the oldest agent and suite builds it accepts.
        qint64 bundleVersion = 0;
        qint64 minClientVersion = 0;
        qint64 minMdwkVersion = 0;
    };

    /// `parent` is the console (the channel's context, or an object that outlives it); null
    /// for none.
    static std::shared_ptr<VSErrorCallback> initWithParent(VSErrorCallbackParent *parent, Environment environment);

    const Environment &environment() const { return m_environment; }

    /// The back-channel object for one connection of `service`: the operations agents call,
    /// all one-way, bound to that client. Holds the client weakly.
    RemoteObjectPtr remoteObjectForService(const std::shared_ptr<VSService> &service);

    // Queueing (any thread). The host-name forms take the host as given; the dictionary forms
    // take "hostname" and "appName" from the user info.
    void addStringToQueue(const QString &text, const QString &hostname) override;
    void addStringToQueue(const QString &text, const QVariantMap &userInfo);
    void addErrorToQueue(const ErrorObject &error, const QString &hostname);
    void addErrorToQueue(const ErrorObject &error, const QVariantMap &userInfo);
    void addExceptionToQueue(const QString &exceptionDescription, const QString &hostname);

    /// The current queue (a whole list; empty when absent).
    QVariantList errorQueue() const override;
    /// Replaces the queue; posts nothing.
    void setErrorQueue(const QVariantList &queue);
    /// Empties the queue; posts nothing (callers refresh the error button themselves).
    void clearErrorQueue() override;
    /// Drops `entries` (each once, compared whole), keeping everything queued since they were
    /// read; posts nothing. For an upload that succeeded with the entries it sent.
    void removeEntries(const QVariantList &entries) override;
    /// Orders the queue by `order` under the queue's lock, so no entry queued meanwhile is lost;
    /// posts nothing.
    void sortErrorQueue(const SortOrder &order) override;
    /// Drops the entries whose "hostname" equals the client's host name exactly, then refreshes.
    void removeErrorsForService(const std::shared_ptr<VSService> &service);
    /// Posts "vsMDWKErrorLabelRefresh" on the main thread without waiting.
    void refreshErrorButton() override;

    /// The text of an error: for "mdwkDomain" the code table (null for code 0), for other
    /// domains the error's own description, else the unknown-error text.
    static QString descriptionForError(const ErrorObject &error);
    /// 1 for codes 1000 to 1003, 2006 and 2007 (a "Check for Updates" row), else 0.
    static int actionTypeForCode(qint64 code);
    /// The queue as text, one "host - date - description\n" line per entry, newest first.
    QString stringRepresentation() const;
    /// The text form of the given entries.
    static QString stringRepresentation(const QVariantList &entries);

    /// The date text of the queue's text form: "2010-05-12 14:03:22 +0200".
    static QString standardDateText(const QDateTime &date);

    // The operations agents call, as the console's own code may call them too. Host names are
    // the reporting agent's; `service` is the client of the connection the call came in on.
    void requestMaintenance(const std::shared_ptr<VSService> &service, const QString &hostname);
    void cancelMaintenance(const std::shared_ptr<VSService> &service, const QString &hostname);
    void updateConfig(const std::shared_ptr<VSService> &service, const QString &hostname);
    void willDisconnect(const std::shared_ptr<VSService> &service, const QString &hostname);
    void setSoftwareUpdateCount(const std::shared_ptr<VSService> &service, const QVariant &count,
                                const QString &hostname);
    void faultlensAddLogs(const std::shared_ptr<VSService> &service, const QVariantList &logs,
                          const QString &hostname);
    void taskFinished(const std::shared_ptr<VSService> &service);
    void incrementProgress(const std::shared_ptr<VSService> &service);

private:
    VSErrorCallback(VSErrorCallbackParent *parent, Environment environment);

    enum class Kind { Text, Error, Exception };
    struct Report
    {
        Kind kind = Kind::Text;
        QString text;                  // the description (null when the error's code has none)
        qint64 code = 0;               // errors only
        QString hostname;              // null when absent
        QString appName;               // null when absent
        bool withUserInfo = false;     // the dictionary forms also compare the application name
    };
    void queue(const Report &report);
    /// The host name a call that names `hostname` is attributed to: the client of the connection
    /// it came in on (`service`), under that client's own host name (the reported one while the
    /// client has none); nothing when the client is gone.
    std::optional<QString> attributedHost(const std::shared_ptr<VSService> &service, const QString &hostname,
                                          const char *selector) const;

    VSErrorCallbackParent *const m_parent;     // not owned; see initWithParent()
    const Environment m_environment;
    mutable std::mutex m_mutex;                // guards m_queue
    std::shared_ptr<const QVariantList> m_queue;   // null: absent
};
