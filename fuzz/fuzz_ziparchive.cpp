// Zip archives come from other workstations: unpacking one must end in a failure or in files
// inside the target folder, never in a crash or in anything written outside.
#include "ziparchive.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <unistd.h>

namespace {
QString g_folder;

QString scratch()
{
    if (g_folder.isEmpty()) {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/fuzz-zip-XXXXXX";
        g_folder = QString::fromLocal8Bit(::mkdtemp(pattern.data()));
        std::atexit([] { QDir(g_folder).removeRecursively(); });
    }
    return g_folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = scratch();
    const QString archive = folder + QStringLiteral("/input.zip");
    const QString target = folder + QStringLiteral("/target/inside");
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qsizetype(size));
    }
    (void)ZipArchive::extract(archive, target);
    // Only the target folder may have received anything.
    const QStringList top = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : top) {
        if (name != QLatin1String("input.zip") && name != QLatin1String("target"))
            std::abort();
    }
    const QStringList second = QDir(folder + QStringLiteral("/target")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (second.size() > 1 || (second.size() == 1 && second.first() != QLatin1String("inside")))
        std::abort();
    QDir(folder + QStringLiteral("/target")).removeRecursively();
    return 0;
}
