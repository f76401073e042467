/*
 * Loops over single reads and writes, each retried on EINTR, until the request is met, the input
 * ends or an error comes.
 */
#include "fullio.h"

#include <unistd.h>

namespace FullIo {

ssize_t readSome(int fd, void *buffer, size_t size)
{
    return retryInterrupted([&] { return ::read(fd, buffer, size); });
}

ssize_t readFully(int fd, void *buffer, size_t size)
{
    auto *bytes = static_cast<char *>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = readSome(fd, bytes + done, size - done);
        if (n < 0)
            return -1;
        // With size 10 and 6 bytes left, the reads give 6, then 0, and the result is 6.
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

bool writeFully(int fd, const void *data, size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = retryInterrupted([&] { return ::write(fd, bytes + done, size - done); });
        if (n < 0)
            return false;
        // Without this, a write that takes nothing would leave done unchanged and loop forever.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool copyToEnd(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = readSome(from, buffer, sizeof buffer);
        // End of file gives true, a failed read false.
        if (n <= 0)
            return n == 0;
        if (!writeFully(to, buffer, size_t(n)))
            return false;
    }
}

} // namespace FullIo
