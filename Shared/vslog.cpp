#include "vslog.h"
#include "vsloglines.h"

#include "propertylist.h"

#include "fullio.h"
#include "servicethread.h"
#include "systemconsole.h"
#include "vslocalpaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

constexpr quint64 kGenerationLimit = 499'999;   // more than this starts the next generation
constexpr int kShortEntry = 99;                  // entries this long (or shorter) wait
constexpr auto kSpinLimit = std::chrono::microseconds(50);   // a waiter looks on this long before sleeping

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
        entryQueued.notify_one();
        if (writer.joinable())
            writer.join();
        closeFile();
    }

    // Queues one entry (in UTF-8); returns its number in queue order. `wakeWriter`: false for a caller
    // that waits for its entry next (it writes the queue itself when nobody else does).
    quint64 enqueue(QByteArray text, bool wakeWriter)
    {
        quint64 number = 0;
        {
            std::scoped_lock lock(queueMutex);
            queue.push_back(std::move(text));
            number = ++queued;
            if (wakeWriter)
                lastUnwaited = number;
        }
        if (wakeWriter)
            entryQueued.notify_one();
        return number;
    }

    // Queues entries one after another under one lock, as enqueue() each; returns the last one's
    // number.
    quint64 enqueueAll(const QStringList &texts, bool wakeWriter)
    {
        std::vector<QByteArray> encoded;
        encoded.reserve(size_t(texts.size()));
        for (const QString &text : texts)
            encoded.push_back(text.toUtf8());
        quint64 number = 0;
        {
            std::scoped_lock lock(queueMutex);
            for (QByteArray &text : encoded)
                queue.push_back(std::move(text));
            queued += quint64(encoded.size());
            number = queued;
            if (wakeWriter)
                lastUnwaited = number;
        }
        if (wakeWriter)
            entryQueued.notify_one();
        return number;
    }

    // Waits until the entries up to `number` are written (0: everything queued so far). A
    // caller that finds nobody writing writes what is queued itself, as the writer would: the
    // writes still happen one at a time and in queue order, and the caller, which waits for the
    // disk anyway, does not also wait for the writer thread to wake and then to wake it.
    void finishWriting(quint64 number = 0)
    {
        if (t_writing)
            return;   // the write itself never waits for the queue
        std::unique_lock lock(queueMutex);
        if (number == 0)
            number = queued;
        quint64 spunAt = ~quint64(0);   // `written` when this caller last looked on
        while (written < number) {
            if (!writing && !paused && !queue.empty()) {
                writeBatch(lock);
                continue;
            }
            if (writing && spunAt != written) {
                // A batch is being written: that takes microseconds, less than being put to
                // sleep and woken again, so look on for a moment before sleeping (once per
                // batch: a writer that takes longer is waited for asleep).
                spunAt = written;
                lock.unlock();
                spinWhileWriting(number);
                lock.lock();
                continue;
            }
            entriesWritten.wait(lock);
        }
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

        // The header goes into a file of its own that takes the generation's name once it is
        // whole, so that no reader finds a generation without its header; that file stays open
        // for the entries. Written, not synced: a rotation never waits for the disk.
        const QByteArray target = QFile::encodeName(path);
        // One name per process (the log lock orders this process's rotations); created as open()
        // creates any file, so the generation gets the permissions the umask gives.
        const QByteArray temporary = target + '.' + QByteArray::number(qint64(::getpid())) + QByteArrayLiteral(".new");
        int file = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
        QString error;
        if (file < 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            const QByteArray text = headerText().toUtf8();
            if (!FullIo::writeFully(file, text.constData(), size_t(text.size()))
                || ::rename(temporary.constData(), target.constData()) != 0) {
                error = QString::fromLocal8Bit(std::strerror(errno));
                ::close(file);
                ::unlink(temporary.constData());
                file = -1;
            }
        }
        if (file < 0) {
            writeToSystemConsole(formatTextOf(QStringLiteral("Unable to create log file %@ - %@"), path, error));
            return;
        }
        fd = file;
    }

    void setOlderForm(bool older)
    {
        olderForm.store(older, std::memory_order_relaxed);
    }

    bool isOlderForm()
    {
        // Read by every caller: never waits for a write in progress.
        return olderForm.load(std::memory_order_relaxed);
    }

