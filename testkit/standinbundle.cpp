#include "standinbundle.h"

#include "propertylist.h"
#include "temproot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kMainExecutable;   // the empty relative path names the bundle's own executable

void writeOrFail(const QString &path, const QVariant &value)
{
    // The folder may not exist yet, since the plist can be the first thing written into it.
    QDir().mkpath(QFileInfo(path).path());
    const Result<void> written = PropertyList::writeFile(path, value);
    if (!written)
        qFatal("stand-in bundle: cannot write %s: %s", qPrintable(path), qPrintable(written.errorText()));
}

void copyProgram(const QString &destination)
{
    QDir().mkpath(QFileInfo(destination).path());
    // QFile::copy() refuses to overwrite, so a file already at the destination has to go first.
    QFile::remove(destination);
    if (!QFile::copy(StandInBundle::standInProgram(), destination))
        qFatal("stand-in bundle: cannot copy the stand-in program to %s", qPrintable(destination));
    // Mode 0755, whatever mode the source file has: everyone can start the program, only its owner
    // can change it.
    QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                           | QFileDevice::ExeOther);
}
} // namespace

StandInBundle::Response &StandInBundle::Response::waiting(double seconds)
{
    delay = seconds;
    return *this;
}

StandInBundle::Response &StandInBundle::Response::writing(const QString &path, const QByteArray &contents)
{
    // Keyed by path: a second call with the same path replaces the contents, and the run writes
    // the files in path order, not in call order.
    files.insert(path, contents);
    return *this;
}

StandInBundle::Response &StandInBundle::Response::copying(const QString &from, const QString &to)
{
    // Keyed by source, so a second call with the same source replaces its destination.
    copies.insert(from, to);
    return *this;
}

StandInBundle::Response &StandInBundle::Response::printing(const QByteArray &output)
{
    standardOutput = output;
    return *this;
}

StandInBundle::Response &StandInBundle::Response::printingFile(const QString &path)
{
    standardOutputFile = path;
    return *this;
}

StandInBundle::Response &StandInBundle::Response::printingForEachArgument(const QString &line, int from)
{
    lineForEachArgument = line;
    eachArgumentFrom = from;
    return *this;
}

StandInBundle::Response &StandInBundle::Response::printingError(const QByteArray &output)
{
    standardError = output;
    return *this;
}

StandInBundle::Response &StandInBundle::Response::posting(const QString &name, const QVariantMap &userInfo, double delay)
{
    // Notifications add up in call order, whereas a later printing() replaces the earlier text.
    // The program waits before each one in turn, so delays of 1 and 2 post about 1 and 3 seconds
    // after the printing.
    notifications.append({name, userInfo, delay});
    return *this;
}

StandInBundle::Response &StandInBundle::Response::postingProgress(int count)
{
    for (int i = 0; i < count; ++i)
        notifications.append({QStringLiteral("VSMDWKTaskProgressIncrement"), {}, 0});
    return *this;
}

StandInBundle::Response &StandInBundle::Response::exitingWith(int status)
{
    exitStatus = status;
    return *this;
}

QVariantMap StandInBundle::Task::toEntry() const
{
    // The extra keys go in first, so that an "id", "command" or "description" among them is
    // overwritten by the field of that name.
    QVariantMap entry = extra;
    entry.insert(QStringLiteral("id"), id);
    entry.insert(QStringLiteral("command"), command);
    entry.insert(QStringLiteral("description"), description);
    return entry;
}

