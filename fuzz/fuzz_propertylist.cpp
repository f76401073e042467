// Property lists come from other machines and from files anyone may have edited: reading them
// must give a value or a failure, and whatever is read must write back.
#include "propertylist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto parsed = PropertyList::fromBytes(bytes);
    if (parsed.ok()) {
        (void)PropertyList::toBytes(parsed.value(), PropertyList::Format::Binary);
        (void)PropertyList::toBytes(parsed.value(), PropertyList::Format::Xml);
        (void)PropertyList::toOldStyleText(parsed.value());
    }
    return 0;
}
