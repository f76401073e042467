/*
 * Checks how SystemTools::path() chooses between our own tools folder and the system's. A
 * temporary folder gets one executable and one plain file, and MDWK_TOOLS_DIR must name it before
 * the first lookup.
 */
#include "systemtools.h"
#include "temproot.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(SystemTools, OurStandInComesBeforeTheLinuxToolAndNamesCannotEscape)
{
    TempRoot root;
    const QString folder = root.path() + QStringLiteral("/tools");
    const QString standIn = root.writeFile(QStringLiteral("tools/cp"), "#!/bin/sh\n");
    // Without an execute bit path() would pass over this file and go on to the system folders.
    QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    root.writeFile(QStringLiteral("tools/notexec"), "data");
    qputenv("MDWK_TOOLS_DIR", QFile::encodeName(folder));

    EXPECT_EQ(SystemTools::path(QStringLiteral("cp")), standIn);
    EXPECT_EQ(SystemTools::path(QStringLiteral("rm")), QStringLiteral("/bin/rm"));
    EXPECT_EQ(SystemTools::path(QStringLiteral("notexec")), QString());
    EXPECT_EQ(SystemTools::path(QStringLiteral("no-such-tool-here")), QString());
    EXPECT_EQ(SystemTools::path(QStringLiteral("../tools/cp")), QString());
    EXPECT_EQ(SystemTools::path(QStringLiteral("/bin/rm")), QString());
    EXPECT_EQ(SystemTools::path(QString()), QString());
    qunsetenv("MDWK_TOOLS_DIR");
}
