// Every way of starting a program gives it the same clean start: default signal dispositions, an
// empty signal mask and no descriptor beyond 0-2, whatever the starting process ignores, blocks or
// holds open; and each keeps what it asks for (its streams, folder, group or session, environment).
#include "childprocess.h"
#include "processstart.h"
#include "temproot.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The build has to define the macro as a quoted string, since QStringLiteral takes only a literal.
const QString kStandIn = QStringLiteral(MDWK_STANDIN_PATH);

// What the stand-in's "print-start" mode reports, by field.
QMap<QString, QString> fieldsOf(const QByteArray &report)
{
    // Each line is cut at its first colon, so a value may hold more of them: "group:own" becomes
    // group → own. Lines without a name before a colon are skipped, and a repeated name keeps its
    // last value.
    QMap<QString, QString> fields;
    for (const QByteArray &line : report.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            fields.insert(QString::fromUtf8(line.left(colon)), QString::fromUtf8(line.mid(colon + 1)).trimmed());
    }
    return fields;
}

// A starting process in a poor state: signals ignored and blocked, a descriptor open without
// close-on-exec. Undone at the end of the test.
class DirtyParent
{
public:
    DirtyParent()
    {
        // An ignored signal stays ignored across exec and a blocked one stays blocked, so a child
        // would inherit both unless its start resets them.
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        // The old action is kept at the index of its signal number; the destructor must go through
        // the same signals to put each one back.
        for (const int signal : {SIGINT, SIGHUP, SIGUSR1})
            ::sigaction(signal, &ignore, &m_previous[signal]);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        sigaddset(&blocked, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &m_previousMask);
        m_open = ::open("/dev/null", O_RDONLY);   // deliberately inheritable
    }
    // The mask belongs to the calling thread, so the object has to be destroyed on the thread that
    // made it.
    ~DirtyParent()
    {
        ::close(m_open);
        ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
        for (const int signal : {SIGINT, SIGHUP, SIGUSR1})
            ::sigaction(signal, &m_previous[signal], nullptr);
    }
    int openDescriptor() const { return m_open; }

private:
    struct sigaction m_previous[NSIG]{};
    sigset_t m_previousMask{};
    int m_open = -1;
};

// A signal set of /proc/self/status (hex) without the signals the C library reserves for itself
// (those between the classic signals and SIGRTMIN), which no program can use or set.
quint64 usableSignals(const QString &hex)
{
    // Signal n is bit n - 1. With SIGRTMIN at 34, the loop clears bits 31 and 32 (signals 32 and
    // 33) and leaves the others as reported.
    quint64 set = hex.toULongLong(nullptr, 16);
    for (int signal = 32; signal < SIGRTMIN; ++signal)
        set &= ~(quint64(1) << (signal - 1));
    return set;
}

// A file that cannot be opened reads as empty, which the test then reports as "no report".
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct StartCase
{
    const char *name;
    // Starts the stand-in with "print-start" and returns its report; `folder` is a scratch folder.
    std::function<QByteArray(const QString &folder)> run;
    QMap<QString, QString> expected;   // besides the clean start
};

// A failed start returns its error as the report. That text has no "blocked" field, so the test
// stops at its first check. The options must capture output, or there is nothing to return.
QByteArray throughChildProcess(const ChildProcess::Options &options)
{
    auto started = ChildProcess::start(kStandIn, {QStringLiteral("print-start")}, options);
    if (!started)
        return "start failed: " + started.errorText().toUtf8();
    const ChildProcess::Outcome outcome = std::move(started).value()->wait(30s);
    return outcome.standardOutput;
}

// `outputFile` must be the file that options.output appends to, as the report is read back from
// there.
QByteArray throughSpawn(const ProcessStart::Options &options, const QString &outputFile)
{
    const Result<pid_t> pid = ProcessStart::spawn(QFile::encodeName(kStandIn), {"print-start"}, options);
    if (!pid)
        return "start failed: " + pid.errorText().toUtf8();
    // spawn() leaves the child to its caller: waiting here reaps it and also makes sure that the
    // report is complete before it is read.
    int status = 0;
    ::waitpid(pid.value(), &status, 0);
    return readFile(outputFile);
}

} // namespace

