#include "fullio.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

std::atomic<int> interruptions{0};

void countInterruption(int)
{
    interruptions.fetch_add(1);
}

// SIGUSR1 interrupts blocking calls (no SA_RESTART) for as long as it lives.
class InterruptingSignal
{
public:
    InterruptingSignal()
    {
        struct sigaction action{};
        action.sa_handler = countInterruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &m_previous);
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &m_previousPipe);
    }
    ~InterruptingSignal()
    {
        ::sigaction(SIGUSR1, &m_previous, nullptr);
        ::sigaction(SIGPIPE, &m_previousPipe, nullptr);
    }

    // Signals `thread` until it has been interrupted `times` more times.
    static void interrupt(pthread_t thread, int times)
    {
        const int goal = interruptions.load() + times;
        while (interruptions.load() < goal) {
            ::pthread_kill(thread, SIGUSR1);
            std::this_thread::sleep_for(5ms);
        }
    }

private:
    struct sigaction m_previous{};
    struct sigaction m_previousPipe{};
};

struct Pipe
{
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    void closeRead()
    {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    void closeWrite()
    {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
};

std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

} // namespace

// The reader sees the data arrive in pieces, with interruptions between them, and the end of the
// file before its buffer is full.
TEST(FullIo, ReadFullyGathersPiecesAcrossInterruptionsUntilTheEnd)
{
    InterruptingSignal signal;
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    const std::string sent = pattern(10000);

    std::string received(sent.size() + 100, '\0');
    std::atomic<ssize_t> count{-2};
    std::atomic<int> error{0};
    std::thread reader([&] {
        count = FullIo::readFully(pipe.read, received.data(), received.size());
        error = errno;
    });
    const pthread_t readerThread = reader.native_handle();
    for (size_t offset = 0; offset < sent.size(); offset += 3000) {
        InterruptingSignal::interrupt(readerThread, 2);   // blocked in read() with nothing there
        const size_t piece = std::min<size_t>(3000, sent.size() - offset);
        ASSERT_TRUE(FullIo::writeFully(pipe.write, sent.data() + offset, piece));
        std::this_thread::sleep_for(10ms);
    }
    InterruptingSignal::interrupt(readerThread, 1);
    pipe.closeWrite();
    reader.join();

    ASSERT_EQ(count.load(), ssize_t(sent.size())) << "errno " << error.load();
    EXPECT_EQ(received.substr(0, sent.size()), sent);
}

// A writer larger than the pipe is taken in short writes, some cut by a signal.
TEST(FullIo, WriteFullyFinishesShortAndInterruptedWrites)
{
    InterruptingSignal signal;
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    ::fcntl(pipe.write, F_SETPIPE_SZ, 4096);
    const std::string sent = pattern(300000);

    std::atomic<bool> written{false};
    std::thread writer([&] {
        written = FullIo::writeFully(pipe.write, sent.data(), sent.size());
        pipe.closeWrite();
    });
    InterruptingSignal::interrupt(writer.native_handle(), 3);   // blocked on a full pipe
    std::string received;
    ASSERT_TRUE(FullIo::readToEnd(pipe.read, received, sent.size()));
    writer.join();

    EXPECT_TRUE(written.load());
    EXPECT_EQ(received, sent);
}

TEST(FullIo, ReportsErrorsWithTheirCause)
{
    InterruptingSignal signal;   // SIGPIPE ignored: a write to a closed pipe fails with EPIPE
    char buffer[16];
    errno = 0;
    EXPECT_EQ(FullIo::readFully(-1, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EBADF);

    Pipe closedReader;
    closedReader.closeRead();
    errno = 0;
    EXPECT_FALSE(FullIo::writeFully(closedReader.write, "text", 4));
    EXPECT_EQ(errno, EPIPE);

    // More than the limit: an error, with what came kept.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_TRUE(FullIo::writeFully(pair[1], "0123456789", 10));
    ::shutdown(pair[1], SHUT_WR);
    QByteArray bytes;
    errno = 0;
    EXPECT_FALSE(FullIo::readToEnd(pair[0], bytes, 4));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(bytes, QByteArray("0123456789"));
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(FullIo, CopiesToTheEndAndReadsEmptyInput)
{
    Pipe source;
    Pipe target;
    const std::string sent = pattern(70000);   // more than one buffer of the copy
    std::thread writer([&] {
        FullIo::writeFully(source.write, sent.data(), sent.size());
        source.closeWrite();
    });
    std::string received;
    std::thread reader([&] { FullIo::readToEnd(target.read, received, sent.size()); });
    EXPECT_TRUE(FullIo::copyToEnd(source.read, target.write));
    target.closeWrite();
    writer.join();
    reader.join();
    EXPECT_EQ(received, sent);

    Pipe empty;
    empty.closeWrite();
    char buffer[8];
    EXPECT_EQ(FullIo::readFully(empty.read, buffer, sizeof buffer), 0);
}
