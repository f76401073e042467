/*
 * Sends one UTF-8 line to standard error, then to syslog, under one lock.
 */
#include "systemconsole.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <mutex>
#include <syslog.h>

void writeToSystemConsole(const QString &text)
{
    static std::mutex mutex;
    const QByteArray line = text.toUtf8();
    std::scoped_lock lock(mutex);
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    // The fixed format keeps percent signs in the text literal.
    syslog(LOG_NOTICE, "%s", line.constData());
}
