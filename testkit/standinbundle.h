#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <chrono>

/// One of the maker's tools as a test needs it: an application bundle
/// "<folder>/<Name>.app/Contents/{Info.plist, VSUpdates.plist, MacOS/<Name>}" whose executable
/// is the stand-in bundle program (testkit/standinbundle), with the answers the test gives it.
///
///     StandInBundle chorewheel(root.localRoot() + "/Applications", "com.vellastone.Chorewheel");
///     chorewheel.answer({"-tasks"}, StandInBundle::Response().printing(taskList));
///     chorewheel.answer({"-add", "**"}, StandInBundle::Response().posting("VSMDWKTaskFinished"));
///     ... run the operation ...
///     EXPECT_EQ(chorewheel.invocations().at(0).arguments, QStringList{"-tasks"});
///
/// The constructor writes the bundle at once; every setter rewrites the file it concerns at
/// once, so a test may change a bundle between two runs. The tool reads its answers afresh at
/// each run and records each run's arguments and user ids (invocations()). The tool posts its
/// notifications on the session bus of its environment (DBUS_SESSION_BUS_ADDRESS). In printed
/// texts, notification names and user info, file paths and contents, "%{N}" stands for the
/// run's argument N (1 is the first).
///
/// The bundle stays on disk when the object goes (it lies in the test's TempRoot). It is made
/// writable by its owner alone: a bundle made by root is one that the agent may run with
/// administrator rights.
class StandInBundle
{
public:
    /// A distributed notification the tool posts, after waiting `delay` seconds.
    struct Notification
    {
        QString name;
        QVariantMap userInfo;
        double delay = 0;
    };

    /// What one run does, in this order: wait, write files, print, post, exit.
    struct Response
    {
        double delay = 0;
        QMap<QString, QByteArray> files;   // absolute path -> contents
        QMap<QString, QString> copies;     // source path -> destination path, after the files
        QByteArray standardOutput;
        QString standardOutputFile;    // printed after the output when it exists at the run
        QString lineForEachArgument;   // printed after the output once per argument from
        int eachArgumentFrom = 1;      // this one on (1 is the first), "%{arg}" standing for it
        QByteArray standardError;
        QList<Notification> notifications;
        int exitStatus = 0;

        Response &waiting(double seconds);
        Response &writing(const QString &path, const QByteArray &contents);
        /// Copies the file or folder tree at `from` to `to` (made anew; "%{N}" works in both),
        /// as a tool that takes in what it was given.
        Response &copying(const QString &from, const QString &to);
        Response &printing(const QByteArray &output);
        /// Prints the contents of the file at `path` as it is at the run ("%{N}" works), as a
        /// tool that lists what earlier runs stored.
        Response &printingFile(const QString &path);
        /// Prints `line` for every argument from `from` on (1 is the first), "%{arg}" standing for it.
        Response &printingForEachArgument(const QString &line, int from = 1);
        Response &printingError(const QByteArray &output);
        Response &posting(const QString &name, const QVariantMap &userInfo = {}, double delay = 0);
        /// `count` times "VSMDWKTaskProgressIncrement".
        Response &postingProgress(int count);
        Response &exitingWith(int status);
    };

    /// A declared task in the current form.
    struct Task
    {
        QString id;
        QStringList command;
        QString description;
        QVariantMap extra;   // further keys of the entry, passed on unchanged

        QVariantMap toEntry() const;
    };

    /// One run of the tool as it recorded itself.
    struct Invocation
    {
        QStringList arguments;
        uint uid = 0;
        uint euid = 0;
        qint64 pid = 0;
    };

    /// Writes "<folder>/<name>.app" with the identifier; `name` defaults to the identifier's
    /// last part ("com.vellastone.Chorewheel" -> "Chorewheel"). The version is "1.0".
    StandInBundle(const QString &folder, const QString &bundleIdentifier, const QString &name = QString());

    QString path() const { return m_path; }
    QString identifier() const { return m_identifier; }
    QString name() const { return m_name; }
    /// "<path>/Contents/MacOS/<name>".
    QString executablePath() const;

    /// Sets a key of Contents/Info.plist (an invalid value removes it).
    StandInBundle &setInfo(const QString &key, const QVariant &value);
    /// Contents/VSUpdates.plist (the mark of the maker's tools); {} by default.
    StandInBundle &setUpdates(const QVariantMap &updates);
    /// Declared tasks in Contents/VSTasks.plist: the current form...
    StandInBundle &setTasks(const QList<Task> &tasks);
    /// ...the older form (command line joined by " ### " -> description)...
    StandInBundle &setOldStyleTasks(const QMap<QString, QString> &tasks);
    /// ...or any value under "VSTasks".
    StandInBundle &setTasksValue(const QVariant &value);
    /// Removes a file of the bundle ("Contents/Info.plist", "Contents/VSUpdates.plist", ...).
    StandInBundle &removeFile(const QString &relativePath);
    /// Replaces the executable with a file that everyone may execute but that is no program the
    /// system can start (a tool that cannot be launched).
    StandInBundle &makeExecutableUnstartable();

    /// Adds a response to the tool's executable; responses are tried in the order added.
    StandInBundle &answer(const QStringList &argumentPatterns, const Response &response);
    /// A response for every run that no earlier response took.
    StandInBundle &answerAnything(const Response &response);
    /// Forgets the responses (runs then exit 0 silently).
    StandInBundle &clearAnswers();

    /// A further executable of the stand-in program inside the bundle, such as
    /// "Contents/Helpers/LogConsolidator", with its own responses; its path.
    QString addExecutable(const QString &relativePath);
    StandInBundle &answerAt(const QString &relativePath, const QStringList &argumentPatterns, const Response &response);

    /// The runs of the main executable (or of `relativePath`) so far, in order.
    QList<Invocation> invocations() const;
    QList<Invocation> invocationsOf(const QString &relativePath) const;
    /// Waits (processing events) until at least `count` runs were recorded; true when they were.
    bool waitForInvocations(int count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    /// Waits until no recorded run of any executable of the bundle is still running.
    bool waitUntilRunsEnded(std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

    /// The stand-in program every bundle copies.
    static QString standInProgram();

private:
    struct Executable
    {
        QString relativePath;
        QVariantList responses;
    };

    void writeBehaviour(const Executable &executable) const;
    Executable &executable(const QString &relativePath);
    QString behaviourPath(const QString &relativePath) const;
    QString recordPath(const QString &relativePath) const;
    void writeInfo() const;
    void writeTasks(const QVariant &value) const;

    QString m_path;
    QString m_identifier;
    QString m_name;
    QVariantMap m_info;
    QList<Executable> m_executables;   // the main executable first
};
