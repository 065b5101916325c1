/*
 * Turns UTF-8 text into a quoted JSON string, escaping quotes, backslashes and bytes below 0x20
 * and copying other bytes unchanged.
 */
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// A JSON string literal for UTF-8 text.
inline std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}
