#include "vslog.h"

#include "propertylist.h"

#include "servicethread.h"
#include "systemconsole.h"
#include "vslocalpaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

constexpr quint64 kGenerationLimit = 499'999;   // more than this starts the next generation
constexpr int kShortEntry = 99;                  // entries this long (or shorter) wait

QString executableName()
{
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                       : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path).completeBaseName();
}

QString systemText()
{
    QString os = QSysInfo::prettyProductName();
    os += QStringLiteral(" (%1 %2)").arg(QSysInfo::kernelType(), QSysInfo::kernelVersion());
    struct sysinfo info{};
    double gigabytes = 0;
    if (::sysinfo(&info) == 0)
        gigabytes = double(info.totalram) * info.mem_unit / 1024.0 / 1024.0 / 1024.0;
    const long cpus = ::sysconf(_SC_NPROCESSORS_CONF);
    return formatTextOf(QStringLiteral("System: OS X %@, %i CPU(s), %0.2f GB RAM\n"), os, qint64(cpus), gigabytes);
}

// The one log object of the process. Its state lives under `logLock`; the queue has a lock of
// its own so that queueing never waits for a disk write.
class LogState
{
public:
    static LogState &instance()
    {
        static LogState state;   // thread-safe creation
        return state;
    }

    ~LogState()
    {
        setPaused(false);
        // Drain what is queued so that no entry is lost at exit, then stop the writer.
        finishWriting();
        {
            std::scoped_lock lock(queueMutex);
            stopping = true;
        }
        queueChanged.notify_all();
        if (writer.joinable())
            writer.join();
        closeFile();
    }

    void enqueue(QString text, bool first = false)
    {
        {
            std::scoped_lock lock(queueMutex);
            if (first)
                queue.push_front(std::move(text));
            else
                queue.push_back(std::move(text));
        }
        queueChanged.notify_all();
    }

    bool onWriterThread() const { return std::this_thread::get_id() == writer.get_id(); }

    void finishWriting()
    {
        if (onWriterThread())
            return;
        std::unique_lock lock(queueMutex);
        queueChanged.wait(lock, [this] { return queue.empty() && !writing; });
    }

    QString logName()
    {
        std::scoped_lock lock(logLock);
        return appName.isEmpty() ? executableName() : appName;
    }

    QString generationPath(const QString &name, int generation) const
    {
        const QString library = VSLocalPaths::libraryDirectory(::geteuid() != 0);
        return library + QStringLiteral("/Logs/Vellastone/") + name + u'.' + QString::number(generation)
               + QStringLiteral(".log");
    }

    void createNewLog(const QString &name)
    {
        std::scoped_lock lock(logLock);
        closeFile();
        if (!name.isEmpty() && appName.isEmpty())
            appName = name;
        bytesWritten = 0;

        const QString current = appName.isEmpty() ? executableName() : appName;
        const QString path = generationPath(current, 1);
        const QString folder = QFileInfo(path).path();
        // The Logs folder exists on every Mac; on Linux the Library tree is ours to create.
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
            writeToSystemConsole(formatTextOf(QStringLiteral("Unable to create folder %@."), folder));
            return;
        }
        if (QFileInfo::exists(path) && !rotate(current))
            return;

        QSaveFile header(path);
        QString error;
        if (header.open(QIODevice::WriteOnly)) {
            header.write(headerText().toUtf8());
            if (header.commit())
                error.clear();
            else
                error = header.errorString();
        } else {
            error = header.errorString();
        }
        if (!error.isNull()) {
            writeToSystemConsole(formatTextOf(QStringLiteral("Unable to create log file %@ - %@"), path, error));
            return;
        }
        openForAppending(path);
    }

    void setOlderForm(bool older)
    {
        std::scoped_lock lock(logLock);
        olderForm = older;
    }

    bool isOlderForm()
    {
        std::scoped_lock lock(logLock);
        return olderForm;
    }

