#pragma once
// A command line that cannot be carried out, as the libraries' RequestError
// or an option's check says: one line that says what was wrong and where the
// right usage is. Standard library only.
#include <string>

// "MESSAGE (see umxtool COMMAND --help)", or "umxtool --help" without a
// command.
inline std::string UsageMessage(const std::string& message, const std::string& command)
{
    return message + " (see umxtool " + (command.empty() ? "" : command + " ") + "--help)";
}
