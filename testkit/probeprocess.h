#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

/// A helper program of a test, run as a real second process: started with extra environment
/// variables, its standard output read line by line while the test's event loop runs, and
/// stopped (SIGTERM, then SIGKILL) at the latest when the object goes, so it never outlives
/// the test. Main thread only.
class ProbeProcess
{
public:
    /// `environment` adds or replaces variables; a null QString value removes the variable.
    ProbeProcess(const QString &program, const QStringList &arguments,
                 const QMap<QString, QString> &environment = {});
    ~ProbeProcess();
    ProbeProcess(const ProbeProcess &) = delete;
    ProbeProcess &operator=(const ProbeProcess &) = delete;

    bool started() const { return m_started; }
    /// The first line of standard output (from the start) that begins with `prefix`, waiting
    /// up to `limit` for it while processing events; empty when none came. (The default bound
    /// is long: a loaded machine is slow, never wrong.)
    QString waitForLine(const QString &prefix, std::chrono::milliseconds limit = std::chrono::seconds(60));
    /// Everything it wrote to standard output and standard error so far.
    QString output();
    /// Waits up to `limit` for its end; its exit status, or -1 when it is still running or
    /// was ended by a signal.
    int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(60));
    /// SIGTERM, then SIGKILL after 5 s; its exit status as waitForExit().
    int terminate();
    /// Writes `line` and a line feed to its standard input.
    void writeLine(const QByteArray &line);
    /// SIGKILL: it ends without a chance to clean up. Waits for the end.
    void kill();
    qint64 pid() const { return m_process.processId(); }

private:
    void readAvailable();

    QProcess m_process;
    QString m_output;
    bool m_started = false;
};
