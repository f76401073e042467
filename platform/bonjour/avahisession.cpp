/*
 * Keeps one Avahi client on its own event thread and hands the same session to all callers while
 * at least one of them holds it. g_current is only a weak pointer, so the last user's release runs
 * the destructor, which stops the thread and then frees client and poll. A lost daemon sets
 * m_failed in clientChanged(); from then on acquire() builds a new session, while holders of the
 * old one keep it until they let go.
 */
#include "avahisession_p.h"

#include "netserviceerror.h"

#include <avahi-common/error.h>

#include <mutex>
#include <vector>

namespace {
std::mutex g_currentMutex;
std::weak_ptr<AvahiSession> g_current;   // guarded by g_currentMutex
} // namespace

Result<std::shared_ptr<AvahiSession>> AvahiSession::acquire()
{
    // Held through the whole set-up, so two threads asking at the same time cannot each start a
    // client.
    std::scoped_lock lock(g_currentMutex);
    if (std::shared_ptr<AvahiSession> current = g_current.lock(); current && !current->failed())
        return current;

    // From here an early return destroys a half-made session, which is why the destructor tests
    // both pointers.
    std::shared_ptr<AvahiSession> session(new AvahiSession);
    session->m_poll = avahi_threaded_poll_new();
    if (!session->m_poll)
        return Failure{QStringLiteral("Could not start the Avahi event thread."), NetServiceError::kFailed};
    int error = 0;
    // Made before the poll thread runs, so the first state callbacks arrive right here.
    session->m_client = avahi_client_new(avahi_threaded_poll_get(session->m_poll), AvahiClientFlags(0),
                                         &AvahiSession::clientChanged, session.get(), &error);
    if (!session->m_client)
        return Failure{QStringLiteral("The Avahi daemon cannot be reached, so services are neither published nor found: %1")
                           .arg(errorText(error)), NetServiceError::kDaemonUnavailable};
    if (session->m_failed)
        return Failure{QStringLiteral("The Avahi daemon closed the connection at once."), NetServiceError::kDaemonUnavailable};
    if (avahi_threaded_poll_start(session->m_poll) < 0)
        return Failure{QStringLiteral("Could not start the Avahi event thread."), NetServiceError::kFailed};
    // Shared only once the thread runs, so no other caller gets a session whose start failed.
    g_current = session;
    return session;
}

// The client is freed between stopping and freeing the poll: no callback may run any more, but its
// watches still belong to the poll.
AvahiSession::~AvahiSession()
{
    if (m_poll) {
        // Stopping joins the poll thread: a release on that thread would wait for itself.
        avahi_threaded_poll_stop(m_poll);
    }
    if (m_client)
        avahi_client_free(m_client);   // frees whatever of its objects a user still had
    if (m_poll)
        avahi_threaded_poll_free(m_poll);
}

const AvahiPoll *AvahiSession::poll() const
{
    return avahi_threaded_poll_get(m_poll);
}

AvahiSession::Lock::Lock(AvahiSession &session) : m_session(session)
{
    avahi_threaded_poll_lock(m_session.m_poll);
}

AvahiSession::Lock::~Lock()
{
    avahi_threaded_poll_unlock(m_session.m_poll);
}

// Ids count up from 1 and are not reused, so a late removal cannot hit somebody else's listener.
int AvahiSession::addFailureListener(FailureListener listener)
{
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void AvahiSession::removeFailureListener(int id)
{
    m_listeners.erase(id);
}

QString AvahiSession::errorText(int error)
{
    return QString::fromUtf8(avahi_strerror(error));
}

void AvahiSession::clientChanged(AvahiClient *client, AvahiClientState state, void *userdata)
{
    if (state != AVAHI_CLIENT_FAILURE)
        return;   // server collisions and re-registration reach each entry group by itself
    auto *session = static_cast<AvahiSession *>(userdata);
    // Only the first failure gets past this; a repeated one would find the flag already set.
    if (session->m_failed.exchange(true))
        return;
    const Failure why{QStringLiteral("The connection to the Avahi daemon was lost: %1")
                          .arg(errorText(avahi_client_errno(client))), NetServiceError::kDaemonUnavailable};
    // Called from a copy, with the map already emptied, so a listener may add or remove listeners
    // without disturbing this loop.
    std::vector<FailureListener> listeners;
    for (const auto &entry : session->m_listeners)
        listeners.push_back(entry.second);
    session->m_listeners.clear();
    for (const FailureListener &listener : listeners)
        listener(why);
}
