#include "localhttpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int boundLoopbackSocket(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

bool sendAll(int client, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = ::send(client, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (wrote <= 0)
            return false;
        sent += wrote;
    }
    return true;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LocalHttpServer::LocalHttpServer()
{
    m_fd = boundLoopbackSocket(&m_port);
    if (m_fd >= 0 && ::listen(m_fd, 8) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd >= 0)
        m_thread = std::thread([this] { run(); });
}

LocalHttpServer::~LocalHttpServer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

int LocalHttpServer::closedPort()
{
    int port = 0;
    // Kept open until the program ends: a port closed again could be another program's next.
    return boundLoopbackSocket(&port) >= 0 ? port : 0;
}

void LocalHttpServer::serve(const QString &path, const QByteArray &body)
{
    serve(path, body, Delivery{});
}

void LocalHttpServer::serve(const QString &path, const QByteArray &body, Delivery delivery)
{
    Response response;
    response.pieces = {delivery.cutAfter >= 0 ? body.left(delivery.cutAfter) : body};
    response.announcedLength = body.size();   // all of it, also when the body is cut short
    response.announceLength = delivery.announceLength;
    respond(path, response);
}

void LocalHttpServer::respond(const QString &path, const Response &response)
{
    std::scoped_lock lock(m_mutex);
    m_responses.insert(path, response);
}

void LocalHttpServer::release()
{
    {
        std::scoped_lock lock(m_mutex);
        m_released = true;
    }
    m_releasedChanged.notify_all();
}

QString LocalHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QStringList LocalHttpServer::requests() const
{
    std::scoped_lock lock(m_mutex);
    return m_requests;
}

QList<QByteArray> LocalHttpServer::rawRequests() const
{
    std::scoped_lock lock(m_mutex);
    return m_rawRequests;
}

void LocalHttpServer::run()
{
    while (!m_stop) {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        answer(client);
        ::close(client);
    }
}

void LocalHttpServer::answer(int client)
{
    QByteArray request;
    char buffer[4096];
    const auto readMore = [&] {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 5000) <= 0)
            return false;
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        request.append(buffer, got);
        return true;
    };
    while (!request.contains("\r\n\r\n") && request.size() < 65536) {
        if (!readMore())
            return;
    }
    // The body, as long as the head announces.
    const qsizetype headEnd = request.indexOf("\r\n\r\n") + 4;
    qsizetype bodyLength = 0;
    for (const QByteArray &line : request.left(headEnd).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-length:"))
            bodyLength = trimmed.mid(15).trimmed().toLongLong();
    }
    while (request.size() < headEnd + bodyLength && request.size() < (qsizetype(64) << 20)) {
        if (!readMore())
            return;
    }

    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    Response response;
    bool found = false;
    {
        std::scoped_lock lock(m_mutex);
        m_requests << path;
        m_rawRequests << request;
        const auto scripted = m_responses.constFind(path);
        if (scripted != m_responses.cend()) {
            response = *scripted;
            found = true;
        }
    }
    if (!found) {
        sendAll(client, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (response.held) {
        std::unique_lock lock(m_mutex);
        while (!m_released && !m_stop)
            m_releasedChanged.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (response.hang) {
        // Until the client hangs up or the server stops.
        while (!m_stop) {
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 100) > 0 && ::read(client, buffer, sizeof buffer) <= 0)
                return;
        }
        return;
    }
    qsizetype length = 0;
    for (const QByteArray &piece : std::as_const(response.pieces))
        length += piece.size();
    if (response.announcedLength >= 0)
        length = response.announcedLength;
    const QByteArray lengthLine = response.announceLength ? "Content-Length: " + QByteArray::number(length) + "\r\n"
                                                          : QByteArray();
    const QByteArray head = "HTTP/1.0 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
                            + "\r\nContent-Type: application/octet-stream\r\n" + lengthLine + "Connection: close\r\n\r\n";
    if (!sendAll(client, head))
        return;
    for (qsizetype i = 0; i < response.pieces.size(); ++i) {
        if (i > 0 && response.pause.count() > 0)
            std::this_thread::sleep_for(response.pause);
        if (!sendAll(client, response.pieces.at(i)))
            return;
    }
}
