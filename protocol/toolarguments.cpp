#include "toolarguments.h"

#include <QList>
#include <QStringView>

namespace ToolArguments {

bool isPlainBackupName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'.') || name.startsWith(u'-'))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool isPreferenceKeyList(const QString &keys)
{
    if (keys.isEmpty())
        return true;
    for (const QStringView key : QStringView(keys).split(u',')) {
        if (key.isEmpty())
            return false;
        for (const QChar c : key) {
            if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
                return false;
        }
    }
    return true;
}

} // namespace ToolArguments
