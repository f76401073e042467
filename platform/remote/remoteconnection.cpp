/*
 * Builds the client end of a connection and runs the calls the server makes back over it. Both
 * ways to connect open a socket and then share finishConnecting(), which exchanges greetings,
 * makes the queue and starts the core with it. Items leave the queue on an own thread, inside
 * serveFor() or on a pool strand, and all three pass them to serveItem(), which also reports the
 * end. close() shuts the core and the queue, and the destructor depends on that before it waits.
 */
#include "remoteconnection.h"

#include "connectioncore_p.h"
#include "remotelog_p.h"
#include "servicethread.h"
#include "servingpool_p.h"
#include "servingqueue_p.h"
#include "socketio_p.h"

#include <atomic>
#include <thread>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Serves one item of a client connection's queue; false when the connection has ended.
bool serveItem(ServingQueue::Item &item, const std::function<void()> &onEnded, std::atomic<bool> &reported)
{
    if (!item.ended) {
        item.connection->serve(item.request);
        return true;
    }
    // The exchange lets the handler run at most once. Its exceptions are logged here because on
    // the connection's own thread nothing further up would catch them and the process would
    // terminate.
    if (!reported.exchange(true) && onEnded) {
        try {
            onEnded();
        } catch (const std::exception &e) {
            qCWarning(lcRemote) << "the end handler of a connection threw:" << e.what();
        }
    }
    return false;
}

} // namespace

class RemoteConnection::Private
{
public:
    std::shared_ptr<ConnectionCore> core;
    std::shared_ptr<ServingQueue> queue;
    Serving serving = Serving::OwnThread;
    std::function<void()> onEnded;
    // Shared, and copied into the serving closures together with onEnded, so that those closures
    // need nothing from this object: it may be destroyed from inside a request they are serving.
    std::shared_ptr<std::atomic<bool>> reported = std::make_shared<std::atomic<bool>>(false);
    RemoteProxyPtr root;
    std::thread thread;

    static Result<std::unique_ptr<RemoteConnection>> finishConnecting(int fd, const QString &peer,
                                                                      std::unique_ptr<TlsChannel> tls,
                                                                      Options options, Clock::time_point deadline);
};

namespace {
// The client side of the exchange before the first message. Under TLS the server greets first
// (once it has accepted our key), so a refusal arrives while we send nothing it would not read.
Result<RemoteMessage> greet(int fd, FrameAssembler &input, TlsChannel *tls, const RemoteSettings &settings,
                            Clock::time_point deadline)
{
    const auto hello = RemoteMessage::hello(settings.maxFrameBytes).encode();
    if (tls) {
        if (const auto shaken = SocketIo::handshake(fd, *tls, deadline); !shaken)
            return shaken.failure();
        auto greeting = SocketIo::readGreeting(fd, input, deadline, tls);
        if (!greeting)
            return greeting;
        if (const auto written = SocketIo::writeAll(fd, hello.value(), deadline, tls); !written)
            return written.failure();
        return greeting;
    }
    if (const auto written = SocketIo::writeAll(fd, hello.value(), deadline); !written)
        return written.failure();
    return SocketIo::readGreeting(fd, input, deadline);
}
} // namespace

Result<std::unique_ptr<RemoteConnection>>
RemoteConnection::Private::finishConnecting(int fd, const QString &peer, std::unique_ptr<TlsChannel> tls,
                                            Options options, Clock::time_point deadline)
{
    if (tls)
        SocketIo::tuneTcp(fd, options.settings);
    auto input = std::make_unique<FrameAssembler>(options.settings.maxFrameBytes);
    auto greeting = greet(fd, *input, tls.get(), options.settings, deadline);
    if (greeting.ok()) {
        // An unsuitable greeting is turned into a failure like a missing one, so that the one
        // branch below closes fd and words the error. The original code is kept for callers that
        // tell causes apart.
        if (const Result<void> acceptable = SocketIo::greetingAcceptable(greeting.value()); !acceptable)
            greeting = acceptable.failure();
    }
    if (!greeting.ok()) {
        ::close(fd);
        return Failure{QStringLiteral("cannot connect to %1: %2").arg(peer, greeting.failure().what),
                       greeting.failure().code};
    }

    auto d = std::make_unique<Private>();
    d->serving = options.serving;
    d->onEnded = std::move(options.onEnded);
    if (d->serving == Serving::Shared) {
        d->queue = ServingQueue::strand(
            [onEnded = d->onEnded, reported = d->reported](ServingQueue::Item &item) {
                return serveItem(item, onEnded, *reported);
            },
            d.get());
    } else {
        d->queue = std::make_shared<ServingQueue>();
    }

    ConnectionCore::Setup setup;
    setup.fd = fd;
    setup.side = ConnectionCore::Side::Connector;
    setup.settings = options.settings;
    setup.peer = peer;
    setup.serving = d->queue;
    // The assembler that read the greeting goes on to the core, so that any bytes it took in
    // behind the greeting stay in the stream.
    setup.input = std::move(input);
    setup.greeting = std::move(greeting).value();
    setup.tls = std::move(tls);
    d->core = ConnectionCore::start(std::move(setup));
    d->root = d->core->rootProxy();

    if (d->serving == Serving::OwnThread) {
        d->thread = std::thread([queue = d->queue, onEnded = d->onEnded, reported = d->reported] {
            setCurrentThreadName(QStringLiteral("remote-client"));
            for (;;) {
                ServingQueue::Item item;
                // The hour only bounds one wait: a time-out or an interruption matches neither
                // test below, and the loop waits again. Closed leaves without serveItem(), so a
                // queue shut by close() does not lead to onEnded from here.
                const auto popped = queue->pop(&item, Clock::now() + std::chrono::hours(1));
                if (popped == ServingQueue::Pop::Closed)
                    break;
                if (popped == ServingQueue::Pop::Item && !serveItem(item, onEnded, *reported))
                    break;
            }
            ServingPool::endThread();
        });
    }
    return std::unique_ptr<RemoteConnection>(new RemoteConnection(std::move(d)));
}

