/*
 * Runs tools as child processes and gives back their end as a status, bytes, text or a plain yes
 * or no. The waiting forms all pass through run(), which checks the path, starts the child, lends
 * it to the caller's handle, waits, and takes it back; statusOf() and outputOf() then pick the
 * part the caller wants. The text forms put decode() on top of the data forms. runTaskAndReturn()
 * shares only the path check and lets its child go after the start.
 */
#include "vstask.h"

#include "childprocess.h"
#include "systemconsole.h"
#include "vslog.h"

#include <QFile>
#include <QStringDecoder>

#include <atomic>
#include <csignal>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Takes the handle's own lock, so once a call with a null child returns, no other thread is still
// using the old child through the handle.
void attachTaskHandle(VSTaskHandle *handle, ChildProcess *child)
{
    if (!handle)
        return;
    std::scoped_lock lock(handle->m_mutex);
    handle->m_child = child;
}

namespace {

// Read when a call begins its wait, so a change touches only waits that begin later.
std::atomic<qint64> g_killGraceMs{5000};

// Only Data changes how the child is started; Status and Run act alike in run() and differ in what
// their callers read from the result.
enum class Waiting { Status, Data, Run };

// `outcome` counts only when `started` is true; a refused path and a failed launch both leave it
// false.
struct CallResult
{
    bool started = false;
    ChildProcess::Outcome outcome;
};

bool refuseUnlessExecutable(const QString &path)
{
    if (VSTask::isExecutableTool(path))
        return false;
    writeToSystemConsole(formatTextOf(QStringLiteral("Error: %@ is not executable"), path));
    VSLog::appendLog(QStringLiteral("Error: %@ is not executable"), path);
    return true;
}

// Cuts the fraction off and raises negative values to zero: 2.9 s gives 2000 ms, 0.5 s and -3 s
// give 0 ms. No value stays no value, which means waiting without a limit.
std::optional<std::chrono::milliseconds> wholeSeconds(std::optional<Seconds> timeout)
{
    if (!timeout)
        return std::nullopt;
    const auto whole = static_cast<qint64>(timeout->count() < 0 ? 0 : timeout->count());
    return std::chrono::milliseconds(whole * 1000);
}

CallResult run(const QString &path, const QStringList &arguments, Waiting waiting,
               std::optional<Seconds> timeout, VSTaskHandle *handle)
{
    CallResult result;
    if (refuseUnlessExecutable(path))
        return result;
    const bool capture = waiting == Waiting::Data;
    auto started = ChildProcess::start(path, arguments,
                                       capture ? ChildProcess::Output::Capture : ChildProcess::Output::Null,
                                       capture ? ChildProcess::Input::ClosedPipe : ChildProcess::Input::Inherit);
    if (!started) {
        VSLog::appendLog(QStringLiteral("Unable to launch %@: %@"), path, started.failure().what);
        return result;
    }
    std::unique_ptr<ChildProcess> child = std::move(started).value();
    result.started = true;
    // From here to the detach below, other threads can query or signal the child through the
    // handle while this one waits.
    attachTaskHandle(handle, child.get());
    result.outcome = child->wait(wholeSeconds(timeout), [&path] {
        writeToSystemConsole(QStringLiteral("Task timed out. Terminating..."));
        VSLog::appendLog(QStringLiteral("Task %@ timed out. Terminating..."), path);
    }, VSTask::killGrace());
    attachTaskHandle(handle, nullptr);   // before the child object goes
    return result;
}

// -1 stands for a failed launch as well as for a refused path.
int statusOf(const CallResult &result)
{
    return result.started ? result.outcome.status : -1;
}

// Standard error wins whenever it has text: a tool that prints "42" to its output and "warning" to
// its error gives "warning".
QByteArray outputOf(const CallResult &result)
{
    if (!result.started)
        return {};
    const auto &outcome = result.outcome;
    if (!outcome.standardError.isEmpty())
        return outcome.standardError;
    // A tool that ran but printed nothing gives empty bytes that are not null, so that null keeps
    // meaning "did not start".
    return outcome.standardOutput.isNull() ? QByteArray("") : outcome.standardOutput;
}

} // namespace

bool VSTaskHandle::isRunning() const
{
    // Held during the query too, so the waiting call cannot detach and destroy the child in the
    // middle of it.
    std::scoped_lock lock(m_mutex);
    return m_child && m_child->isRunning();
}

void VSTaskHandle::terminate()
{
    // The same lock keeps the child alive until the signal is sent; after the detach there is
    // nothing to signal.
    std::scoped_lock lock(m_mutex);
    if (m_child)
        m_child->sendSignal(SIGTERM);
}

int VSTask::terminationCodeFromTask(const QString &path, const QStringList &arguments)
{
    return statusOf(run(path, arguments, Waiting::Status, std::nullopt, nullptr));
}

