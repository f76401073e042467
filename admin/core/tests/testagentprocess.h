#pragma once

#include "childprocess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

/// A console-test-agent child (see testagent.cpp): started directly, waited for until it
/// listens on loopback, stopped at the latest when the object goes.
class TestAgentProcess
{
public:
    explicit TestAgentProcess(const QStringList &options = {});
    ~TestAgentProcess();
    TestAgentProcess(const TestAgentProcess &) = delete;
    TestAgentProcess &operator=(const TestAgentProcess &) = delete;

    bool ready() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    bool isRunning() const { return m_child && m_child->isRunning(); }
    /// One line per operation the agent ran, in order.
    QStringList records() const;
    /// Waits until a record starting with `prefix` is there.
    bool waitForRecord(const QString &prefix) const;

    /// SIGTERM and wait; its exit status (-1 when a signal ended it).
    int stop();
    /// SIGKILL and wait: the agent ends without a word.
    void kill();
    /// Waits for an end that is already under way.
    int waitForEnd();
    /// SIGSTOP: the agent answers nothing, a connection to it cannot complete its handshake.
    void pause();
    /// SIGCONT after pause().
    void resume();

private:
    int end(int signal);

    QTemporaryDir m_dir;
    QString m_recordFile;
    std::unique_ptr<ChildProcess> m_child;
    quint16 m_port = 0;
    int m_status = 0;
};
