#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

/// The file choosers the tool panels use (open and save panels); the window implements them.
/// Non-blocking: the answer comes later on the main thread through `chosen` (empty when the
/// user cancelled), unless `context` is gone by then.
class FileChooser
{
public:
    struct Request
    {
        QString title;
        QString folder;              // where the chooser starts; empty for the last one used
        QString fileName;            // save: the proposed name
        QStringList nameFilters;     // "Zip archives (*.zip)"; empty for every file
        bool chooseFolders = false;  // open: folders instead of files
        bool multiple = false;       // open: several at once
    };

    virtual ~FileChooser() = default;
    /// Main thread: an open panel. `chosen` gets the chosen paths.
    virtual void chooseToOpen(const Request &request, QObject *context,
                              std::function<void(const QStringList &paths)> chosen) = 0;
    /// Main thread: a save panel. `chosen` gets the path, or an empty text.
    virtual void chooseToSave(const Request &request, QObject *context,
                              std::function<void(const QString &path)> chosen) = 0;
};
