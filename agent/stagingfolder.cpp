/*
 * Makes, fills and removes one private temporary folder. m_path is the only state: it is set once
 * the folder exists, so the destructor removes nothing when the constructor failed.
 */
#include "stagingfolder.h"

#include "vslocalpaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

StagingFolder::StagingFolder()
{
    const QString candidate = VSLocalPaths::tempFile();
    // mkdir() fails on a name that exists, so a folder already there is not taken over.
    if (::mkdir(QFile::encodeName(candidate).constData(), 0700) == 0)
        m_path = candidate;
}

StagingFolder::~StagingFolder()
{
    if (m_path.isEmpty())
        return;
    // An unpacked folder may have come without write permission for its owner.
    QDirIterator folders(m_path, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                         QDirIterator::Subdirectories);
    // chmod() follows links, which is why the iterator leaves them out.
    while (folders.hasNext())
        ::chmod(QFile::encodeName(folders.next()).constData(), 0700);
    QDir(m_path).removeRecursively();
}

QString StagingFolder::filePath(const QString &name) const
{
    return m_path + u'/' + name;
}

QString StagingFolder::write(const QString &name, const QByteArray &bytes) const
{
    if (m_path.isEmpty())
        return {};
    QSaveFile file(filePath(name));
    // Until commit() the bytes are in a temporary file, so a short write leaves nothing under the
    // name.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return {};
    return file.fileName();
}
