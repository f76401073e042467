#pragma once

#include <QString>
#include <QVariant>

class DarkCapsuleButton;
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
/// "sync.png", "mov" for a movie file): what Qt::DecorationRole gives.
QVariant icon(const QString &imageName);

} // namespace PanelWidgets
