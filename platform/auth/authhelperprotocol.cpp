/*
 * Turns a request into NUL-terminated bytes and back, and translates a decoded request into the
 * exact command it stands for. Encoding and decoding share a fixed field order, with the
 * operation's arguments last. Decoding checks just the framing; whether the operation exists and
 * its arguments are acceptable is decided by commandFor, so its result is what should be acted on,
 * not the raw request. Nothing is executed or looked up on disk here, and no state is kept between
 * calls.
 */
#include "authhelperprotocol.h"


namespace AuthHelperProtocol {
namespace {

bool isAbsolutePath(const std::string &path)
{
    // The length test refuses "/" on its own as well as the empty string, so remove or chown
    // cannot be given the root folder in that form.
    return path.size() > 1 && path.front() == '/';
}

// A dot or hyphen is allowed only after the first character, so a name can never look like an
// option.
bool isNameChar(char c, bool first)
{
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return alnum || (!first && (c == '.' || c == '-'));
}

bool isName(std::string_view name)
{
    if (name.empty() || name.size() > 128)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (!isNameChar(name[i], i == 0))
            return false;
    }
    return true;
}

// "user" or "user:group"
bool isOwner(std::string_view owner)
{
    const size_t colon = owner.find(':');
    if (colon == std::string_view::npos)
        return isName(owner);
    // The split is at the first colon. "ann:" fails on its empty group and "a:b:c" fails because a
    // colon is not a name character.
    return isName(owner.substr(0, colon)) && isName(owner.substr(colon + 1));
}

// Octal ("644", "4755") or symbolic clauses ("u+x,go-w"). Never with a leading "-", which would
// read as an option.
bool isMode(std::string_view mode)
{
    if (mode.empty() || mode.size() > 64 || mode.front() == '-')
        return false;
    // Digits alone are taken as octal and need three or four of them; "64" is refused here and
    // never tried as a symbolic mode.
    if (mode.find_first_not_of("01234567") == std::string_view::npos)
        return mode.size() == 3 || mode.size() == 4;
    size_t i = 0;
    // Each round reads one clause: optional classes, then one or more actions, each with optional
    // permissions. For "u+x,go-w" the first round takes "u", "+", "x" and the comma, the second
    // "go", "-", "w". "u" alone fails for want of an action.
    while (i < mode.size()) {
        while (i < mode.size() && std::string_view("ugoa").find(mode[i]) != std::string_view::npos)
            ++i;
        bool anyAction = false;
        while (i < mode.size() && std::string_view("+-=").find(mode[i]) != std::string_view::npos) {
            anyAction = true;
            ++i;
            while (i < mode.size() && std::string_view("rwxXst").find(mode[i]) != std::string_view::npos)
                ++i;
        }
        if (!anyAction)
            return false;
        if (i < mode.size()) {
            // Anything left after a clause must be a comma with more text behind it, so "u+x," and
            // "u+q" are both refused.
            if (mode[i] != ',' || i + 1 == mode.size())
                return false;
            ++i;
        }
    }
    return true;
}

std::optional<Command> refuse(std::string *why, const char *reason)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

} // namespace

std::optional<std::string> encode(const Request &request)
{
    auto holdsNul = [](const std::string &field) { return field.find('\0') != std::string::npos; };
    if (holdsNul(request.user) || holdsNul(request.password) || holdsNul(request.operation))
        return std::nullopt;
    for (const std::string &argument : request.arguments) {
        if (holdsNul(argument))
            return std::nullopt;
    }
    std::string bytes;
    auto add = [&bytes](const std::string &field) {
        bytes += field;
        bytes += '\0';
    };
    // decode finds these four by position, so their order is part of the format. A "check" for ann
    // is the magic, "ann", the password and "check", each closed by a NUL. The size and field
    // limits are applied by decode, not here.
    add(kMagic);
    add(request.user);
    add(request.password);
    add(request.operation);
    for (const std::string &argument : request.arguments)
        add(argument);
    return bytes;
}

std::optional<Request> decode(std::string_view bytes)
{
    // Requiring a final NUL guarantees that the search in the loop below finds an end for each
    // field, so end is never npos.
    if (bytes.empty() || bytes.size() > kMaxRequestBytes || bytes.back() != '\0')
        return std::nullopt;
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find('\0', start);
        fields.emplace_back(bytes.substr(start, end - start));
        // Tested inside the loop, so a request made of thousands of empty fields stops early
        // instead of filling the vector.
        if (fields.size() > kMaxFields)
            return std::nullopt;
        start = end + 1;
    }
    // Four fields are the least a request can have: an operation without arguments, such as
    // "check". The indexes used below rely on this test.
    if (fields.size() < 4 || fields[0] != kMagic)
        return std::nullopt;
    Request request;
    request.user = std::move(fields[1]);
    request.password = std::move(fields[2]);
    request.operation = std::move(fields[3]);
    request.arguments.assign(std::make_move_iterator(fields.begin() + 4), std::make_move_iterator(fields.end()));
    return request;
}

