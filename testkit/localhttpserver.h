#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

/// A small HTTP/1.0 server on 127.0.0.1 for the tests of downloads: it serves canned bodies by
/// path ("/feed.plist" -> bytes), answers 404 for anything else, and records the paths asked for.
/// A body can be served without its length, or cut short after announcing all of it.
/// It runs on a thread of its own (no event loop needed in the test) and stops when destroyed.
class LocalHttpServer
{
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    struct Delivery
    {
        bool announceLength = true;   // "Content-Length"; without it the end of the body is the close
        qsizetype cutAfter = -1;      // close after this many bytes of the body (-1: send it all)
    };

    void serve(const QString &path, const QByteArray &body);
    void serve(const QString &path, const QByteArray &body, Delivery delivery);
    /// "http://127.0.0.1:<port><path>".
    QString url(const QString &path) const;
    QStringList requests() const;
    bool listening() const { return m_fd >= 0; }

private:
    void run();
    void answer(int client);

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QMap<QString, std::pair<QByteArray, Delivery>> m_bodies;   // guarded by m_mutex
    QStringList m_requests;               // guarded by m_mutex
    std::thread m_thread;
};
