#pragma once
// Every tag of an audio file, written by TagLib once libsndfile has closed
// the stream and before the file takes its name, and again in place of the
// old ones where only the tags of a file changed: libsndfile's own FLAC tag
// writing freed memory twice on text that was no UTF-8, and it writes no
// album artist, track total, genre or cover everywhere.
#include <cstdint>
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
// padding, and the frames of each format their bytes. The file is opened
// once, never through a symbolic link, and judged a regular file on that
// descriptor.
//
// A FLAC file whose new metadata blocks fit where the old ones and their
// padding lie (from just after "fLaC" to the first frame, with room left
// for a padding block's header at least) is rewritten in place: the whole
// new region, exactly as long as the old one, its padding grown or shrunk
// to fill it, is made and checked first (its STREAMINFO, seek table and
// other blocks without tags byte for byte as they were), then written in
// one positioned write and synced. Nothing else of the file is written,
// its length stays, and its frames never move: a crash in that write may
// cost the tags, never the audio. A retag of an album so costs its
// metadata, not its audio again.
//
// Any other file, a FLAC file whose new metadata does not fit (a larger
// cover), and one its bits let us read only, is written anew beside the
// old one and takes its name only when whole (PendingFile), keeping its
// read and write bits: making room moves every frame, which TagLib then
// does on the copy alone. Raises "Cannot open file PATH" where it is no regular file (a
// symbolic link included), "Unexpected end of file PATH" where it shrinks
// while copied, "Cannot write file PATH (it is no FORMAT file)" where
// TagLib cannot read it as `format`, "Cannot write file PATH (REASON)"
// where the in-place write fails, and as WriteTags and PendingFile raise;
// a copied file is left as it was then.
//
// Returns how far into the file it wrote where it wrote in place (no byte
// past that changed), else 0: the file is written anew, under `temp` (a path
// beside it) where given before it takes the file's name (PendingFile).
std::uint64_t RetagFile(const std::string& path, const AudioFormat& format, const AudioTags& tags,
                        const std::string& temp = {});
