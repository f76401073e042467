// Qmaster's tools print what they like: any bytes must give a cluster list and a batch tree or
// a failure, never a crash.
#include "qmasteroutput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)QmasterOutput::clusterNames(QString::fromUtf8(bytes));
    const Result<QVariantMap> tree = QmasterOutput::batchTree(bytes);
    if (tree.ok()) {
        for (const QVariant &batch : tree.value())
            (void)batch.toMap().value(QStringLiteral("jobs")).toMap().size();
    }
    return 0;
}
