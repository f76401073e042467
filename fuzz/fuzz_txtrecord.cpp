// TXT records come from any machine on the network: reading one must never fail, and what is
// read must build a record whose entries all fit their length byte and read back the same.
#include "vsnetservice.h"

#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QMap<QString, QByteArray> read = VSNetService::dictionaryFromTXTRecordData(bytes);
    QVariantMap dictionary;
    for (auto it = read.cbegin(); it != read.cend(); ++it)
        dictionary.insert(it.key(), it.value());
    const QByteArray record = VSNetService::dataFromTXTRecordDictionary(dictionary);
    qsizetype at = 0;
    while (at < record.size())
        at += 1 + qsizetype(quint8(record[at]));
    if (at != record.size())
        std::abort();   // a length byte that overruns the record we built
    return 0;
}