private:
    LogState()
    {
        writer = std::thread([this] { writerLoop(); });
    }

    // Without the lock: returns once the entries up to `number` are written, the batch being
    // written has ended, or a short while has passed.
    void spinWhileWriting(quint64 number) const
    {
        const auto until = std::chrono::steady_clock::now() + kSpinLimit;
        for (unsigned i = 1;; ++i) {
            if (written.load(std::memory_order_acquire) >= number || !writing.load(std::memory_order_acquire))
                return;
            if (i % 64 == 0 && std::chrono::steady_clock::now() >= until)
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }

    // Writes what waiting callers have not written themselves (long entries, mostly).
    void writerLoop()
    {
        setCurrentThreadName(QStringLiteral("log-writer"));
        std::unique_lock lock(queueMutex);
        for (;;) {
            entryQueued.wait(lock, [this] { return stopping || (!paused && !writing && !queue.empty()); });
            if (queue.empty())
                return;   // stopping, nothing left
            writeBatch(lock);
        }
    }

    // With `lock` on queueMutex and nobody writing: takes everything queued at once, writes it
    // in one go without the lock, then wakes every waiter once, and the writer only for an entry
    // whose caller does not wait (waiting callers write what came meanwhile themselves). Holds
    // `lock` again when it returns.
    void writeBatch(std::unique_lock<std::mutex> &lock)
    {
        std::deque<QByteArray> batch;
        batch.swap(queue);
        const quint64 last = queued;
        writing = true;
        lock.unlock();
        t_writing = true;
        write(batch);
        t_writing = false;
        batch.clear();
        lock.lock();
        written = last;
        writing = false;
        const bool writerNeeded = lastUnwaited > last;
        lock.unlock();
        entriesWritten.notify_all();
        if (writerNeeded)
            entryQueued.notify_one();
        lock.lock();
    }

    void write(const std::deque<QByteArray> &entries)
    {
        try {
            std::scoped_lock lock(logLock);
            // One date for the batch: its entries are written in the same moment. The text is
            // made once a second.
            const qint64 second = std::time(nullptr);
            if (second != prefixSecond) {
                prefixSecond = second;
                prefixText = (VSLog::dateTextOf(QDateTime::fromSecsSinceEpoch(second)) + QStringLiteral(" - ")).toUtf8();
            }
            const QByteArray &prefix = prefixText;
            const qsizetype prefixBytes = prefix.size();
            qsizetype batchBytes = 0;
            for (const QByteArray &text : entries)
                batchBytes += prefixBytes + text.size() + 1;
            QByteArray lines;
            lines.reserve(batchBytes);
            for (const QByteArray &text : entries) {
                const qsizetype lineBytes = prefixBytes + text.size() + 1;
                lines += prefix;
                lines += text;
                lines += '\n';
                bytesWritten += quint64(lineBytes);
                if (bytesWritten > kGenerationLimit) {
                    // The crossing entry ends this generation; the next one starts with the note.
                    writeFully(lines, prefixBytes);
                    lines.clear();
                    createNewLog(appName);   // re-enters logLock on this thread
                    const QByteArray note = prefix + QByteArrayLiteral("Log truncated at 500KB\n");
                    lines += note;
                    bytesWritten += quint64(note.size());
                }
            }
            writeFully(lines, prefixBytes);
        } catch (const std::exception &e) {
            writeToSystemConsole(formatTextOf(QStringLiteral("Exception writing to log: %@"), QString::fromLocal8Bit(e.what())));
        }
    }

    // Under logLock. Opens the current generation when no file is open; the entries of lines
    // that cannot be written (each after a date prefix of `prefixBytes`) go to the system console.
    void writeFully(const QByteArray &lines, qsizetype prefixBytes)
    {
        if (lines.isEmpty())
            return;
        if (fd < 0)
            openForAppending(generationPath(appName.isEmpty() ? executableName() : appName, 1));
        if (fd < 0) {
            for (const QByteArray &line : lines.split('\n')) {
                if (!line.isEmpty())
                    writeToSystemConsole(formatTextOf(QStringLiteral("Unable to log the following information: %@"),
                                                      QString::fromUtf8(line.mid(prefixBytes))));
            }
            writeToSystemConsole(QStringLiteral("Unable to open log for output"));
            return;
        }
        if (!FullIo::writeFully(fd, lines.constData(), size_t(lines.size())))
            throw std::runtime_error(std::strerror(errno));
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

    std::recursive_mutex logLock;   // guards appName, fd, bytesWritten and the files
    QString appName;
    int fd = -1;
    quint64 bytesWritten = 0;
    std::atomic<bool> olderForm = false;
    qint64 prefixSecond = -1;       // the date prefix of entries written in that second
    QByteArray prefixText;          // in UTF-8

    static thread_local bool t_writing;   // this thread is writing a batch

public:
    static bool writingHere() { return t_writing; }

private:

    std::mutex queueMutex;          // guards queue, queued, written, writing, stopping, paused
    std::condition_variable entryQueued;      // the writer's
    std::condition_variable entriesWritten;   // the waiters'
    std::deque<QByteArray> queue;   // entries in UTF-8, made by their callers
    quint64 queued = 0;             // entries queued so far
    quint64 lastUnwaited = 0;       // the last entry queued by a caller that does not wait
    std::atomic<quint64> written = 0;   // entries written so far (in queue order); read unlocked
    std::atomic<bool> writing = false;  // a batch is being written (by the writer or a waiting
                                        // caller); read unlocked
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
        entryQueued.notify_one();
    }
};

} // namespace

QVariant VSLog::loggedValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    return PropertyList::escapedControlCharacters(value.toString());
}

thread_local bool LogState::t_writing = false;

void VSLog::appendEntry(const QString &text)
{
    LogState &state = LogState::instance();
    const bool waits = text.size() <= kShortEntry && !state.isOlderForm() && !LogState::writingHere();
    const quint64 number = state.enqueue(text.toUtf8(), !waits);
    if (waits)
        state.finishWriting(number);
}

void VSLogLines::write()
{
    if (m_entries.isEmpty())
        return;
    LogState &state = LogState::instance();
    const bool older = state.isOlderForm();
    const bool here = LogState::writingHere();
    bool waits = false;
    for (const QString &text : std::as_const(m_entries))
        waits = waits || (text.size() <= kShortEntry && !older && !here);
    // Queued one after another; the writer is woken only when nobody waits for them.
    const quint64 last = state.enqueueAll(m_entries, !waits);
    m_entries.clear();
    if (waits)
        state.finishWriting(last);
}

QVariant VSLogLines::escaped(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? QVariant(PropertyList::escapedControlCharacters(value.toString()))
                                                : value;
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
    return dateTextOf(QDateTime::currentDateTime());
}

QString VSLog::dateTextOf(const QDateTime &now)
{
    const int offset = now.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "))
           + (offset < 0 ? u'-' : u'+')
           + QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
