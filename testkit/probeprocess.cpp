/*
 * Runs a child process and gathers what it prints in one growing string. The constructor starts
 * the child and waits up to 10 s for it. Every read goes through readAvailable(), which appends to
 * m_output and drops nothing, so each search sees the output from the beginning. The waits test a
 * condition through TempRoot::waitUntil(), and the destructor terminates a child that still runs.
 */
#include "probeprocess.h"

#include "temproot.h"

#include <QProcessEnvironment>

using namespace std::chrono_literals;

ProbeProcess::ProbeProcess(const QString &program, const QStringList &arguments,
                           const QMap<QString, QString> &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        // Null and empty differ here: an empty but non-null value leaves the variable set, to
        // nothing.
        if (it.value().isNull())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    m_process.setProcessEnvironment(env);
    // Both streams land in m_output, so waitForLine() can match a line of standard error too.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, arguments);
    m_started = m_process.waitForStarted(10000);
}

ProbeProcess::~ProbeProcess()
{
    if (m_process.state() != QProcess::NotRunning)
        terminate();
}

void ProbeProcess::readAvailable()
{
    m_output += QString::fromUtf8(m_process.readAll());
}

QString ProbeProcess::output()
{
    readAvailable();
    return m_output;
}

QString ProbeProcess::waitForLine(const QString &prefix, std::chrono::milliseconds limit)
{
    QString found;
    auto lineFound = [&] {
        readAvailable();
        const QStringList lines = m_output.split(u'\n');
        // With "ready 1\nrea" only "ready 1" is examined. Text that ends in a line feed splits
        // into an empty last piece, so its last full line still counts.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {   // the last piece may still be growing
            if (lines[i].startsWith(prefix)) {
                found = lines[i];
                return true;
            }
        }
        return false;
    };
    TempRoot::waitUntil([&] { return lineFound() || m_process.state() == QProcess::NotRunning; }, limit);
    if (found.isEmpty())
        lineFound();   // what it wrote just before it ended
    return found;
}

int ProbeProcess::waitForExit(std::chrono::milliseconds limit)
{
    TempRoot::waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, limit);
    if (m_process.state() != QProcess::NotRunning)
        return -1;
    readAvailable();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

int ProbeProcess::terminate()
{
    // Already ended: the wait's condition holds from the start, so this only collects the
    // remaining output and the status.
    if (m_process.state() == QProcess::NotRunning)
        return waitForExit(0ms);
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    readAvailable();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void ProbeProcess::writeLine(const QByteArray &line)
{
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(5000);
}

void ProbeProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(5000);
    readAvailable();
}