std::optional<Command> commandFor(const Request &request, std::string *why)
{
    const std::string &operation = request.operation;
    // A working copy, because chown and chmod remove a leading "-R" from it while the request
    // stays const.
    std::vector<std::string> arguments = request.arguments;
    Command command;

    if (operation == "check") {
        if (!arguments.empty())
            return refuse(why, "check takes no arguments");
        command.launches = false;
        return command;
    }
    if (operation == "run") {
        if (arguments.empty() || !isAbsolutePath(arguments.front()))
            return refuse(why, "run needs the absolute path of a tool");
        command.toolPath = arguments.front();
        command.arguments.assign(arguments.begin() + 1, arguments.end());
        return command;
    }

    // Worked example: "1", "0", "1", "/data", "/usr/bin/tool", "/data/x" declares one confined
    // argument, index 0 with one folder. The tool is then at position 4, and index 0 means
    // "/data/x", counted after the tool.
    if (operation == "runinside") {
        // <count> then per confined argument <index> <n> <n folders>, then the tool and its arguments.
        size_t at = 0;
        // Reads one decimal field and moves on. At most six digits are accepted before stoul sees
        // them, so it can neither throw nor overflow.
        auto number = [&](size_t limit) -> std::optional<size_t> {
            if (at >= arguments.size() || arguments[at].empty() || arguments[at].size() > 6
                || arguments[at].find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            const size_t value = std::stoul(arguments[at++]);
            return value <= limit ? std::optional<size_t>(value) : std::nullopt;
        };
        const auto count = number(kMaxFields);
        if (!count || *count == 0)
            return refuse(why, "runinside needs the count of confined arguments");
        for (size_t i = 0; i < *count; ++i) {
            Command::Confined confined;
            // Two separate statements, since each call advances the position: the index must be
            // read before the folder count.
            const auto index = number(kMaxFields);
            const auto folders = number(kMaxFields);
            // The folder count is checked against the remaining fields here because the loop below
            // reads them without a bounds test of its own.
            if (!index || !folders || *folders == 0 || at + *folders > arguments.size())
                return refuse(why, "runinside needs an index and folders for each confined argument");
            confined.index = *index;
            for (size_t f = 0; f < *folders; ++f) {
                if (!isAbsolutePath(arguments[at]))
                    return refuse(why, "a folder of runinside is not an absolute path");
                confined.folders.push_back(arguments[at++]);
            }
            command.confined.push_back(std::move(confined));
        }
        if (at >= arguments.size() || !isAbsolutePath(arguments[at]))
            return refuse(why, "runinside needs the absolute path of a tool");
        command.toolPath = arguments[at++];
        command.arguments.assign(arguments.begin() + std::ptrdiff_t(at), arguments.end());
        // The indexes can be checked only now that the tool's own arguments are known. This looks
        // at the text of the path; whether it lies inside its folders is left to whoever starts
        // the tool.
        for (const Command::Confined &confined : command.confined) {
            if (confined.index >= command.arguments.size() || !isAbsolutePath(command.arguments[confined.index]))
                return refuse(why, "a confined argument of runinside is not an absolute path");
        }
        return command;
    }

    auto allAbsolute = [](auto first, auto last) {
        for (auto it = first; it != last; ++it) {
            if (!isAbsolutePath(*it))
                return false;
        }
        return true;
    };

    if (operation == "installjob" || operation == "trash") {   // done by the helper itself
        if (arguments.size() != 2 || !allAbsolute(arguments.begin(), arguments.end()))
            return refuse(why, "needs two absolute paths");
        // No tool is named for these two; the flags tell the helper which work to do with the pair
        // of paths.
        command.launches = false;
        command.installsJob = operation == "installjob";
        command.movesIntoSlot = operation == "trash";
        command.arguments = arguments;
        return command;
    }
    if (operation == "copy" || operation == "move") {
        if (arguments.size() != 2 || !allAbsolute(arguments.begin(), arguments.end()))
            return refuse(why, "needs two absolute paths");
        command.toolName = operation == "copy" ? "cp" : "mv";
        command.arguments = operation == "copy" ? std::vector<std::string>{"-f", "-p", "-R"}
                                                : std::vector<std::string>{"-f"};
        command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
        return command;
    }
    if (operation == "remove" || operation == "mkdir") {
        if (arguments.size() != 1 || !isAbsolutePath(arguments.front()))
            return refuse(why, "needs one absolute path");
        command.toolName = operation == "remove" ? "rm" : "mkdir";
        command.arguments = {operation == "remove" ? "-Rdf" : "-p", arguments.front()};
        return command;
    }
    if (operation == "chown" || operation == "chmod") {
        // "-R" counts only as the first argument. It is taken out so that the value and the path
        // are at 0 and 1 either way, then put back in front of them below.
        const bool recursive = !arguments.empty() && arguments.front() == "-R";
        if (recursive)
            arguments.erase(arguments.begin());
        if (arguments.size() != 2 || !isAbsolutePath(arguments[1]))
            return refuse(why, "needs a value and an absolute path");
        // The value stands before the path on the command line, so these checks also keep it from
        // being read as an option: neither an owner nor a mode may begin with "-".
        if (operation == "chown" ? !isOwner(arguments[0]) : !isMode(arguments[0]))
            return refuse(why, operation == "chown" ? "not an owner name" : "not a mode");
        command.toolName = operation;
        if (recursive)
            command.arguments.push_back("-R");
        command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
        return command;
    }
    return refuse(why, "unknown operation");
}

} // namespace AuthHelperProtocol
