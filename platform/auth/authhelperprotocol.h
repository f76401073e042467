#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What a process sends the root helper (mdwk-authhelper) on its standard input, and what the
/// helper answers. Credentials and operations travel only this way, never in arguments or the
/// environment, where other users could read them.
///
/// Request: NUL-terminated fields: kMagic, user name, password, operation, its arguments.
/// Reply: one line "<code> <text>" on the helper's standard output, Reply being the code; the
/// helper answers once the tool has been started (or refused) and then waits for the tool.
namespace AuthHelperProtocol {

inline constexpr char kMagic[] = "mdwk-authhelper/1";
inline constexpr char kHelperName[] = "mdwk-authhelper";
inline constexpr size_t kMaxRequestBytes = 65536;
inline constexpr size_t kMaxFields = 2048;

enum class Reply : int {
    Started = 0,       // credentials accepted; the tool runs (for "check": nothing more to do)
    Refused = 1,       // wrong credentials or not an administrator
    BadRequest = 2,    // malformed request, unknown operation or unacceptable arguments
    NoTool = 3,        // the tool does not exist or is not executable
    LaunchFailed = 4,  // the tool could not be started
    NotPrivileged = 5, // the helper does not run as root (not installed set-user-id root)
};

struct Request
{
    std::string user;
    std::string password;
    std::string operation;
    std::vector<std::string> arguments;
};

/// What the helper runs for a request.
struct Command
{
    bool launches = true;              // false for "check", "installjob" and "trash"
    bool installsJob = false;          // "installjob": arguments are the source and the destination
    bool movesIntoSlot = false;        // "trash": arguments are the item and its free name
    std::string toolName;              // a system tool found by name ("cp"), or
    std::string toolPath;              // an absolute path ("run", "runinside")
    std::vector<std::string> arguments;
    /// "runinside": arguments (by index) that must lie inside their folders when the tool starts.
    struct Confined
    {
        size_t index = 0;
        std::vector<std::string> folders;
    };
    std::vector<Confined> confined;
};

/// The request's bytes; nothing when a field holds a NUL, which would end it early and make the
/// rest of it further fields (another argument, another operation).
std::optional<std::string> encode(const Request &request);
std::optional<Request> decode(std::string_view bytes);

/// The fixed operations and their command lines:
///   check                          nothing (the credentials only)
///   copy <source> <destination>    cp -f -p -R <source> <destination>
///   move <source> <destination>    mv -f <source> <destination>
///   trash <item> <free name>       the helper moves the item to the name itself (SlotMove: no
///                                  link followed, nothing replaced) and answers once that is done
///                                  (or failed, with the reason)
///   remove <path>                  rm -Rdf <path>
///   mkdir <path>                   mkdir -p <path>
///   chown [-R] <owner> <path>      chown [-R] <owner> <path>
///   chmod [-R] <mode> <path>       chmod [-R] <mode> <path>
///   run <tool> <arguments...>      the tool at its absolute path with the arguments unchanged
///   runinside <c> {<index> <n> <folder 1> ... <folder n>} (c times) <tool> <arguments...>
///                                  "run", where the argument at each index (from 0, after the
///                                  tool) is an absolute path that the helper checks, as root and
///                                  immediately before the tool starts, to lie inside one of its
///                                  absolute folders (FolderConfinement); else nothing starts
///   installjob <source> <destination>
///                                  the client's launch job: the helper reads the caller's file,
///                                  checks it (ClientJobFile::check) and writes it to the
///                                  destination owned by root, mode 0644; it answers only once
///                                  that is done (or refused, with the reason)
/// Paths must be absolute (so that none can be read as an option), owners plain names
/// ("user" or "user:group"), modes octal or symbolic. Anything else is refused: nothing and a
/// reason in `why` (may be null).
std::optional<Command> commandFor(const Request &request, std::string *why);

} // namespace AuthHelperProtocol
