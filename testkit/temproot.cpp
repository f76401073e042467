/*
 * Builds a scratch machine in one temporary folder and points the process's environment at it
 * while a TempRoot lives. The constructor saves the old variables, makes the folders, sets the new
 * values and installs the test keys; the destructor restores the variables and then deletes the
 * tree. The environment belongs to the whole process, so objects whose lifetimes overlap must end
 * in reverse order of creation. The static helpers work without an object: they read files, count
 * child processes and pass time while events are served.
 */
#include "temproot.h"

#include "removetree.h"
#include "testkeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

namespace {
void restore(const char *name, const QByteArray &saved)
{
    // A variable that was unset was saved as a null array, one set to nothing as an empty array
    // that is not null; isEmpty() would merge the two and unset both.
    if (saved.isNull())
        qunsetenv(name);
    else
        qputenv(name, saved);
}
} // namespace

// The old values are read in the initializer list, before the body changes any of them.
TempRoot::TempRoot()
    : m_savedHome(qgetenv("HOME")), m_savedLocal(qgetenv("MDWK_LOCAL_ROOT")), m_savedSystem(qgetenv("MDWK_SYSTEM_ROOT")),
      m_savedDataHome(qgetenv("XDG_DATA_HOME")), m_savedAuthorized(qgetenv("MDWK_AUTHORIZED_CONSOLES")),
      m_savedConfigHome(qgetenv("XDG_CONFIG_HOME"))
{
    m_dir.setAutoRemove(false);   // the destructor removes it, whatever the test left there
    qunsetenv("XDG_DATA_HOME");     // the Trash lies in the scratch home too
    qunsetenv("XDG_CONFIG_HOME");   // and the user's folder settings (the desktop's place)
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
    QDir(m_dir.path()).mkpath(QStringLiteral("local"));
    QDir(m_dir.path()).mkpath(QStringLiteral("system"));
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("MDWK_LOCAL_ROOT", QFile::encodeName(localRoot()));
    qputenv("MDWK_SYSTEM_ROOT", QFile::encodeName(systemRoot()));
    // The machine's console and workstation keys, and the console authorized on the workstation.
    TestKeys::installUnder(home());
    TestKeys::installUnder(localRoot());
    qputenv("MDWK_AUTHORIZED_CONSOLES", TestKeys::authorizedConsoles());
}

TempRoot::~TempRoot()
{
    restore("HOME", m_savedHome);
    restore("MDWK_LOCAL_ROOT", m_savedLocal);
    restore("MDWK_SYSTEM_ROOT", m_savedSystem);
    restore("XDG_DATA_HOME", m_savedDataHome);
    restore("MDWK_AUTHORIZED_CONSOLES", m_savedAuthorized);
    restore("XDG_CONFIG_HOME", m_savedConfigHome);
    // Whatever the test left: read-only files, names that are not UTF-8.
    removeTree(m_dir.path());
}

QString TempRoot::home() const
{
    return m_dir.path() + QStringLiteral("/home");
}

QString TempRoot::localRoot() const
{
    return m_dir.path() + QStringLiteral("/local");
}

QString TempRoot::systemRoot() const
{
    return m_dir.path() + QStringLiteral("/system");
}

// The path comes back even when the file could not be opened. An existing file is replaced, not
// appended to.
QString TempRoot::writeFile(const QString &relativePath, const QByteArray &contents) const
{
    const QString full = m_dir.path() + u'/' + relativePath;
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
    return full;
}

// A file that cannot be opened gives an empty array, so by isEmpty() it looks the same as an empty
// file.
QByteArray TempRoot::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TempRoot::standInTool()
{
    return QStringLiteral(MDWK_STANDIN_PATH);
}

// The kernel lists children under the thread that started them, so the lists of all threads are
// added up. A thread that ends during the walk is skipped.
int TempRoot::runningChildren()
{
    int count = 0;
    const QString me = QString::number(::getpid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task) + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        // The list is process ids with a space after each: "101 102 " counts as 2, because the
        // empty part at the end is dropped.
        count += int(QString::fromLatin1(children.readAll()).split(u' ', Qt::SkipEmptyParts).size());
    }
    return count;
}

void TempRoot::processEventsFor(std::chrono::milliseconds span)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < span.count()) {
        // Events are served only on the application's own thread; other threads, or a program
        // without an application object, just sleep.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns at once when nothing is pending, so without this pause the loop
        // would keep a processor busy.
        QThread::msleep(2);
    }
}

#include "qtprinters.h"
#include "propertylist.h"

// GoogleTest finds PrintTo by the namespace of its argument, so it must be in the one that holds
// QVariant.
QT_BEGIN_NAMESPACE
void PrintTo(const QVariant &value, std::ostream *out)
{
    *out << value.typeName() << ' ' << PropertyList::toOldStyleText(value).toStdString();
}
QT_END_NAMESPACE
