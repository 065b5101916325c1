#pragma once
#include <string>
#include <string_view>

#include "package/RawText.h"

// Paths come from the terminal, usually in UTF-8 already; only a path that
// is not valid UTF-8 is taken as Windows-1252 like package bytes.
inline bool IsUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

inline std::string PathText(std::string_view path)
{
    return IsUtf8(path) ? std::string(path) : RawTextToUtf8(path);
}
