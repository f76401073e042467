#pragma once

#include "qtprinters.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

/// How long a test waits for what takes a program's start or a few round trips between programs:
/// a test program on a loaded machine is many times slower than alone, so only what hangs takes
/// this long.
inline constexpr std::chrono::seconds kPatience{120};

/// A scratch machine for one test: a home folder (the user domain), a local root and a system
/// root inside one temporary folder. While it lives, HOME, MDWK_LOCAL_ROOT and MDWK_SYSTEM_ROOT
/// point into it (children inherit them), so nothing a test does touches the real machine.
/// The machine has the tests' console and workstation keys (TestKeys) in both domains, and
/// MDWK_AUTHORIZED_CONSOLES lets the test console in. The previous values come back on
/// destruction.
class TempRoot
{
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    QString path() const { return m_dir.path(); }
    QString home() const;
    QString localRoot() const;
    QString systemRoot() const;

    /// Writes `contents` to `relativePath` under path(), creating folders; returns the full path.
    QString writeFile(const QString &relativePath, const QByteArray &contents) const;
    static QByteArray readFile(const QString &path);

    /// The stand-in tool (see testkit/standin) and its command line for one mode.
    static QString standInTool();

    /// Children of this process that are still running (zombies count as running).
    static int runningChildren();

    /// Polls `condition` until it holds or `limit` passes; true when it held. The default bound
    /// (kPatience) is long, so that a loaded machine never fails a test by its slowness: it only
    /// ends a wait for something that does not come. (A test that expects a condition not to hold
    /// passes a short bound of its own.)
    template <typename Condition>
    static bool waitUntil(Condition condition, std::chrono::milliseconds limit = kPatience);
    static void processEventsFor(std::chrono::milliseconds span);

private:
    QTemporaryDir m_dir;
    QByteArray m_savedHome;
    QByteArray m_savedLocal;
    QByteArray m_savedSystem;
    QByteArray m_savedDataHome;
    QByteArray m_savedAuthorized;
    QByteArray m_savedConfigHome;
};

template <typename Condition>
bool TempRoot::waitUntil(Condition condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        processEventsFor(std::chrono::milliseconds(10));
    }
    return true;
}
