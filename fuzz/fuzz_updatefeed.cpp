// A console's update feed comes from a web server: any bytes must give an item, no item or a
// failure, never a crash.
#include "updatefeed.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto item = UpdateFeed::firstItem(bytes);
    if (item.ok() && item.value() && item.value()->enclosure)
        (void)item.value()->enclosure->size();
    return 0;
}
