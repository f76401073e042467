#pragma once

#include "agentfixture.h"
#include "standinbundle.h"
#include "vslocalpaths.h"
#include "vslog.h"

#include <QDirIterator>

/// The agent in this process with the helpers the tests of its maintenance operations share.
class OperationsFixture : public AgentFixture
{
protected:
    QString applications() const { return root.localRoot() + QStringLiteral("/Applications"); }

    /// The agent's log so far.
    static QString logText()
    {
        VSLog::finishWriting();
        return QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    }

    /// How often `line` stands in the log as a whole entry ("<date> - <line>").
    static int logCount(const QString &line)
    {
        return int(logText().count(QStringLiteral(" - ") + line + u'\n'));
    }

    /// The texts (addStringToQueue:hostname:) a console received.
    static QStringList textsOf(const Console &console)
    {
        QStringList texts;
        for (const ConsoleProbe::Message &message : received(console)) {
            if (message.selector == "addStringToQueue:hostname:")
                texts << message.arguments.value(0).toString();
        }
        return texts;
    }

    /// The error codes (with their "info") a console received.
    static QList<std::pair<qint64, QVariant>> errorsOf(const Console &console)
    {
        QList<std::pair<qint64, QVariant>> errors;
        for (const ConsoleProbe::Message &message : received(console)) {
            if (message.selector == "addErrorToQueue:userInfo:") {
                const auto error = errorOf(message);
                errors.append({error.code, error.userInfo.value(QStringLiteral("info"))});
            }
        }
        return errors;
    }

    /// Every file under `folder` (relative path -> contents); folders show as "<path>/".
    static QMap<QString, QByteArray> treeOf(const QString &folder)
    {
        QMap<QString, QByteArray> tree;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(folder).relativeFilePath(path);
            if (QFileInfo(path).isDir())
                tree.insert(relative + u'/', QByteArray());
            else
                tree.insert(relative, TempRoot::readFile(path));
        }
        return tree;
    }

    /// What the operations left in the private temporary folder (it should be nothing).
    static QStringList leftInTemporaryFolder()
    {
        return QDir(VSLocalPaths::tempDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};
