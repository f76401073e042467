#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/// What a probe program that uses administrator rights printed: "auth <0|1>", "result <text>"
/// and "alert <text>" lines (vsauth-probe, vslaunchd-probe), and its standard error.
struct CredentialProbeRun
{
    bool authorized = false;
    QString result;
    QStringList alerts;
    QByteArray errors;
};

/// Runs `program` with `arguments` as the user `asUser` (that user's ids, groups and home;
/// XDG_DATA_HOME and XDG_RUNTIME_DIR unset), with the "NAME=value" entries of `environment`
/// added, and `user` and `password` on its standard input, one line each. Needs root. Waits at
/// most two minutes; an empty run when the user or the program is missing.
CredentialProbeRun runCredentialProbe(const QString &asUser, const QString &program, const QStringList &environment,
                                      const QString &user, const QString &password, const QStringList &arguments);
