// vslog-probe [--new NAME] [--older] <count> <length>
// Writes <count> entries of <length> characters ("entry N " padded with x) through VSLog in a
// fresh process, then waits for the queue.
#include "vslog.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString newLog;
    if (args.value(0) == QLatin1String("--new")) {
        newLog = args.value(1);
        args = args.mid(2);
    }
    if (args.value(0) == QLatin1String("--older")) {
        VSLog::setOlderForm(true);
        args = args.mid(1);
    }
    if (!newLog.isEmpty())
        VSLog::createNewLog(newLog);
    const int count = args.value(0).toInt();
    const int length = args.value(1).toInt();
    for (int i = 0; i < count; ++i) {
        QString text = QStringLiteral("entry %1 ").arg(i);
        VSLog::appendLog(QStringLiteral("%@"), text.leftJustified(length, u'x'));
    }
    VSLog::finishWriting();
    return 0;
}
