#pragma once

#include <QLoggingCategory>

/// Diagnostics of the remote layer ("mdwk.remote"): warnings on by default, the rest off.
/// Frames are logged by selector and size only, never by their arguments, because some carry
/// user names and encrypted passwords.
Q_DECLARE_LOGGING_CATEGORY(lcRemote)