StandInBundle::StandInBundle(const QString &folder, const QString &bundleIdentifier, const QString &name)
    : m_identifier(bundleIdentifier),
      m_name(name.isEmpty() ? bundleIdentifier.section(QLatin1Char('.'), -1) : name)
{
    // All later steps build their paths from m_path and m_name, so both must be set before
    // anything is written.
    m_path = QDir::cleanPath(folder + QLatin1Char('/') + m_name + QStringLiteral(".app"));
    m_info = {
        {QStringLiteral("CFBundleIdentifier"), m_identifier},
        {QStringLiteral("CFBundleName"), m_name},
        {QStringLiteral("CFBundleExecutable"), m_name},
        {QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL")},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")},
        {QStringLiteral("CFBundleVersion"), QStringLiteral("1.0")},
    };
    writeInfo();
    setUpdates({});
    // The main executable is registered here, by hand, because its empty relative path would make
    // executable() copy the program onto the bundle folder itself. From now on executable() finds
    // this entry and copies nothing for it.
    m_executables.append({kMainExecutable, {}});
    copyProgram(executablePath());
    writeBehaviour(m_executables.first());
    // As an installed tool: only its owner may change it, whatever the umask.
    QDirIterator it(m_path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // The iterator lists only what lies inside the bundle, so the bundle folder is added
    // separately.
    QStringList items{m_path};
    while (it.hasNext())
        items << it.next();
    for (const QString &item : items)
        QFile::setPermissions(item, QFile::permissions(item) & ~(QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

QString StandInBundle::executablePath() const
{
    return m_path + QStringLiteral("/Contents/MacOS/") + m_name;
}

QString StandInBundle::standInProgram()
{
    return QStringLiteral(MDWK_STANDIN_BUNDLE_PATH);
}

StandInBundle &StandInBundle::setInfo(const QString &key, const QVariant &value)
{
    // m_info keeps the full set of keys between calls and the whole file is written from it, so a
    // call after removeFile("Contents/Info.plist") brings the file back with its other keys.
    if (value.isValid())
        m_info.insert(key, value);
    else
        m_info.remove(key);
    writeInfo();
    return *this;
}

StandInBundle &StandInBundle::setUpdates(const QVariantMap &updates)
{
    writeOrFail(m_path + QStringLiteral("/Contents/VSUpdates.plist"), updates);
    return *this;
}

StandInBundle &StandInBundle::setTasks(const QList<Task> &tasks)
{
    QVariantList entries;
    for (const Task &task : tasks)
        entries << task.toEntry();
    writeTasks(entries);
    return *this;
}

StandInBundle &StandInBundle::setOldStyleTasks(const QMap<QString, QString> &tasks)
{
    // The older form is a dictionary under "VSTasks", where setTasks() writes an array.
    QVariantMap entries;
    for (auto it = tasks.begin(); it != tasks.end(); ++it)
        entries.insert(it.key(), it.value());
    writeTasks(entries);
    return *this;
}

StandInBundle &StandInBundle::setTasksValue(const QVariant &value)
{
    writeTasks(value);
    return *this;
}

StandInBundle &StandInBundle::removeFile(const QString &relativePath)
{
    // The result is ignored, so removing a file that is not there does nothing. m_executables is
    // left alone: an executable removed this way is not copied again by a later answerAt().
    QFile::remove(m_path + QLatin1Char('/') + relativePath);
    return *this;
}

StandInBundle &StandInBundle::makeExecutableUnstartable()
{
    const QString executable = executablePath();
    // Removing the file first gives the text a new file of its own; a program that is still
    // running cannot be opened for writing.
    QFile::remove(executable);
    QFile file(executable);
    // The text has neither an ELF header nor a "#!" line, so the kernel refuses to execute it in
    // spite of the execute bits set below.
    if (!file.open(QIODevice::WriteOnly) || file.write("not a program\n") < 0)
        qFatal("stand-in bundle: cannot write %s", qPrintable(executable));
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                        | QFile::ReadOther | QFile::ExeOther);
    return *this;
}

void StandInBundle::writeInfo() const
{
    writeOrFail(m_path + QStringLiteral("/Contents/Info.plist"), m_info);
}

void StandInBundle::writeTasks(const QVariant &value) const
{
    writeOrFail(m_path + QStringLiteral("/Contents/VSTasks.plist"), QVariantMap{{QStringLiteral("VSTasks"), value}});
}

namespace {
// A null `patterns` leaves the "arguments" key out, which the program takes as a match for every
// run. An empty list is different: it matches only a run without arguments.
QVariantMap responseEntry(const QStringList *patterns, const StandInBundle::Response &response)
{
    QVariantMap entry;
    if (patterns)
        entry.insert(QStringLiteral("arguments"), *patterns);
    entry.insert(QStringLiteral("delay"), response.delay);
    QVariantMap files;
    // The property list carries the contents as text, so they must be valid UTF-8; other bytes
    // would not survive the conversion.
    for (auto it = response.files.begin(); it != response.files.end(); ++it)
        files.insert(it.key(), QString::fromUtf8(it.value()));
    entry.insert(QStringLiteral("files"), files);
    // The optional keys are written only when set; the program reads a missing one as empty and
    // skips that step.
    if (!response.copies.isEmpty()) {
        QVariantMap copies;
        for (auto it = response.copies.begin(); it != response.copies.end(); ++it)
            copies.insert(it.key(), it.value());
        entry.insert(QStringLiteral("copies"), copies);
    }
    entry.insert(QStringLiteral("stdout"), QString::fromUtf8(response.standardOutput));
    if (!response.standardOutputFile.isEmpty())
        entry.insert(QStringLiteral("stdoutFile"), response.standardOutputFile);
    // With "from" 2 and the arguments "-add", "a", "b", the line is printed for "a" and for "b".
    // The program raises a value below 1 to 1.
    if (!response.lineForEachArgument.isEmpty())
        entry.insert(QStringLiteral("eachArgument"), QVariantMap{{QStringLiteral("from"), response.eachArgumentFrom},
                                                                 {QStringLiteral("line"), response.lineForEachArgument}});
    entry.insert(QStringLiteral("stderr"), QString::fromUtf8(response.standardError));
    QVariantList notifications;
    for (const StandInBundle::Notification &notification : response.notifications)
        notifications << QVariantMap{{QStringLiteral("name"), notification.name},
                                     {QStringLiteral("userInfo"), notification.userInfo},
                                     {QStringLiteral("delay"), notification.delay}};
    entry.insert(QStringLiteral("notifications"), notifications);
    entry.insert(QStringLiteral("exitStatus"), response.exitStatus);
    return entry;
}
} // namespace

StandInBundle &StandInBundle::answer(const QStringList &argumentPatterns, const Response &response)
{
    return answerAt(kMainExecutable, argumentPatterns, response);
}

StandInBundle &StandInBundle::answerAnything(const Response &response)
{
    Executable &target = executable(kMainExecutable);
    // The first matching response wins, so one added after this is not reached until
    // clearAnswers() empties the list.
    target.responses << responseEntry(nullptr, response);
    writeBehaviour(target);
    return *this;
}

StandInBundle &StandInBundle::clearAnswers()
{
    Executable &target = executable(kMainExecutable);
    // Only the responses go. The record file stays, so invocations() still returns the earlier
    // runs.
    target.responses.clear();
    writeBehaviour(target);
    return *this;
}

QString StandInBundle::addExecutable(const QString &relativePath)
{
    // The lookup copies the program in on the first call. A repeated call keeps the responses and
    // just rewrites the behaviour file.
    writeBehaviour(executable(relativePath));
    return m_path + QLatin1Char('/') + relativePath;
}

StandInBundle &StandInBundle::answerAt(const QString &relativePath, const QStringList &argumentPatterns,
                                       const Response &response)
{
    Executable &target = executable(relativePath);
    target.responses << responseEntry(&argumentPatterns, response);
    writeBehaviour(target);
    return *this;
}

// Finds the entry or, for a new path, copies the program there and appends one. The reference
// points into m_executables, and a later append may move the elements, so use it before asking for
// another executable.
StandInBundle::Executable &StandInBundle::executable(const QString &relativePath)
{
    for (Executable &candidate : m_executables) {
        if (candidate.relativePath == relativePath)
            return candidate;
    }
    copyProgram(m_path + QLatin1Char('/') + relativePath);
    m_executables.append({relativePath, {}});
    return m_executables.last();
}

// Must give the same path as the program works out from its own location:
// "Contents/Helpers/LogConsolidator" leads to "Contents/Resources/StandIn/LogConsolidator.plist".
// The folder name drops out, so executables in sibling folders need different file names.
QString StandInBundle::behaviourPath(const QString &relativePath) const
{
    const QString program = relativePath.isEmpty() ? executablePath() : m_path + QLatin1Char('/') + relativePath;
    const QFileInfo info(program);
    return QDir::cleanPath(info.path() + QStringLiteral("/../Resources/StandIn/") + info.fileName() + QStringLiteral(".plist"));
}

QString StandInBundle::recordPath(const QString &relativePath) const
{
    return behaviourPath(relativePath) + QStringLiteral(".runs");
}

void StandInBundle::writeBehaviour(const Executable &executable) const
{
    // Written even with no responses, because the program exits with 70 when it finds no behaviour
    // file.
    writeOrFail(behaviourPath(executable.relativePath),
                QVariantMap{{QStringLiteral("record"), recordPath(executable.relativePath)},
                            {QStringLiteral("responses"), executable.responses}});
}

QList<StandInBundle::Invocation> StandInBundle::invocations() const
{
    return invocationsOf(kMainExecutable);
}

QList<StandInBundle::Invocation> StandInBundle::invocationsOf(const QString &relativePath) const
{
    QList<Invocation> runs;
    const QList<QByteArray> lines = TempRoot::readFile(recordPath(relativePath)).split('\n');
    for (const QByteArray &line : lines) {
        // Each run is one line of JSON. The piece after the last newline is empty and a line read
        // half-written does not parse; both give an empty object and are skipped.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty())
            continue;
        Invocation run;
        for (const QJsonValue &argument : object.value(QStringLiteral("arguments")).toArray())
            run.arguments << argument.toString();
        run.uid = uint(object.value(QStringLiteral("uid")).toInteger());
        run.euid = uint(object.value(QStringLiteral("euid")).toInteger());
        run.pid = object.value(QStringLiteral("pid")).toInteger();
        runs << run;
    }
    return runs;
}

bool StandInBundle::waitForInvocations(int count, std::chrono::milliseconds limit) const
{
    // The program records itself before it waits or answers, so true means that the runs have
    // begun, not that their files or output are there. waitUntilRunsEnded() covers that.
    return TempRoot::waitUntil([&] { return invocations().size() >= count; }, limit);
}

bool StandInBundle::waitUntilRunsEnded(std::chrono::milliseconds limit) const
{
    auto running = [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process that is gone has no stat file, so failing to open it means that the run has
        // ended.
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // The line reads like "123 (name) S ...". The name may itself contain spaces or brackets,
        // so the state letter is found from the last ")", two characters on. "Z" is a process that
        // has exited but was not yet reaped, and counts as ended.
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
    };
    // The record files are read again at each check, so runs recorded meanwhile are included; a
    // run that has not yet recorded itself is not waited for.
    return TempRoot::waitUntil([&] {
        for (const Executable &executable : m_executables) {
            for (const Invocation &run : invocationsOf(executable.relativePath)) {
                if (running(run.pid))
                    return false;
            }
        }
        return true;
    }, limit);
}
