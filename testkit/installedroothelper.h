#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

/// The root helper (mdwk-authhelper) installed set-user-id root in a folder of its own for one
/// test, as the programs find it through MDWK_TOOLS_DIR; removed again when the object goes, so
/// that no set-user-id root program stays in the build tree. Needs root.
class InstalledRootHelper
{
public:
    /// Copies `helperProgram` into `folder`; folder() is empty when that failed or the file
    /// system ignores set-user-id (why() says which).
    InstalledRootHelper(const QString &helperProgram, const QString &folder)
    {
        QDir().mkpath(folder);
        struct statvfs volume{};
        if (::statvfs(QFile::encodeName(folder).constData(), &volume) == 0 && (volume.f_flag & ST_NOSUID)) {
            m_why = QStringLiteral("this file system ignores set-user-id");
            return;
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        const QString helper = folder + QStringLiteral("/mdwk-authhelper");
        QFile::remove(helper);
        const QByteArray native = QFile::encodeName(helper);
        if (!QFile::copy(helperProgram, helper) || ::chown(native.constData(), 0, 0) != 0
            || ::chmod(native.constData(), 04755) != 0) {
            m_why = QStringLiteral("cannot install the helper in ") + folder;
            return;
        }
        m_folder = folder;
    }
    ~InstalledRootHelper()
    {
        if (!m_folder.isEmpty())
            QDir(m_folder).removeRecursively();
    }
    InstalledRootHelper(const InstalledRootHelper &) = delete;
    InstalledRootHelper &operator=(const InstalledRootHelper &) = delete;

    QString folder() const { return m_folder; }
    QString why() const { return m_why; }

private:
    QString m_folder;
    QString m_why;
};
