#include "audio/TagText.h"

#include <cstddef>
#include <initializer_list>

#include "package/RawText.h"

std::string TagText(std::string_view text)
{
    // Not MessageToUtf8: that reads the whole text as Windows-1252 once any
    // of it is no UTF-8, which would spoil the UTF-8 beside a stray byte.
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text.substr(at));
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
