/*
 * Writes a crash report when a fatal signal arrives. install() does the work that needs Qt,
 * allocation or library lookups while the process is healthy, and leaves the results in fixed
 * global buffers. The signal handler then only reads those buffers, formats the report through
 * Line into an exclusively created file, and raises the signal again so that the process still
 * dies of it. The buffers must therefore be filled before the handlers are set, and install() does
 * so in that order.
 */
#include "crashhandler.h"

#include "fullio.h"
#include "vslocalpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace CrashHandler {
namespace {

// Prepared by install(), read by the handler.
char g_folder[4096];
char g_name[256];
char g_host[256];
char g_path[4096];
char g_version[128];
char g_osVersion[512];
// Taken once in install(), because localtime_r() may take locks and read time zone files, which a
// handler must not do. Seconds east of UTC, so negative to the west.
long g_utcOffsetSeconds = 0;
// Set by the first fatal signal, so that one log at most is written until install() clears it.
std::atomic<bool> g_handling{false};
alignas(16) char g_alternateStack[1 << 16];

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

// Cuts the text to size - 1 bytes and always terminates it, so `size` must be at least 1. The cut
// counts bytes and may fall inside a multi-byte character.
void copyText(char *into, size_t size, const QByteArray &text)
{
    const size_t length = std::min(size - 1, size_t(text.size()));
    std::memcpy(into, text.constData(), length);
    into[length] = '\0';
}

// A tiny writer on a fixed buffer: no allocation, no locks.
class Line
{
public:
    // Takes null as an empty text; what does not fit in the buffer is dropped without notice.
    Line &text(const char *value)
    {
        while (value && *value && m_length < sizeof m_buffer)
            m_buffer[m_length++] = *value++;
        return *this;
    }
    // Collects the digits from the lowest up, then writes them in reverse after the fill. The
    // do-while makes 0 come out as "0". For example number(7, 2) gives "07" and number(255, 4,
    // '0', 16) gives "00ff"; a value wider than `width` is written in full.
    Line &number(unsigned long value, int width = 0, char fill = '0', int base = 10)
    {
        char digits[32];
        int count = 0;
        do {
            const unsigned long digit = value % unsigned(base);
            digits[count++] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
            value /= unsigned(base);
        } while (value && count < 31);
        for (int i = count; i < width; ++i)
            character(fill);
        while (count > 0)
            character(digits[--count]);
        return *this;
    }
    Line &character(char c)
    {
        if (m_length < sizeof m_buffer)
            m_buffer[m_length++] = c;
        return *this;
    }
    // The column counts from the start of the buffer, not from the last piece of text: "Process:"
    // has 8 characters, so pad(17) adds 9 spaces. Text already past the column gets none.
    Line &pad(size_t column)
    {
        while (m_length < column && m_length < sizeof m_buffer)
            m_buffer[m_length++] = ' ';
        return *this;
    }
    // Empties the buffer afterwards, which lets writeLog() use one Line for the whole report.
    void writeTo(int fd)
    {
        FullIo::writeFully(fd, m_buffer, m_length);   // async-signal-safe: write(2) only
        m_length = 0;
    }
    // Ends the text in place without changing the length; in a full buffer the terminator takes
    // the last byte. The pointer is good only as long as this Line lives and is not written to.
    const char *terminated()
    {
        m_buffer[std::min(m_length, sizeof m_buffer - 1)] = '\0';
        return m_buffer;
    }
    size_t length() const { return m_length; }

private:
    char m_buffer[1024];
    size_t m_length = 0;
};

struct CivilTime
{
    long year, month, day, hour, minute, second;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian), without the C library.
CivilTime civilFrom(long seconds)
{
    long days = seconds / 86400;
    long rest = seconds % 86400;
    // Division rounds toward zero, so times before 1970 need a borrow: -1 becomes day -1 at second
    // 86399, that is 23:59:59 on the day before the epoch.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Moves day 0 to 1 March of year 0. With years starting in March the leap day is the last day
    // of a year, and 400-year eras of 146097 days all look alike. For seconds = 0: days 719468,
    // era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306.
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month 0 is March here. Day 306 gives monthIndex 10, day 1 and month 1; January and February
    // belong to the next civil year, so 369 + 1600 + 1 makes 1970.
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    const long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day, rest / 3600, rest % 3600 / 60, rest % 60};
}

