#pragma once
// Every tag of an audio file, written by TagLib once libsndfile has closed
// the stream and before the file takes its name, and again in place of the
// old ones where only the tags of a file changed: libsndfile's own FLAC tag
// writing freed memory twice on text that was no UTF-8, and it writes no
// album artist, track total, genre or cover everywhere.
#include <string>

#include "audio/AudioFile.h"

class FlacFrames;

// Writes `tags` into the closed stream of `format` in the file open at
// `fd`, and to a FLAC file its seek table from `frames` (may be null) and
// room for later edits. Raises "Cannot write file PATH (REASON)" where the
// file cannot take them.
void WriteTags(int fd, const std::string& path, const AudioFormat& format, const AudioTags& tags,
               const FlacFrames* frames);

// Replaces every tag of the existing `format` file at `path`, its cover
// included, with exactly `tags` (a field they leave empty is removed), and
// leaves its audio as it was: a FLAC file keeps its seek table and its
// padding, and the frames of each format their bytes. The file is written
// anew beside the old one and takes its name only when whole (PendingFile),
// keeping its read and write bits. Raises "Cannot open file PATH" where it
// is no regular file (a symbolic link included), "Unexpected end of file
// PATH" where it shrinks while copied, "Cannot write file PATH (it is no
// FORMAT file)" where TagLib cannot read it as `format`, and as WriteTags
// and PendingFile raise; the old file is left as it was then.
void RetagFile(const std::string& path, const AudioFormat& format, const AudioTags& tags);
