// crash-probe <name> <stamp file> <segv|abort|clean>
// Starts the bug reporter as a program does at its start, then crashes (a bad memory access or
// an abort) or stops cleanly.
#include "vsbugreporter.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdlib>

#include <sys/mman.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    VSBugReporter::startBugReporter(args.value(1), args.value(2));
    const QString mode = args.value(3);
    if (mode == QLatin1String("segv")) {
        // A write to a page that may only be read: a real fault, which no sanitiser takes for its own.
        void *page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int *>(page) = 1;
    } else if (mode == QLatin1String("abort")) {
        std::abort();
    }
    VSBugReporter::stopBugReporter(args.value(2));
    return 0;
}
