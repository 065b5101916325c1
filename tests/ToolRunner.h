/*
 * Quotes each argument into one shell command, waits for it to finish, then returns its exit
 * status and both output streams as strings.
 */
#pragma once
// Runs the built umxtool as a user would, with its output caught in files.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Fixtures.h"

namespace fixtures {

struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};

// A single quote can't be escaped inside single quotes, so each one closes the string, adds \' and
// reopens it: a'b becomes 'a'\''b'.
inline std::string ShellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline ToolResult RunTool(const std::vector<std::string>& args, const std::string& env = "")
{
    TempDir io;
    // env stays unquoted so that the shell reads NAME=value before the program as an assignment.
    std::string command = env + " " + ShellQuote(UMXTOOL_PATH);
    for (const std::string& a : args)
        command += " " + ShellQuote(a);
    command += " </dev/null >" + (io / "out") + " 2>" + (io / "err");
    const int raw = std::system(command.c_str());
    // -1 means the shell did not exit normally or could not be started.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(io / "out"), ReadFile(io / "err")};
}

}  // namespace fixtures
