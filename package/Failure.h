#pragma once
#include <stdexcept>
#include <string>

// The one exception of the program: a failure that ends the current action.
// Its message is the text the user sees, before the full-stop rule of the
// failure box is applied. Messages are 8-bit texts: a path in them is the
// path's bytes as they are.
//
// Where the system said why (a missing file, a full disk), the reason comes
// beside the message: the command line shows it in brackets after the
// message, the window shows the message alone.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, std::string reason = {})
        : std::runtime_error(message), reason_(std::move(reason))
    {
    }
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// A request that cannot be carried out as asked, found before anything is
// read or written: a format a build cannot write, a name a package cannot
// hold. Each front words it as its own (a usage line and exit status 2 on
// the command line, a sentence on the page).
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A refused value as the checks word it: "RULE, not VALUE", the value in
// quotes where asked.
inline std::string RuleBroken(const std::string& rule, const std::string& value, bool quoted = false)
{
    return rule + ", not " + (quoted ? "\"" + value + "\"" : value);
}

inline constexpr const char* kCannotOpenFile = "Cannot open file ";
inline constexpr const char* kIntegerOverflow = "Integer overflow";
inline constexpr const char* kRangeCheckError = "Range check error";
inline constexpr const char* kUnexpectedEndOfFile = "Unexpected end of file ";
inline constexpr const char* kCannotWriteFile = "Cannot write file ";
// Ctrl-C or SIGTERM ended a long action; nobody shows it.
inline constexpr const char* kInterrupted = "Interrupted";

[[noreturn]] inline void RaiseCannotOpen(const std::string& path, std::string reason = {})
{
    throw Failure(kCannotOpenFile + path, std::move(reason));
}
