#pragma once

#include "childprocess.h"
#include "reachablefolder.h"
#include "temproot.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

/// A remote-peer child (see remotepeer.cpp), started directly (posix_spawn) and waited for
/// until it is ready.
class PeerProcess
{
public:
    /// A user other than ours to run it as (by setpriv; the test runs as root).
    struct User
    {
        uid_t uid;
        gid_t gid;
    };

    explicit PeerProcess(const QStringList &arguments, std::optional<User> user = std::nullopt)
    {
        const QString readyFile = m_dir.path() + QStringLiteral("/ready");
        QString program = QStringLiteral(REMOTE_PEER_PATH);
        QStringList programArguments = QStringList{readyFile} + arguments;
        if (user) {
            ::chmod(QFile::encodeName(m_dir.path()).constData(), 0777);   // it writes its answer there
            // The build tree may lie where only its owner can enter: the user runs a copy.
            m_reachable = std::make_unique<ReachableFolder>();
            program = m_reachable->reachableCopyOf(program);
            EXPECT_FALSE(program.isEmpty()) << m_reachable->why().toStdString();
            programArguments = QStringList{QStringLiteral("--reuid=%1").arg(user->uid), QStringLiteral("--regid=%1").arg(user->gid),
                                           QStringLiteral("--init-groups"), QStringLiteral("--"), program}
                               + programArguments;
            program = QStringLiteral("/usr/bin/setpriv");
        }
        auto child = ChildProcess::start(program, programArguments, ChildProcess::Output::Capture,
                                         ChildProcess::Input::ClosedPipe);
        EXPECT_TRUE(child.ok()) << child.errorText().toStdString();
        if (!child.ok())
            return;
        m_child = std::move(child).value();
        const bool ready = TempRoot::waitUntil([&] { return QFile::exists(readyFile) || !m_child->isRunning(); });
        EXPECT_TRUE(ready && QFile::exists(readyFile)) << "remote-peer did not get ready";
        m_answer = TempRoot::readFile(readyFile).trimmed();
    }
    ~PeerProcess() { stop(); }

    const QByteArray &answer() const { return m_answer; }
    bool isRunning() const { return m_child && m_child->isRunning(); }

    /// Asks it to end (SIGTERM) and waits; its exit code, or -1 when a signal ended it.
    int stop() { return end(SIGTERM); }
    /// Ends it without a word (SIGKILL) and waits.
    void kill() { end(SIGKILL); }
    /// Waits for an end that is already under way.
    int waitForEnd() { return end(0); }

private:
    int end(int signal)
    {
        if (!m_child)
            return m_status;
        if (signal != 0 && m_child->isRunning())
            m_child->sendSignal(signal);
        const auto outcome = m_child->wait(kPatience);
        EXPECT_FALSE(outcome.timedOut) << "remote-peer did not end";
        if (!outcome.standardError.isEmpty())
            std::fprintf(stderr, "remote-peer said:\n%s", outcome.standardError.constData());
        m_status = outcome.signalled ? -1 : outcome.status;
        m_child.reset();
        return m_status;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ReachableFolder> m_reachable;
    std::unique_ptr<ChildProcess> m_child;
    QByteArray m_answer;
    int m_status = 0;
};