const char *exceptionType(int signal)
{
    switch (signal) {
    case SIGSEGV: return "EXC_BAD_ACCESS (SIGSEGV)";
    case SIGBUS: return "EXC_BAD_ACCESS (SIGBUS)";
    case SIGILL: return "EXC_BAD_INSTRUCTION (SIGILL)";
    case SIGFPE: return "EXC_ARITHMETIC (SIGFPE)";
    case SIGABRT: return "EXC_CRASH (SIGABRT)";
    case SIGTRAP: return "EXC_BREAKPOINT (SIGTRAP)";
    default: return "EXC_CRASH";
    }
}

// O_EXCL and O_NOFOLLOW keep the log from overwriting a file or going through a link. When the
// name is taken, as by a second crash in the same second, the next attempts add "-1" to "-9" after
// the time. Any other error ends the search at once, and the caller gets -1.
int openLog(const CivilTime &local)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        Line path;
        path.text(g_folder).text("/").text(g_name).text("_").number(ulong(local.year), 4).text("-")
            .number(ulong(local.month), 2).text("-").number(ulong(local.day), 2).text("-")
            .number(ulong(local.hour), 2).number(ulong(local.minute), 2).number(ulong(local.second), 2);
        if (attempt > 0)
            path.text("-").number(ulong(attempt));
        path.text("_").text(g_host).text(".crash");
        const int fd = ::open(path.terminated(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void writeLog(int signal, const siginfo_t *info)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const CivilTime local = civilFrom(long(now.tv_sec) + g_utcOffsetSeconds);
    const int fd = openLog(local);
    if (fd < 0)
        return;

    Line line;
    // The sign is written apart from the digits, so the hours and minutes come from the absolute
    // value: -12600 gives 3 and 30, written " -0330".
    const long offset = g_utcOffsetSeconds;
    const unsigned long offsetHours = ulong((offset < 0 ? -offset : offset) / 3600);
    const unsigned long offsetMinutes = ulong((offset < 0 ? -offset : offset) % 3600 / 60);
    line.text("Process:").pad(17).text(g_name).text(" [").number(ulong(::getpid())).text("]\n").writeTo(fd);
    line.text("Path:").pad(17).text(g_path).text("\n").writeTo(fd);
    line.text("Identifier:").pad(17).text(g_name).text("\n").writeTo(fd);
    line.text("Version:").pad(17).text(g_version).text(" (").text(g_version).text(")\n").writeTo(fd);
#if defined(__x86_64__)
    line.text("Code Type:").pad(17).text("X86-64 (Native)\n").writeTo(fd);
#elif defined(__aarch64__)
    line.text("Code Type:").pad(17).text("ARM-64 (Native)\n").writeTo(fd);
#endif
    line.text("Parent Process:").pad(17).text("??? [").number(ulong(::getppid())).text("]\n\n").writeTo(fd);
    line.text("Date/Time:").pad(17).number(ulong(local.year), 4).text("-").number(ulong(local.month), 2).text("-")
        .number(ulong(local.day), 2).text(" ").number(ulong(local.hour), 2).text(":").number(ulong(local.minute), 2)
        .text(":").number(ulong(local.second), 2).text(".").number(ulong(now.tv_nsec / 1000000), 3)
        .text(offset < 0 ? " -" : " +").number(offsetHours, 2).number(offsetMinutes, 2).text("\n").writeTo(fd);
    line.text("OS Version:").pad(17).text(g_osVersion).text("\n").writeTo(fd);
    line.text("Report Version:").pad(17).text("6\n\n").writeTo(fd);
    line.text("Exception Type:").pad(17).text(exceptionType(signal)).text("\n").writeTo(fd);
    line.text("Exception Codes:").pad(17);
    // For these two signals si_addr is the address whose access failed; for the others zero codes
    // are written.
    if ((signal == SIGSEGV || signal == SIGBUS) && info)
        line.text("KERN_INVALID_ADDRESS at 0x").number(reinterpret_cast<unsigned long>(info->si_addr), 16, '0', 16);
    else
        line.text("0x").number(0, 16).text(", 0x").number(0, 16);
    line.text("\n").writeTo(fd);
    // The report lists just the thread that runs the handler, labelled 0 whichever thread it is.
    line.text("Crashed Thread:").pad(17).text("0\n\n").writeTo(fd);

    line.text("Thread 0 Crashed:\n").writeTo(fd);
    void *frames[64];
    // The walk starts here, so the handler's own frames come before those of the code that
    // crashed. Deeper stacks are cut at 64 frames.
    const int count = ::backtrace(frames, 64);
    for (int i = 0; i < count; ++i) {
        Dl_info symbol{};
        const bool known = ::dladdr(frames[i], &symbol) != 0;
        const char *image = known && symbol.dli_fname ? symbol.dli_fname : "???";
        if (const char *slash = std::strrchr(image, '/'))
            image = slash + 1;
        const auto address = reinterpret_cast<unsigned long>(frames[i]);
        line.number(ulong(i), 0).pad(4).text(image).pad(36).text("0x").number(address, 16, '0', 16).text(" ");
        // With a symbol name the offset is decimal from the symbol's start: address 0x5010 in a
        // function at 0x5000 ends in " + 16". Without one, the image's load address and the offset
        // into the image are written, from which the place can be looked up later.
        if (known && symbol.dli_sname)
            line.text(symbol.dli_sname).text(" + ").number(address - reinterpret_cast<unsigned long>(symbol.dli_saddr));
        else if (known && symbol.dli_fbase)
            line.text("0x").number(reinterpret_cast<unsigned long>(symbol.dli_fbase), 0, '0', 16).text(" + ")
                .number(address - reinterpret_cast<unsigned long>(symbol.dli_fbase));
        line.text("\n").writeTo(fd);
    }
    line.text("\n").writeTo(fd);
    ::fsync(fd);
    ::close(fd);
}

void handleFatalSignal(int signal, siginfo_t *info, void *)
{
    // SA_RESETHAND has put the default action back; a second fault while writing just ends.
    if (!g_handling.exchange(true))
        writeLog(signal, info);
    ::raise(signal);   // delivered when this handler returns: the process ends of the signal
}

} // namespace

