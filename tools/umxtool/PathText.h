#pragma once
#include <string>
#include <string_view>

#include "Terminal.h"
#include "package/RawText.h"

// Paths and messages as UTF-8, for JSON and for messages.
inline std::string PathText(std::string_view path) { return MessageToUtf8(path); }

// A path printed on standard output: on a terminal with its control
// characters escaped, into a pipe as it is.
inline std::string ShownPath(std::string_view path) { return TerminalText(PathText(path)); }
