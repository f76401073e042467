// The supervisor of one loaded job: `mdwk-launch-supervisor <state folder> <job file>`.
// LaunchControl starts it detached when it loads a job without systemd; it runs until the job is
// unloaded (SIGTERM). See JobSupervisor.
#include "jobsupervisor.h"
#include "launchjob.h"

#include <QString>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mdwk-launch-supervisor <state folder> <job file>\n");
        return 64;
    }
    ::setsid();   // already a session leader when started detached; harmless otherwise
    const Result<LaunchJob> job = LaunchJob::readFile(QString::fromLocal8Bit(argv[2]));
    if (!job.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(job.errorText()));
        return 2;
    }
    return JobSupervisor(job.value(), QString::fromLocal8Bit(argv[1])).run();
}
