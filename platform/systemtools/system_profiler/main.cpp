// system_profiler: reports about this machine by data type.
//   system_profiler [-xml] [-detailLevel mini|basic|full] [-timeout <s>] [<data type>...]
//   system_profiler -listDataTypes
// Data types: SPNetworkDataType, SPHardwareDataType, SPSoftwareDataType (all of them when none is
// named; names it does not know are left out). "-xml" prints an array of reports as an XML
// property list, otherwise the reports are printed as text.
#include "propertylist.h"
#include "systemprofile.h"

#include <QCoreApplication>
#include <QVariantList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    bool xml = false;
    QStringList wanted;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-xml")) {
            xml = true;
        } else if (argument == QLatin1String("-listDataTypes")) {
            std::printf("Available Datatypes:\n");
            for (const QString &type : SystemProfile::dataTypes())
                std::printf("%s\n", qPrintable(type));
            return 0;
        } else if (argument == QLatin1String("-detailLevel") || argument == QLatin1String("-timeout")) {
            ++i;   // the reports have one level of detail and are read at once
        } else if (argument.startsWith(u'-')) {
            std::fprintf(stderr, "system_profiler: unknown option %s\n", qPrintable(argument));
            return 64;
        } else {
            wanted << argument;
        }
    }
    if (wanted.isEmpty())
        wanted = SystemProfile::dataTypes();

    QVariantList reports;
    for (const QString &type : wanted) {
        if (auto report = SystemProfile::report(type))
            reports << *report;
    }
    if (xml) {
        const Result<QByteArray> bytes = PropertyList::toBytes(reports, PropertyList::Format::Xml);
        if (!bytes.ok()) {
            std::fprintf(stderr, "system_profiler: %s\n", qPrintable(bytes.errorText()));
            return 1;
        }
        std::fwrite(bytes->constData(), 1, size_t(bytes->size()), stdout);
        return 0;
    }
    const QByteArray text = SystemProfile::toText(reports).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return 0;
}
