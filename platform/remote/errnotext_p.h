#pragma once

#include <QString>

#include <cstring>

/// The system's text for an errno value.
inline QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
