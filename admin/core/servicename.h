#pragma once

#include <QString>

/// A workstation's display name for its host name: the name without ".local." or ".virtual.".
inline QString friendlyServiceName(const QString &hostname)
{
    for (const QString &suffix : {QStringLiteral(".local."), QStringLiteral(".virtual.")}) {
        if (hostname.endsWith(suffix))
            return hostname.left(hostname.size() - suffix.size());
    }
    return hostname;
}
