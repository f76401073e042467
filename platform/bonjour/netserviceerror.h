#pragma once

/// Failure::code of a failed publication, resolution or search. Failure::what carries the
/// reason in words, with Avahi's own text where it has one.
namespace NetServiceError {
enum : int {
    kDaemonUnavailable = 1,   // no system bus, no Avahi daemon, or the daemon went away
    kNameConflict = 2,        // the name is taken on the network (and renaming is off)
    kUnknownInterface = 3,    // the interface to publish on does not exist
    kBadArgument = 4,         // a name, type, domain, port or TXT record Avahi refuses
    kTimedOut = 5,            // the resolution found no address in time
    kFailed = 6,              // anything else Avahi reports
};
} // namespace NetServiceError
