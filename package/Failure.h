#pragma once
#include <stdexcept>
#include <string>

// The one exception of the program: a failure that ends the current action.
// Its message is the text the user sees, before the full-stop rule of the
// failure box is applied. Messages are 8-bit texts: a path in them is the
// path's bytes as they are.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* kCannotOpenFile = "Cannot open file ";
inline constexpr const char* kIntegerOverflow = "Integer overflow";
inline constexpr const char* kRangeCheckError = "Range check error";
inline constexpr const char* kUnexpectedEndOfFile = "Unexpected end of file ";
inline constexpr const char* kCannotWriteFile = "Cannot write file ";

[[noreturn]] inline void RaiseCannotOpen(const std::string& path)
{
    throw Failure(kCannotOpenFile + path);
}
