#pragma once

#include <QList>
#include <QString>

#include <functional>

class AppController;
class ConsolePanel;
class QWidget;
struct ClientRow;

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

/// What a tool panel's pictures may do with the window, and no more.
class PanelHost
{
public:
    virtual ~PanelHost() = default;
    /// The main window: the first widget of most pictures.
    virtual QWidget *window() = 0;
    /// Chooses the tool, as a click in the tool list does.
    virtual void selectTool(const QString &tool) = 0;
    /// The tool's panel once it was shown; null before.
    virtual ConsolePanel *panel(const QString &tool) = 0;
    /// Selects in the client outline exactly the clients `keep` accepts (none: no selection).
    virtual void selectClients(const std::function<bool(const ClientRow &row)> &keep) = 0;
};

/// A picture of a tool panel's own view (a sheet, an outline unfolded). Registered from the
/// panel's pictures file (<tool>shots.cpp), which only the pictures program links.
struct PanelShot
{
    QString name;
    std::function<QList<QWidget *>(PanelHost &)> prepare;
    std::function<void(PanelHost &)> finish;   // may be empty
};
bool addPanelShot(PanelShot shot);

} // namespace ShotRegistry
