#include "credentialprobe.h"

#include "childprocess.h"
#include "systemtools.h"

#include <pwd.h>

using namespace std::chrono_literals;

CredentialProbeRun runCredentialProbe(const QString &asUser, const QString &program, const QStringList &environment,
                                      const QString &user, const QString &password, const QStringList &arguments)
{
    const passwd *account = ::getpwnam(asUser.toUtf8().constData());
    if (!account)
        return {};
    const QStringList command = QStringList{QStringLiteral("--reuid=%1").arg(account->pw_uid),
                                            QStringLiteral("--regid=%1").arg(account->pw_gid),
                                            QStringLiteral("--init-groups"), QStringLiteral("--"),
                                            SystemTools::path(QStringLiteral("env")), QStringLiteral("-u"),
                                            QStringLiteral("XDG_DATA_HOME"), QStringLiteral("-u"),
                                            QStringLiteral("XDG_RUNTIME_DIR"),
                                            QStringLiteral("HOME=") + QString::fromLocal8Bit(account->pw_dir)}
        + environment + QStringList{program} + arguments;
    auto child = ChildProcess::start(SystemTools::path(QStringLiteral("setpriv")), command, ChildProcess::Output::Capture,
                                     (user + u'\n' + password + u'\n').toUtf8());
    if (!child)
        return {};
    const ChildProcess::Outcome outcome = child.value()->wait(120s);
    CredentialProbeRun run;
    run.errors = outcome.standardError;
    for (const QByteArray &line : outcome.standardOutput.split('\n')) {
        if (line.startsWith("auth "))
            run.authorized = line.endsWith('1');
        else if (line.startsWith("result "))
            run.result = QString::fromUtf8(line.mid(7));
        else if (line.startsWith("alert "))
            run.alerts << QString::fromUtf8(line.mid(6));
    }
    return run;
}
