// PropertyList::readFile of a bundle's Info.plist (a few KiB, as the agent reads them by the
// hundred when it looks over the applications), beside the same work done plainly:
// QFile::readAll and PropertyList::fromBytes. The ratio of the two is the price of the bounded
// read; it should stay near 1.
#include "propertylist.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QString infoPlist(const QTemporaryDir &folder)
{
    QVariantMap info;
    info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.vellastone.Bench"));
    info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("3.1.4"));
    QVariantList documents;
    for (int n = 0; n < 40; ++n)
        documents << QVariantMap{{QStringLiteral("CFBundleTypeName"), QStringLiteral("Document type %1").arg(n)},
                                 {QStringLiteral("CFBundleTypeRole"), QStringLiteral("Editor")}};
    info.insert(QStringLiteral("CFBundleDocumentTypes"), documents);
    const QString path = folder.filePath(QStringLiteral("Info.plist"));
    if (!PropertyList::writeFile(path, info).ok())
        return QString();
    return path;
}

void BM_ReadFile(benchmark::State &state)
{
    const QTemporaryDir folder;
    const QString path = infoPlist(folder);
    for (auto _ : state) {
        auto read = PropertyList::readFile(path);
        if (!read.ok())
            state.SkipWithError("the list could not be read");
        benchmark::DoNotOptimize(read);
    }
    state.counters["bytes"] = double(QFile(path).size());
}

void BM_PlainReadAndParse(benchmark::State &state)
{
    const QTemporaryDir folder;
    const QString path = infoPlist(folder);
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("the list could not be opened");
        auto read = PropertyList::fromBytes(file.readAll());
        benchmark::DoNotOptimize(read);
    }
}

} // namespace

BENCHMARK(BM_ReadFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainReadAndParse)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
