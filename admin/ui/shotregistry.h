#pragma once

#include <QList>
#include <QString>

#include <functional>

class AppController;
class QWidget;

/// Pictures that windows of later issues add to scripts/shots (the error log, the
/// troubleshooter, ...): a name, what to open before the picture (answering the windows the
/// picture covers, the main window included where it shows), and what to close afterwards.
/// Tool panels need none of this: every registered panel is pictured by itself.
namespace ShotRegistry {

struct Shot
{
    QString name;   // the file name, without ".png"
    std::function<QList<QWidget *>(AppController &)> prepare;
    std::function<void(AppController &)> finish;   // may be empty
};

/// Registers a picture (static initialisation, like the extensions). False for a taken name.
bool add(Shot shot);
QList<Shot> shots();

} // namespace ShotRegistry
