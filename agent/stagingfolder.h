#pragma once

#include <QByteArray>
#include <QString>

/// A private folder for one operation's archives and unpacked copies, made inside the user's
/// private temporary folder under a new unique name, and removed with all it holds when the
/// object goes. Archives never lie beside what they pack or where they unpack. Not shared
/// between threads.
class StagingFolder
{
public:
    StagingFolder();
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    /// False when the folder could not be made (nothing else works then).
    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    /// `name` inside the folder.
    QString filePath(const QString &name) const;
    /// Writes `bytes` to `name` inside the folder, whole or not at all; its path, or empty.
    QString write(const QString &name, const QByteArray &bytes) const;

private:
    QString m_path;
};
