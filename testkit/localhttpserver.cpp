#include "localhttpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LocalHttpServer::LocalHttpServer()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_fd, 8) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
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

void LocalHttpServer::serve(const QString &path, const QByteArray &body)
{
    serve(path, body, Delivery());
}

void LocalHttpServer::serve(const QString &path, const QByteArray &body, Delivery delivery)
{
    std::scoped_lock lock(m_mutex);
    m_bodies.insert(path, {body, delivery});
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
    while (!request.contains("\r\n\r\n") && request.size() < 65536) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 5000) <= 0)
            return;
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0)
            return;
        request.append(buffer, got);
    }
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    QByteArray response;
    {
        std::scoped_lock lock(m_mutex);
        m_requests << path;
        const auto body = m_bodies.constFind(path);
        if (body == m_bodies.cend())
            response = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        else {
            const auto &[bytes, delivery] = *body;
            response = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
            if (delivery.announceLength)
                response += "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n";
            response += "Connection: close\r\n\r\n" + (delivery.cutAfter >= 0 ? bytes.left(delivery.cutAfter) : bytes);
        }
    }
    qsizetype sent = 0;
    while (sent < response.size()) {
        const ssize_t wrote = ::send(client, response.constData() + sent, size_t(response.size() - sent), MSG_NOSIGNAL);
        if (wrote <= 0)
            return;
        sent += wrote;
    }
}