private:
    LogState()
    {
        writer = std::thread([this] { writerLoop(); });
    }

    void writerLoop()
    {
        setCurrentThreadName(QStringLiteral("log-writer"));
        for (;;) {
            QString text;
            {
                std::unique_lock lock(queueMutex);
                queueChanged.wait(lock, [this] { return stopping || (!paused && !queue.empty()); });
                if (queue.empty())
                    return;   // stopping, nothing left
                text = std::move(queue.front());
                queue.pop_front();
                writing = true;
            }
            write(text);
            {
                std::scoped_lock lock(queueMutex);
                writing = false;
            }
            queueChanged.notify_all();
        }
    }

    void write(const QString &text)
    {
        try {
            std::scoped_lock lock(logLock);
            if (fd < 0) {
                openForAppending(generationPath(appName.isEmpty() ? executableName() : appName, 1));
                if (fd < 0) {
                    writeToSystemConsole(formatTextOf(QStringLiteral("Unable to log the following information: %@"), text));
                    writeToSystemConsole(QStringLiteral("Unable to open log for output"));
                    return;
                }
            }
            const QByteArray line = (VSLog::dateText() + QStringLiteral(" - ") + text + u'\n').toUtf8();
            qsizetype done = 0;
            while (done < line.size()) {
                const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    throw std::runtime_error(std::strerror(errno));
                }
                done += n;
            }
            bytesWritten += quint64(line.size());
            if (bytesWritten > kGenerationLimit) {
                createNewLog(appName);   // re-enters logLock on this thread
                // Ahead of whatever else is queued: the new generation's first entry.
                enqueue(QStringLiteral("Log truncated at 500KB"), true);
            }
        } catch (const std::exception &e) {
            writeToSystemConsole(formatTextOf(QStringLiteral("Exception writing to log: %@"), QString::fromLocal8Bit(e.what())));
        }
    }

    // Under logLock. Moves .4 to .5 ... .1 to .2 after removing .5; false when a move failed.
    bool rotate(const QString &name)
    {
        QFile::remove(generationPath(name, 5));
        for (int n = 4; n >= 1; --n) {
            const QString from = generationPath(name, n);
            if (!QFileInfo::exists(from))
                continue;
            const QString to = generationPath(name, n + 1);
            if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
                writeToSystemConsole(formatTextOf(QStringLiteral("Unable to move file %@ to %@"), from, to));
                return false;
            }
        }
        return true;
    }

    QString headerText() const
    {
        QString header = QStringLiteral("Log started: ") + VSLog::dateText() + u'\n';
        const QString version = QCoreApplication::instance() ? QCoreApplication::applicationVersion() : QString();
        if (!version.isEmpty())
            header += QStringLiteral("Version: ") + version + u'\n';
        header += systemText();
        if (!olderForm)
            header += sizeof(void *) == 8 ? QStringLiteral("Running in 64-bit mode\n") : QStringLiteral("Running in 32-bit mode\n");
        return header;
    }

    void openForAppending(const QString &path)
    {
        closeFile();
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }

    void closeFile()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    std::recursive_mutex logLock;   // guards appName, fd, bytesWritten, olderForm and the files
    QString appName;
    int fd = -1;
    quint64 bytesWritten = 0;
    bool olderForm = false;

    std::mutex queueMutex;          // guards queue, writing, stopping
    std::condition_variable queueChanged;
    std::deque<QString> queue;
    bool writing = false;
    bool stopping = false;
    bool paused = false;
    std::thread writer;

public:
    void setPaused(bool pause)
    {
        {
            std::scoped_lock lock(queueMutex);
            paused = pause;
        }
        queueChanged.notify_all();
    }
};

} // namespace

QVariant VSLog::loggedValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    return PropertyList::escapedControlCharacters(value.toString());
}

void VSLog::appendEntry(const QString &text)
{
    LogState &state = LogState::instance();
    state.enqueue(text);
    if (text.size() <= kShortEntry && !state.isOlderForm())
        state.finishWriting();
}

void VSLog::setWriterPausedForTesting(bool paused)
{
    LogState::instance().setPaused(paused);
}

void VSLog::appendLogAndPrint(const QString &text)
{
    appendLog(QStringLiteral("%@"), text);
    writeToSystemConsole(text);
}

void VSLog::createNewLog(const QString &name)
{
    LogState::instance().createNewLog(name);
}

void VSLog::createNewLog()
{
    LogState::instance().createNewLog(QString());
}

void VSLog::finishWriting()
{
    LogState::instance().finishWriting();
}

void VSLog::setOlderForm(bool older)
{
    LogState::instance().setOlderForm(older);
}

QString VSLog::currentLogPath()
{
    return logPath(1);
}

QString VSLog::logPath(int generation)
{
    LogState &state = LogState::instance();
    return state.generationPath(state.logName(), generation);
}

QString VSLog::dateText()
{
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "))
           + (offset < 0 ? u'-' : u'+')
           + QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
