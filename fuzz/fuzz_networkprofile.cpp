// The system profiler's network report is a tool's output that the agent and the pane read:
// any bytes must give a list of interfaces or a failure.
#include "networkprofile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto entries = NetworkProfile::parse(bytes);
    if (entries.ok()) {
        for (const NetworkProfileEntry &entry : entries.value()) {
            (void)entry.displayName();
            (void)entry.ipv4Address();
        }
    }
    return 0;
}
