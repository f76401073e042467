#pragma once

#include "vsauthorization.h"

#include <QPointer>
#include <QString>
#include <QWidget>

/// The prompt for an administrator's name and password of the small programs (the updater, the
/// uninstaller): a dialog on the main thread, whatever thread VSAuthorization asks from; the
/// asking thread waits for the answer. The password leaves the dialog only in the answer.
/// Install it with VSAuthorization::setCredentialPrompt. `parent` may be null or go first.
VSAuthorization::CredentialPrompt adminRightsPrompt(QPointer<QWidget> parent, const QString &reason);
