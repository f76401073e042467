// The root helper checks a job file that the calling user wrote before it installs it as root:
// any bytes must give a verdict, never a crash.
#include "clientjobfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)ClientJobFile::check(bytes, QStringLiteral("/Library/LaunchAgents/com.vellastone.MendwickNetClient.plist"),
                               QStringLiteral("/usr/bin"));
    return 0;
}
