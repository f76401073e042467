/*
 * Starts the agent child, learns its port from a ready file in the object's temporary directory
 * and reads what the agent did from a records file beside it. Stopping, killing and waiting all go
 * through end(), which collects the child once, keeps its status and drops the process object, so
 * a later call returns the kept status. A child that could not be started leaves the port at 0,
 * which ready() takes for not ready.
 */
#include "testagentprocess.h"

#include "temproot.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

TestAgentProcess::TestAgentProcess(const QStringList &options)
{
    const QString readyFile = m_dir.path() + QStringLiteral("/ready");
    m_recordFile = m_dir.path() + QStringLiteral("/records");
    auto child = ChildProcess::start(QStringLiteral(CONSOLE_TEST_AGENT), QStringList{readyFile, m_recordFile} + options,
                                     ChildProcess::Output::Capture, ChildProcess::Input::ClosedPipe);
    EXPECT_TRUE(child.ok()) << child.errorText().toStdString();
    if (!child.ok())
        return;
    m_child = std::move(child).value();
    // The wait also ends when the child dies, so a failed start need not use up the time limit;
    // the file is then looked for again to tell the two apart.
    const bool ready = TempRoot::waitUntil([&] { return QFile::exists(readyFile) || !m_child->isRunning(); });
    EXPECT_TRUE(ready && QFile::exists(readyFile)) << "console-test-agent did not get ready";
    const QByteArray answer = TempRoot::readFile(readyFile).trimmed();
    // "port 8123" gives 8123; text that is no number gives 0.
    if (answer.startsWith("port "))
        m_port = quint16(answer.mid(5).toUInt());
}

TestAgentProcess::~TestAgentProcess()
{
    stop();
}

QStringList TestAgentProcess::records() const
{
    const QString text = QString::fromUtf8(TempRoot::readFile(m_recordFile));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool TestAgentProcess::waitForRecord(const QString &prefix) const
{
    return TempRoot::waitUntil([&] {
        for (const QString &line : records()) {
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    });
}

int TestAgentProcess::stop()
{
    return end(SIGTERM);
}

void TestAgentProcess::kill()
{
    end(SIGKILL);
}

void TestAgentProcess::pause()
{
    if (m_child)
        m_child->sendSignal(SIGSTOP);
}

void TestAgentProcess::resume()
{
    if (m_child)
        m_child->sendSignal(SIGCONT);
}

int TestAgentProcess::waitForEnd()
{
    return end(0);
}

int TestAgentProcess::end(int signal)
{
    // Without a child, no signal is sent.
    if (!m_child)
        return m_status;
    // Signal 0 stands for sending nothing, as waitForEnd() asks.
    if (signal != 0 && m_child->isRunning())
        m_child->sendSignal(signal);
    const auto outcome = m_child->wait(std::chrono::seconds(10));
    EXPECT_FALSE(outcome.timedOut) << "console-test-agent did not end";
    if (!outcome.standardError.isEmpty())
        std::fprintf(stderr, "console-test-agent said:\n%s", outcome.standardError.constData());
    m_status = outcome.signalled ? -1 : outcome.status;
    m_child.reset();
    return m_status;
}
