// ditto: our build of the system's zip tool, in the forms the programs use:
//   ditto -c -k [--sequesterRsrc] [--keepParent] <source> <archive>   zip a file or folder
//   ditto -x -k <archive> <folder>                                     unzip into a folder
// Flags may be combined ("-ck", "-xk"). Resource forks do not exist here, so --sequesterRsrc,
// --rsrc and --norsrc change nothing. Exit status 0 on success, 1 with a message otherwise.
// Unpacking refuses hostile archives whole (see ZipArchive::extract).
#include "ziparchive.h"

#include <QString>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <cstring>

#include <langinfo.h>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "ditto: %s\n", message.toLocal8Bit().constData());
    return 1;
}

int usage()
{
    return fail(QStringLiteral("usage: ditto -c -k [--sequesterRsrc] [--keepParent] source archive | "
                               "ditto -x -k archive folder"));
}

} // namespace

int main(int argc, char **argv)
{
    // File names in archives are UTF-8; the C library converts through the locale.
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");

    bool create = false;
    bool extract = false;
    bool zip = false;
    bool keepParent = false;
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--keepParent")) {
            keepParent = true;
        } else if (argument == QLatin1String("--sequesterRsrc") || argument == QLatin1String("--rsrc")
                   || argument == QLatin1String("--norsrc")) {
            continue;
        } else if (argument.startsWith(QLatin1String("--"))) {
            return fail(QStringLiteral("unknown option ") + argument);
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            for (const QChar flag : argument.mid(1)) {
                if (flag == u'c')
                    create = true;
                else if (flag == u'x')
                    extract = true;
                else if (flag == u'k')
                    zip = true;
                else if (flag != u'V' && flag != u'v')
                    return fail(QStringLiteral("unknown option -") + flag);
            }
        } else {
            paths << argument;
        }
    }
    if (paths.size() != 2 || create == extract)
        return usage();
    if (!zip)
        return fail(QStringLiteral("only zip archives (-k) are supported"));

    const Result<void> done = create ? ZipArchive::create(paths[0], paths[1], keepParent)
                                     : ZipArchive::extract(paths[0], paths[1]);
    return done ? 0 : fail(done.errorText());
}