QString crashLogFolder()
{
    // The effective user decides, so a set-user-id root program logs to the local domain too.
    const bool root = ::geteuid() == 0;
    return VSLocalPaths::logDirectory(!root) + QStringLiteral("/CrashReporter");
}

void install(const QString &applicationName)
{
    const QString folder = crashLogFolder();
    QDir().mkpath(folder);
    copyText(g_folder, sizeof g_folder, QFile::encodeName(folder));
    QString name = applicationName;
    // The name becomes part of a file name, where a slash would point into another folder: "A/B"
    // is written as "A_B".
    name.replace(u'/', u'_');
    copyText(g_name, sizeof g_name, QFile::encodeName(name));
    // One byte is held back because gethostname() need not terminate a name it had to cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // Keeps only the first label, so "desk.example" becomes "desk".
    QString hostName = QString::fromLocal8Bit(host).section(u'.', 0, 0);
    hostName.replace(u'/', u'_');
    copyText(g_host, sizeof g_host, QFile::encodeName(hostName.isEmpty() ? QStringLiteral("localhost") : hostName));
    copyText(g_path, sizeof g_path, QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()));
    const QString version = QCoreApplication::instance() ? QCoreApplication::applicationVersion() : QString();
    copyText(g_version, sizeof g_version, (version.isEmpty() ? QStringLiteral("???") : version).toUtf8());
    utsname system{};
    ::uname(&system);
    copyText(g_osVersion, sizeof g_osVersion,
             QByteArray(system.sysname) + ' ' + system.release + " (" + system.version + ')');
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    g_utcOffsetSeconds = local.tm_gmtoff;

    void *warmUp[2];
    ::backtrace(warmUp, 2);   // loads what backtrace needs now, not inside the handler

    stack_t alternate{};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&alternate, nullptr);   // a stack overflow still gets its log (main thread)

    struct sigaction action{};
    action.sa_sigaction = handleFatalSignal;
    // SA_SIGINFO passes the siginfo_t that holds the fault address, and SA_ONSTACK runs the
    // handler on the alternate stack. SA_RESETHAND makes the raise() in the handler fatal; without
    // it the handler would be entered again and again.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    g_handling = false;
}

} // namespace CrashHandler
