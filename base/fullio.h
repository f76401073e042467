#pragma once

// Whole reads and writes on descriptors, with the one rule for interrupted calls: a call that a
// signal interrupts (EINTR) is made again, and nothing else is retried. Short reads and writes are
// continued until the request is met, the end of the file is reached or an error comes.

#include <cerrno>
#include <cstddef>

#include <sys/types.h>

namespace FullIo {

/// Calls `call` again for as long as it fails with EINTR; returns its last result.
template <typename Call>
auto retryInterrupted(Call &&call)
{
    for (;;) {
        auto result = call();
        if (!(result < 0 && errno == EINTR))
            return result;
    }
}

/// One read of at most `size` bytes: the count (0 at the end of the file), or -1 with errno set.
ssize_t readSome(int fd, void *buffer, size_t size);

/// Reads until `size` bytes are in or the file ends: the count read, which is below `size` only
/// at the end of the file, or -1 with errno set.
ssize_t readFully(int fd, void *buffer, size_t size);

/// Writes all `size` bytes: true, or false with errno set (EIO when the descriptor takes nothing).
bool writeFully(int fd, const void *data, size_t size);

/// Appends what `fd` holds up to its end to `into` (a std::string or a QByteArray): true, or false
/// with errno set, with EFBIG when more than `limit` bytes come. What was read stays in `into`.
template <typename Bytes>
bool readToEnd(int fd, Bytes &into, size_t limit)
{
    char buffer[65536];
    size_t total = 0;
    for (;;) {
        const ssize_t n = readSome(fd, buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        into.append(buffer, decltype(into.size())(n));
        total += size_t(n);
        if (total > limit) {
            errno = EFBIG;
            return false;
        }
    }
}

/// Copies what `from` holds up to its end into `to`: true, or false with errno set.
bool copyToEnd(int from, int to);

} // namespace FullIo