int VSTask::terminationCodeFromTask(const QString &path, const QStringList &arguments, Seconds timeout)
{
    return statusOf(run(path, arguments, Waiting::Status, timeout, nullptr));
}

int VSTask::terminationCodeFromTask(const QString &path, const QStringList &arguments, VSTaskHandle *task)
{
    return statusOf(run(path, arguments, Waiting::Status, std::nullopt, task));
}

QByteArray VSTask::dataFromTask(const QString &path, const QStringList &arguments, VSTaskHandle *task)
{
    return outputOf(run(path, arguments, Waiting::Data, std::nullopt, task));
}

QByteArray VSTask::dataFromTask(const QString &path, const QStringList &arguments, Seconds timeout)
{
    return outputOf(run(path, arguments, Waiting::Data, timeout, nullptr));
}

QString VSTask::stringFromTask(const QString &path, const QStringList &arguments, TextEncoding encoding,
                               VSTaskHandle *task)
{
    return decode(dataFromTask(path, arguments, task), encoding);
}

QString VSTask::stringFromTask(const QString &path, const QStringList &arguments, VSTaskHandle *task)
{
    return stringFromTask(path, arguments, TextEncoding::ASCII, task);
}

QString VSTask::stringFromTask(const QString &path, const QStringList &arguments)
{
    return stringFromTask(path, arguments, TextEncoding::ASCII, static_cast<VSTaskHandle *>(nullptr));
}

QString VSTask::stringFromTask(const QString &path, const QStringList &arguments, TextEncoding encoding,
                               Seconds timeout)
{
    return decode(dataFromTask(path, arguments, timeout), encoding);
}

QString VSTask::stringFromTask(const QString &path, const QStringList &arguments, Seconds timeout)
{
    return stringFromTask(path, arguments, TextEncoding::ASCII, timeout);
}

bool VSTask::runTask(const QString &path, const QStringList &arguments)
{
    // Read after the wait is over, so true also covers a tool that failed or was ended by a
    // signal.
    return run(path, arguments, Waiting::Run, std::nullopt, nullptr).started;
}

bool VSTask::runTask(const QString &path, const QStringList &arguments, VSTaskHandle *task)
{
    return run(path, arguments, Waiting::Run, std::nullopt, task).started;
}

void VSTask::runTask(const QString &path, const QStringList &arguments, Seconds timeout)
{
    (void)run(path, arguments, Waiting::Run, timeout, nullptr);
}

// On both early returns `heldUntilEnd` goes with the call's own parameter, so nothing has to
// release it there.
bool VSTask::runTaskAndReturn(const QString &path, const QStringList &arguments, std::shared_ptr<void> heldUntilEnd)
{
    if (refuseUnlessExecutable(path))
        return false;
    auto started = ChildProcess::start(path, arguments, ChildProcess::Output::Null, ChildProcess::Input::Inherit);
    if (!started) {
        VSLog::appendLog(QStringLiteral("Unable to launch %@: %@"), path, started.failure().what);
        return false;
    }
    started.value()->detach(std::move(heldUntilEnd));
    return true;
}

bool VSTask::isExecutableTool(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    // stat() follows symbolic links, so a link to an executable file passes as a tool.
    struct stat info{};
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;   // folders, application bundles among them, are never tools
    // AT_EACCESS asks for the effective user and group; without it the real ones would be checked,
    // which differ in a set-user-ID process.
    return ::faccessat(AT_FDCWD, native.constData(), X_OK, AT_EACCESS) == 0;
}

std::chrono::milliseconds VSTask::killGrace()
{
    return std::chrono::milliseconds(g_killGraceMs.load());
}

void VSTask::setKillGraceForTesting(std::chrono::milliseconds grace)
{
    g_killGraceMs = grace.count();
}

// The bytes C3 A9 give one character as UTF8 and null as ASCII. Empty or null bytes give an empty
// string that is not null, so a refused tool does not look like a decoding failure.
QString VSTask::decode(const QByteArray &bytes, TextEncoding encoding)
{
    if (bytes.isEmpty())
        return QStringLiteral("");
    if (encoding == TextEncoding::ASCII) {
        for (const char c : bytes) {
            if (static_cast<unsigned char>(c) > 0x7f)
                return {};
        }
        // Each byte is 0x7f or below here, where Latin-1 and ASCII agree.
        return QString::fromLatin1(bytes);
    }
    // Stateless makes a sequence cut off at the end of the bytes an error, instead of keeping it
    // for a next call.
    QStringDecoder toUtf16(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens on this assignment to a QString, so hasError() means something only
    // after it.
    QString text = toUtf16(bytes);
    if (toUtf16.hasError())
        return {};
    return text;
}