Result<std::unique_ptr<RemoteConnection>> RemoteConnection::connectTo(const QString &host, quint16 port,
                                                                      Options options)
{
    // Taken first, so that connecting, handshake and greeting share one budget: with a time-out of
    // 10 s, a connect that takes 4 s leaves 6 s for the rest.
    const auto deadline = SocketIo::deadlineAfter(Clock::now(), options.settings.connectTimeout);
    if (!options.identity || !options.checkPeer)
        return Failure{QStringLiteral("cannot connect to %1: a TCP connection needs a key and a check of the server's key")
                           .arg(host),
                       EINVAL};
    // The context and the channel are made before the socket, so a failure in either leaves no
    // descriptor to close.
    auto context = TlsContext::create(options.identity, TlsContext::Side::Connector);
    if (!context)
        return context.failure();
    auto tls = TlsChannel::create(context.value(), options.checkPeer);
    if (!tls)
        return tls.failure();
    QString peer;
    auto fd = SocketIo::connectTcp(host, port, deadline, &peer);
    if (!fd.ok())
        return fd.failure();
    return Private::finishConnecting(fd.value(), peer, std::move(tls).value(), std::move(options), deadline);
}

Result<std::unique_ptr<RemoteConnection>> RemoteConnection::connectToLocal(const QString &name, Options options)
{
    const auto deadline = SocketIo::deadlineAfter(Clock::now(), options.settings.connectTimeout);
    auto fd = SocketIo::connectLocal(name, deadline);
    if (!fd.ok())
        return fd.failure();
    const uid_t expected = options.localServerUser.value_or(::geteuid());
    // Must come before finishConnecting(), which sends the hello. With an expected user of 1000,
    // servers of 1000 and of root (0) pass; 1001 is refused, and so is a server whose user cannot
    // be told.
    const std::optional<uid_t> server = SocketIo::localPeerUser(fd.value());
    if (!server || (*server != expected && *server != 0)) {
        ::close(fd.value());
        const QString who = server ? QStringLiteral("a process of user %1").arg(*server) : QStringLiteral("an unknown process");
        return Failure{QStringLiteral("cannot connect to the local name %1: it is served by %2, not by user %3 or root")
                           .arg(name, who)
                           .arg(expected),
                       EACCES};
    }
    // For the name "agent" the peer text is "local:agent". The null channel makes greet() take its
    // path without TLS.
    return Private::finishConnecting(fd.value(), QStringLiteral("local:%1").arg(name), nullptr, std::move(options),
                                     deadline);
}

Result<std::unique_ptr<RemoteConnection>> RemoteConnection::connectToLocal(const QString &name)
{
    return connectToLocal(name, Options());
}

RemoteConnection::RemoteConnection(std::unique_ptr<Private> d) : d(std::move(d)) {}

RemoteConnection::~RemoteConnection()
{
    // Closing comes first: it makes pop() report Closed, which ends the loop of the own thread,
    // and without it the join below could wait for ever. In Shared mode a request that destroys
    // its own connection skips the wait, since it would be waiting for itself.
    close();
    d->root.reset();
    // A call being served finishes first, unless this is destroyed from inside it.
    if (d->serving == Serving::Shared && ServingQueue::currentOwner() != d.get())
        d->queue->waitUntilIdle();
    if (d->thread.joinable()) {
        // Destroyed by a request served on its own thread: that thread ends by itself, joined
        // like a serving thread.
        if (d->thread.get_id() == std::this_thread::get_id())
            ServingPool::adoptEndingThread(std::move(d->thread));
        else
            d->thread.join();
    }
}

RemoteProxyPtr RemoteConnection::rootProxy() const
{
    return d->root;
}

bool RemoteConnection::isValid() const
{
    return d->core->isOpen();
}

QString RemoteConnection::peer() const
{
    return d->core->peer();
}

QByteArray RemoteConnection::peerKey() const
{
    return d->core->peerKey();
}

QString RemoteConnection::endReason() const
{
    return d->core->ending().reason;
}

void RemoteConnection::close()
{
    d->core->close();
    d->queue->close();
}

bool RemoteConnection::serveFor(std::chrono::milliseconds span)
{
    // In the other modes the thread or the strand takes the items; popping here too would let two
    // requests run at once and out of order.
    if (d->serving != Serving::Pumped)
        return isValid();
    // One deadline for the whole call: with a span of 100 ms, a request that takes 30 ms leaves 70
    // ms for more. It limits the waiting only; a request once begun runs to its end.
    const auto deadline = Clock::now() + span;
    for (;;) {
        ServingQueue::Item item;
        switch (d->queue->pop(&item, deadline)) {
        case ServingQueue::Pop::Item:
            if (!serveItem(item, d->onEnded, *d->reported)) {
                // The end item has now been taken out, so the queue is closed to make a later
                // serveFor() return false at once instead of waiting out its span.
                d->queue->close();
                return false;
            }
            break;
        case ServingQueue::Pop::Closed:
            return false;
        case ServingQueue::Pop::TimedOut:
        case ServingQueue::Pop::Interrupted:
            return true;
        }
    }
}

void RemoteConnection::interruptServing()
{
    d->queue->interrupt();
}
