#pragma once
#include <string>
#include <string_view>

#include "package/RawText.h"

// Paths and messages for the terminal and JSON.
inline std::string PathText(std::string_view path) { return MessageToUtf8(path); }
