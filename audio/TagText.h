#pragma once
// What every tag's text goes through before any library sees it.
#include <string>
#include <string_view>

#include "audio/AudioFile.h"

// Tag text as every library takes it: valid UTF-8 as it is, and each byte of
// a sequence that is no UTF-8 (a folder named in Windows-1252, say) as the
// Windows-1252 character it spells.
std::string TagText(std::string_view text);

// `tags` with each text through TagText.
AudioTags Utf8Tags(AudioTags tags);
