#include "systemtools.h"

#include <QFileInfo>

#include <unistd.h>

namespace SystemTools {
namespace {
bool isExecutableFile(const QString &candidate)
{
    const QFileInfo info(candidate);
    return info.isFile() && ::access(QFile::encodeName(candidate).constData(), X_OK) == 0;
}
} // namespace

QString ownToolsFolder()
{
    const QString configured = qEnvironmentVariable("MDWK_TOOLS_DIR");
    if (!configured.isEmpty())
        return configured;
    // The program's own folder, read once (as Qt reads it): tools are looked up from several
    // threads at start-up, and QCoreApplication::applicationDirPath() fills its cache unguarded.
    static const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(u'/', 0, -2);
    return folder;
}

QString path(const QString &name)
{
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString ours = ownToolsFolder() + u'/' + name;
    if (isExecutableFile(ours))
        return ours;
    for (const char *folder : {"/bin", "/usr/bin", "/sbin", "/usr/sbin"}) {
        const QString candidate = QLatin1String(folder) + u'/' + name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

} // namespace SystemTools
