#pragma once

#include "reachablefolder.h"

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

/// The root helper (mdwk-authhelper) installed set-user-id root in a folder of its own for one
/// test, as the programs find it through MDWK_TOOLS_DIR. The folder is one every user can reach
/// (ReachableFolder), wherever the build lies, so the test users' programs run it; it goes with
/// the object, so that no set-user-id root program stays behind. Needs root.
class InstalledRootHelper
{
public:
    /// Copies `helperProgram` into the folder; folder() is empty when that failed or no file
    /// system honours set-user-id (why() says which).
    explicit InstalledRootHelper(const QString &helperProgram) : m_reachable(ReachableFolder::SetUserId::Needed)
    {
        if (m_reachable.path().isEmpty()) {
            m_why = m_reachable.why();
            return;
        }
        const QString helper = m_reachable.copyOf(helperProgram, QStringLiteral("mdwk-authhelper"));
        const QByteArray native = QFile::encodeName(helper);
        if (helper.isEmpty() || ::chown(native.constData(), 0, 0) != 0 || ::chmod(native.constData(), 04755) != 0) {
            m_why = QStringLiteral("cannot install the helper in ") + m_reachable.path();
            return;
        }
        m_folder = m_reachable.path();
    }
    InstalledRootHelper(const InstalledRootHelper &) = delete;
    InstalledRootHelper &operator=(const InstalledRootHelper &) = delete;

    QString folder() const { return m_folder; }
    QString why() const { return m_why; }
    /// A program of the build tree beside the helper, where the test users can run it.
    QString reachableCopyOf(const QString &program) const { return m_reachable.reachableCopyOf(program); }

private:
    ReachableFolder m_reachable;
    QString m_folder;
    QString m_why;
};
