#pragma once
// A command line that cannot be carried out, found after parsing (a render
// format this build cannot write, a pack name a package cannot hold):
// reported like CLI11's own usage errors. Standard library only.
#include <stdexcept>
#include <string>

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "MESSAGE (see umxtool COMMAND --help)", or "umxtool --help" without a
// command: one line that says what was wrong and where the right usage is.
inline std::string UsageMessage(const std::string& message, const std::string& command)
{
    return message + " (see umxtool " + (command.empty() ? "" : command + " ") + "--help)";
}

// A value an option's check refused, in CLI11's words around ours:
// "--OPTION: RULE, not VALUE", the value in quotes where asked.
inline std::string RuleBroken(const std::string& rule, const std::string& value, bool quoted = false)
{
    return rule + ", not " + (quoted ? "\"" + value + "\"" : value);
}
