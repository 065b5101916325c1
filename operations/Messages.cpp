/*
 * Prepares text for showing: cuts it to a width, writes control characters as \xNN, and joins a
 * failure's file, message and reason.
 */
#include "operations/Messages.h"

#include <cstdio>

#include "package/Failure.h"
#include "package/RawText.h"

namespace {

void AppendHex(std::string& out, unsigned code)
{
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", code);
    out += hex;
}

}  // namespace

std::string FitTo(const std::string& text, std::size_t columns)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so only first bytes count and no
        // character is split: "aéb" cut to 2 gives "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == columns)
            return text.substr(0, i);
    }
    return text;
}

std::string Escaped(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x20 || b == 0x7F) {
            AppendHex(out, b);
        } else if (b == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0 &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80) {
            // C2 80 to C2 9F encode U+0080 to U+009F, whose code equals the second byte. It is
            // consumed here, so C2 85 becomes "\x85".
            AppendHex(out, static_cast<unsigned char>(utf8[++i]));
        } else {
            out += utf8[i];
        }
    }
    return out;
}

std::string ShownMessage(std::string_view message)
{
    return Escaped(MessageToUtf8(message));
}

std::string FailureMessage(const std::string& file, const Failure& failure)
{
    std::string text = failure.what();
    // A message that already names the file does not get it twice.
    if (!file.empty() && text.find(file) == std::string::npos)
        text = file + ": " + text;
    if (!failure.Reason().empty())
        text += " (" + failure.Reason() + ")";
    return text;
}
