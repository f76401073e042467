#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

/// A small HTTP/1.0 server on 127.0.0.1 for the tests of downloads and uploads. It answers by
/// path: a canned body (serve(), whole, without its length or cut short) or a scripted answer
/// (respond()), 404 for anything else, and
/// records every request whole (head and body). It runs on a thread of its own (no event loop
/// needed in the test), one client at a time, and stops when destroyed.
class LocalHttpServer
{
public:
    /// A scripted answer.
    struct Response
    {
        int status = 200;
        /// The body, written piece by piece with `pause` between the pieces.
        QList<QByteArray> pieces;
        std::chrono::milliseconds pause{0};
        /// The Content-Length announced; -1: the body's real length. A larger figure and an
        /// early close make a broken reply.
        qsizetype announcedLength = -1;
        /// Without "Content-Length" the end of the body is the close.
        bool announceLength = true;
        /// Read the request, then answer nothing until the client goes or the server stops.
        bool hang = false;
        /// Read the request, then wait for release() before answering.
        bool held = false;
    };

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    /// How a canned body is delivered.
    struct Delivery
    {
        bool announceLength = true;   // "Content-Length"; without it the end of the body is the close
        qsizetype cutAfter = -1;      // close after this many bytes of the body (-1: send it all)
    };

    void serve(const QString &path, const QByteArray &body);
    void serve(const QString &path, const QByteArray &body, Delivery delivery);
    void respond(const QString &path, const Response &response);
    /// "http://127.0.0.1:<port><path>".
    QString url(const QString &path) const;
    int port() const { return m_port; }
    /// The paths asked for, in order.
    QStringList requests() const;
    /// The whole requests (head and body as received), in order.
    QList<QByteArray> rawRequests() const;
    bool listening() const { return m_fd >= 0; }
    /// Lets a held answer go.
    void release();

    /// A port on 127.0.0.1 that nothing listens on: bound and never listened on, for as long as
    /// the test program runs, so every connection to it is refused and no other program of the
    /// machine can take it meanwhile.
    static int closedPort();

private:
    void run();
    void answer(int client);

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    bool m_released = false;              // guarded by m_mutex
    std::condition_variable m_releasedChanged;
    QMap<QString, Response> m_responses;  // guarded by m_mutex
    QStringList m_requests;               // guarded by m_mutex
    QList<QByteArray> m_rawRequests;      // guarded by m_mutex
    std::thread m_thread;
};
