#pragma once
// Every tag of an audio file, written by TagLib once libsndfile has closed
// the stream and before the file takes its name: libsndfile's own FLAC tag
// writing freed memory twice on text that was no UTF-8, and it writes no
// album artist, track total or genre everywhere.
#include <string>

#include "audio/AudioFile.h"

class FlacFrames;

// Writes `tags` into the closed stream of `format` in the file open at
// `fd`, and to a FLAC file its seek table from `frames` (may be null) and
// room for later edits. Raises "Cannot write file PATH (REASON)" where the
// file cannot take them.
void WriteTags(int fd, const std::string& path, const AudioFormat& format, const AudioTags& tags,
               const FlacFrames* frames);
