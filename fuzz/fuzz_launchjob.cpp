// Job files lie in folders others may write: any property list must give a job or a failure,
// and every job must turn into a unit file.
#include "launchjob.h"
#include "propertylist.h"
#include "systemdunit.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto plist = PropertyList::fromBytes(bytes);
    if (!plist.ok())
        return 0;
    const auto job = LaunchJob::fromPropertyList(plist.value());
    if (job.ok()) {
        (void)SystemdUnit::unitText(job.value(), QStringLiteral("/job.plist"));
        (void)job->shouldRestart(1, true);
    }
    return 0;
}
