#pragma once

#include <QtGlobal>

/// The codes of the errors the agent posts to its consoles.
namespace AgentErrors {

inline constexpr qint64 kNotFound = 1000;       // no such item
inline constexpr qint64 kTaskNotFound = 1003;   // no such scheduled task
inline constexpr qint64 kUnauthorized = 1006;   // refused credentials

} // namespace AgentErrors
