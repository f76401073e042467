#include "systemdunit.h"

namespace SystemdUnit {

QString unitName(const QString &label)
{
    return QStringLiteral("mdwk-job-") + LaunchJob::escapedLabel(label) + QStringLiteral(".service");
}

QString quoted(const QString &word)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : word) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '"': out += QStringLiteral("\\\""); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '%': out += QStringLiteral("%%"); break;
        case '$': out += QStringLiteral("$$"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

namespace {
// A path setting that takes no quotes: specifiers are still expanded, so "%" is doubled; the
// job's paths hold no control characters (LaunchJob refuses them).
QString pathValue(const QString &path)
{
    QString value = path;
    return value.replace(u'%', QStringLiteral("%%"));
}
} // namespace

QString unitText(const LaunchJob &job, const QString &jobFile)
{
    QString restart = QStringLiteral("no");
    switch (job.keepAlive) {
    case LaunchJob::KeepAlive::Never: restart = QStringLiteral("no"); break;
    case LaunchJob::KeepAlive::Always: restart = QStringLiteral("always"); break;
    case LaunchJob::KeepAlive::AfterFailure: restart = QStringLiteral("on-failure"); break;
    case LaunchJob::KeepAlive::AfterSuccess: restart = QStringLiteral("on-success"); break;
    }
    QString text;
    text += QStringLiteral("# Made from %1; it is the job's stored form.\n").arg(jobFile.simplified());
    text += QStringLiteral("[Unit]\nDescription=%1\nStartLimitIntervalSec=0\n\n").arg(pathValue(job.label));
    text += QStringLiteral("[Service]\nType=exec\n");
    // Without "@" the first word is both the program and argv[0]; with it, argv[0] is separate.
    QString execStart = QStringLiteral("ExecStart=@") + quoted(job.program);
    for (const QString &argument : job.arguments)
        // A lone ";" would end the command line; its documented escape keeps it an argument.
        execStart += u' ' + (argument == QLatin1String(";") ? QStringLiteral("\\;") : quoted(argument));
    text += execStart + u'\n';
    if (!job.workingDirectory.isEmpty())
        text += QStringLiteral("WorkingDirectory=%1\n").arg(pathValue(job.workingDirectory));
    for (auto it = job.environment.constBegin(); it != job.environment.constEnd(); ++it)
        text += QStringLiteral("Environment=%1\n").arg(quoted(it.key() + u'=' + it.value()));
    if (!job.standardOutPath.isEmpty())
        text += QStringLiteral("StandardOutput=append:%1\n").arg(pathValue(job.standardOutPath));
    if (!job.standardErrorPath.isEmpty())
        text += QStringLiteral("StandardError=append:%1\n").arg(pathValue(job.standardErrorPath));
    text += QStringLiteral("Restart=%1\n").arg(restart);
    if (job.keepAlive == LaunchJob::KeepAlive::AfterFailure)
        // A job ended by any signal has not exited successfully; systemd counts these four as clean.
        text += QStringLiteral("RestartForceExitStatus=SIGHUP SIGINT SIGTERM SIGPIPE\n");
    text += QStringLiteral("RestartSec=%1\nTimeoutStopSec=%2\n").arg(job.throttleSeconds).arg(job.exitTimeoutSeconds);
    return text;
}

} // namespace SystemdUnit
