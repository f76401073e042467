#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

/// Reading what the maker's tools print.
namespace ToolOutput {

/// A tool's property-list output as a value; nothing (logged) when it is none.
std::optional<QVariant> dictionaryFromData(const QByteArray &data);

} // namespace ToolOutput
