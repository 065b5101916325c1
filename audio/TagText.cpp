#include "audio/TagText.h"

#include <cstddef>
#include <initializer_list>

#include "package/RawText.h"

namespace {

// The length of the UTF-8 sequence `text` starts with, or 0 where it starts
// with none. Only what a reader takes without replacement marks counts: no
// overlong forms, surrogates or code points past U+10FFFF.
std::size_t Utf8Length(std::string_view text)
{
    const auto b = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // where the second byte may lie
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || text.size() < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

}  // namespace

std::string TagText(std::string_view text)
{
    // Not MessageToUtf8: that reads the whole text as Windows-1252 once any
    // of it is no UTF-8, which would spoil the UTF-8 beside a stray byte.
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8Length(text.substr(at));
        if (length != 0) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            out += RawTextToUtf8(text.substr(at, 1));
            ++at;
        }
    }
    return out;
}

AudioTags Utf8Tags(AudioTags tags)
{
    for (std::string* text : {&tags.title, &tags.artist, &tags.album, &tags.albumArtist, &tags.genre, &tags.comment})
        *text = TagText(*text);
    return tags;
}