TEST(ProcessStart, EveryFormStartsCleanAndKeepsWhatItAsksFor)
{
    TempRoot root;
    // Every row runs under the same DirtyParent, so a row lists only what its own options change.
    const std::vector<StartCase> cases = {
        {"child process, captured output",
         [](const QString &) {
             ChildProcess::Options options;
             options.output = ChildProcess::Output::Capture;
             options.input = ChildProcess::Input::ClosedPipe;
             return throughChildProcess(options);
         },
         {{"group", "inherited"}, {"session", "inherited"}}},
        {"child process, own session and folder",
         [](const QString &folder) {
             ChildProcess::Options options;
             options.output = ChildProcess::Output::Capture;
             options.workingDirectory = folder;
             // A new session brings a new process group with it, so both fields are expected to be
             // "own".
             options.ownSession = true;
             return throughChildProcess(options);
         },
         {{"group", "own"}, {"session", "own"}, {"folder", "<folder>"}}},
        {"bare start, output appended to a file, own group, given environment",
         [](const QString &folder) {
             const QString out = folder + QStringLiteral("/out");
             // The stream appends, so a report left in the file would end up mixed with the new
             // one.
             QFile::remove(out);
             ProcessStart::Options options;
             options.input = ProcessStart::Stream::null();
             options.output = ProcessStart::Stream::appendTo(QFile::encodeName(out));
             options.error = ProcessStart::Stream::null();
             options.workingDirectory = QFile::encodeName(folder);
             options.ownProcessGroup = true;
             // This replaces the whole environment instead of adding to it, which is why PATH is
             // given too.
             options.environment = std::vector<QByteArray>{"MDWK_PROBE=given", "PATH=/usr/bin:/bin"};
             return throughSpawn(options, out);
         },
         {{"group", "own"}, {"session", "inherited"}, {"folder", "<folder>"}, {"probe", "given"}}},
    };

    const QString folder = root.path();
    // Made only now, so that the scratch folder and the table are set up in a normal process
    // state; it is undone before the folder goes.
    DirtyParent parent;
    // A descriptor of 0-2 would be replaced by the child's own streams, and its leaking could not
    // be seen.
    ASSERT_GE(parent.openDescriptor(), 3);
    for (const StartCase &start : cases) {
        SCOPED_TRACE(start.name);
        const QMap<QString, QString> fields = fieldsOf(start.run(folder));
        // Must come first: a missing field reads as an empty string, and as 0 when taken as a
        // signal set, so an empty report would pass the three checks below.
        ASSERT_TRUE(fields.contains(QStringLiteral("blocked"))) << "no report";
        EXPECT_EQ(fields.value(QStringLiteral("fds")), QString()) << "inherited descriptors";
        EXPECT_EQ(usableSignals(fields.value(QStringLiteral("blocked"))), 0u) << "blocked signals";
        EXPECT_EQ(usableSignals(fields.value(QStringLiteral("ignored"))), 0u) << "ignored signals";
        for (auto it = start.expected.constBegin(); it != start.expected.constEnd(); ++it) {
            QString value = it.value();
            value.replace(QStringLiteral("<folder>"), folder);
            EXPECT_EQ(fields.value(it.key()), value) << it.key().toStdString();
        }
        // The child process rows cannot give an environment, so the test's own must not set
        // MDWK_PROBE either.
        if (!start.expected.contains(QStringLiteral("probe"))) {
            EXPECT_EQ(fields.value(QStringLiteral("probe")), QStringLiteral("-"));
        }
    }
}

// Each row must fail with its exact errno and without creating a process, so there is nothing to
// wait for.
TEST(ProcessStart, RefusesWhatCannotBeStartedAsAsked)
{
    ProcessStart::Options options;
    struct Refusal
    {
        const char *name;
        QByteArray program;
        std::vector<QByteArray> arguments;
        std::optional<std::vector<QByteArray>> environment;
        int error;
    };
    // The lengths are given because a QByteArray made from a plain literal would stop at the NUL:
    // "exit", NUL, space and "0" make 7 bytes, "A=b", NUL and "c" make 5. ENOENT comes from
    // posix_spawn itself, the EINVAL rows from the checks ahead of it.
    const std::vector<Refusal> refusals = {
        {"no such program", "/nonexistent/program", {}, std::nullopt, ENOENT},
        {"NUL in an argument", QFile::encodeName(kStandIn), {QByteArray("exit\0 0", 7)}, std::nullopt, EINVAL},
        {"NUL in an environment entry", QFile::encodeName(kStandIn), {"exit"},
         std::vector<QByteArray>{QByteArray("A=b\0c", 5)}, EINVAL},
        {"empty program", QByteArray(), {}, std::nullopt, EINVAL},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // The other options keep their defaults, so the environment is the only one that differs
        // between rows.
        options.environment = refusal.environment;
        const Result<pid_t> pid = ProcessStart::spawn(refusal.program, refusal.arguments, options);
        ASSERT_FALSE(pid.ok());
        // The code is compared, not the message, whose wording depends on the locale.
        EXPECT_EQ(pid.failure().code, refusal.error);
    }
}
