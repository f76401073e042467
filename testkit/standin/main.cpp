// A stand-in for the tools the system runs, in modes chosen by the first argument:
//   exit <n>                 exit with status n
//   sleep <seconds>          sleep, then exit 0
//   ignore-term <seconds>    ignore SIGTERM, sleep, then exit 0
//   flood <out> <err>        write <out> bytes to standard output and <err> to standard error
//   echo-args <args...>      print each argument on its own line to standard output
//   stderr <text>            print text to standard error, "out" to standard output
//   read-stdin               read standard input to its end, print the byte count
//   bytes <hex>              write the bytes given in hex to standard output
//   print-fds                print the open descriptors above 2, one per line
//   print-start              print how it was started: "fds:" the descriptors above 2, "blocked:"
//                            and "ignored:" the signal masks (hex, /proc), "group:" and "session:"
//                            own or inherited, "folder:" the working folder, "probe:" $MDWK_PROBE
//   say-sleep <text> <secs>  print text to standard output, then sleep
//   sleep-touch <secs> <path> sleep, then create the file at path
//   crash                    abort()
// Without arguments it runs for a minute, then exits 0: the executable of a fixture application
// bundle, which is started without arguments and ended by the test.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "fullio.h"

namespace {
void writeAll(int fd, const char *data, size_t size)
{
    FullIo::writeFully(fd, data, size);
}

std::string descriptorsAbove2()
{
    std::string list;
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (dirent *entry = ::readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != own)
                list += (list.empty() ? "" : " ") + std::to_string(fd);
        }
        ::closedir(dir);
    }
    return list;
}

// The value of a "Name:\t..." line of /proc/self/status.
std::string statusField(const char *name)
{
    std::string value = "?";
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[512];
        const size_t length = std::strlen(name);
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
                value = line + length + 1;
                value.erase(0, value.find_first_not_of(" \t"));
                value.erase(value.find_last_not_of(" \t\n") + 1);
                break;
            }
        }
        std::fclose(status);
    }
    return value;
}

void flood(int fd, long bytes)
{
    std::string block(65536, 'x');
    while (bytes > 0) {
        const size_t now = size_t(bytes < long(block.size()) ? bytes : long(block.size()));
        writeAll(fd, block.data(), now);
        bytes -= long(now);
    }
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        ::sleep(60);
        return 0;
    }
    const std::string mode = argv[1];
    auto arg = [&](int i) { return i < argc ? argv[i] : ""; };
    if (mode == "exit")
        return std::atoi(arg(2));
    if (mode == "sleep") {
        ::sleep(unsigned(std::atoi(arg(2))));
        return 0;
    }
    if (mode == "ignore-term") {
        ::signal(SIGTERM, SIG_IGN);
        ::sleep(unsigned(std::atoi(arg(2))));
        return 0;
    }
    if (mode == "flood") {
        flood(STDOUT_FILENO, std::atol(arg(2)));
        flood(STDERR_FILENO, std::atol(arg(3)));
        return 0;
    }
    if (mode == "echo-args") {
        for (int i = 2; i < argc; ++i)
            std::printf("%s\n", argv[i]);
        return 0;
    }
    if (mode == "stderr") {
        std::fputs("out", stdout);
        std::fputs(arg(2), stderr);
        return 0;
    }
    if (mode == "read-stdin") {
        std::string input;
        FullIo::readToEnd(STDIN_FILENO, input, size_t(1) << 30);
        std::printf("%zu", input.size());
        return 0;
    }
    if (mode == "bytes") {
        const std::string hex = arg(2);
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            const char byte = char(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
            writeAll(STDOUT_FILENO, &byte, 1);
        }
        return 0;
    }
    if (mode == "print-fds") {
        std::string list = descriptorsAbove2();
        if (!list.empty()) {
            std::replace(list.begin(), list.end(), ' ', '\n');
            std::printf("%s\n", list.c_str());
        }
        return 0;
    }
    if (mode == "print-start") {
        char folder[4096] = {};
        const char *probe = std::getenv("MDWK_PROBE");
        std::printf("fds: %s\nblocked: %s\nignored: %s\ngroup: %s\nsession: %s\nfolder: %s\nprobe: %s\n",
                    descriptorsAbove2().c_str(), statusField("SigBlk").c_str(), statusField("SigIgn").c_str(),
                    ::getpgrp() == ::getpid() ? "own" : "inherited", ::getsid(0) == ::getpid() ? "own" : "inherited",
                    ::getcwd(folder, sizeof folder) ? folder : "?", probe ? probe : "-");
        return 0;
    }
    if (mode == "say-sleep") {
        std::fputs(arg(2), stdout);
        std::fflush(stdout);
        ::sleep(unsigned(std::atoi(arg(3))));
        return 0;
    }
    if (mode == "sleep-touch") {
        ::sleep(unsigned(std::atoi(arg(2))));
        if (FILE *file = std::fopen(arg(3), "w"))
            std::fclose(file);
        return 0;
    }
    if (mode == "crash")
        std::abort();
    return 64;
}
