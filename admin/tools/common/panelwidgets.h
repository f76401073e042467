#pragma once

#include "panelroles.h"

#include <QString>
#include <QList>
#include <QVariant>

class ConsolePanel;
class DarkCapsuleButton;
class PanelServices;
class QLabel;
class QProgressBar;
class QWidget;

/// Pieces every tool panel's widget uses, so the panels look alike. Main thread.
namespace PanelWidgets {

/// The panel's spinner: a small indeterminate bar, hidden until a fetch runs.
QProgressBar *spinner(QWidget *parent, const QString &objectName);
/// A dark capsule button of the panels' size.
DarkCapsuleButton *button(const QString &title, QWidget *parent, const QString &objectName);
/// The panel's title line, in bold, and a line of explanation under it.
QLabel *title(const QString &text, QWidget *parent);
QLabel *explanation(const QString &text, QWidget *parent);
/// The icon of an image name the panels' models answer ("TickIcon", "ErrorIcon.tif",
/// "sync.png", the file kinds "mov", "log" and "crash"): what Qt::DecorationRole gives. Each
/// name's icon is made once (main thread only).
QVariant icon(const QString &imageName);
/// The lookup a panel's widget gives its models: icon() for the console's pictures, and for a
/// workstation's image name (PanelImages::hostImage()) that workstation's computer icon as the
/// console has it now (nothing while it has none, or knows no such workstation). `services`
/// outlives every model that holds the lookup.
ImageLookup images(PanelServices &services);

/// The frame of a panel, laid out on `panel`: the title line with the spinner at its right, the
/// explanation under it, the body (which takes the height left) and a row of buttons, `leading`
/// at the left and `trailing` at the right (either may be empty; no row without buttons). The
/// spinner (named `spinnerName`) follows the panel's fetching controller, so call it after
/// setFetching(). Every item view under the panel that has its model by then keeps its selection
/// and expanded rows over its model's resets (ViewStateKeeper). Returns the spinner.
QProgressBar *frame(ConsolePanel *panel, const QString &title, const QString &text, QWidget *body,
                    const QList<QWidget *> &leading, const QList<QWidget *> &trailing, const QString &spinnerName);

} // namespace PanelWidgets
