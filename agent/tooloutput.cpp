/*
 * Parses a tool's bytes as a property list and turns a failure into a logged empty optional.
 */
#include "tooloutput.h"

#include "propertylist.h"
#include "vslog.h"

std::optional<QVariant> ToolOutput::dictionaryFromData(const QByteArray &data)
{
    const Result<QVariant> parsed = PropertyList::fromBytes(data);
    if (!parsed) {
        VSLog::appendLog(QStringLiteral("Could not convert data to dictionary"));
        return std::nullopt;
    }
    // The root's type is not tested, so a caller must check that it holds a dictionary.
    return parsed.value();
}
